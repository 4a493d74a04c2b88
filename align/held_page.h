#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "align/gray_image.h"
#include "align/row_band.h"
#include "align/similarity.h"
#include "imaging/picture.h"

namespace orvandel {

/// A decoded page kept in memory: its blue, green, red rows, and as they come in, a gray copy
/// reduced by a whole factor, which registration searches. Usually the whole page; a band of
/// its rows when only those are decoded, the rest then reading as white. Kept from one page to
/// the next, so a worker allocates its memory once for pages of one size.
class HeldPage : public RowSink {
 public:
  static constexpr int kLargestFactor = 256;
  /// Takes pages of width × height pixels (both above 0) from here on, reducing the gray copy
  /// by `factor` (at most kLargestFactor). Fails with "Out of system resources" before
  /// allocating a page too large to hold.
  void Start(int width, int height, int factor);
  /// The same, holding only the rows of `rows` (within the page, not empty), its first moved
  /// up to the first row of a reduced row: RowBegin() then says where drawing must start.
  void Start(int width, int height, int factor, RowBand rows);
  void Row(int y, const std::uint8_t* bgr) override;
  /// A row of its own, off the 16-byte alignment that decoders write with non-temporal
  /// stores (libjpeg-turbo's colour conversion does), so that the decoded row stays in the
  /// cache for Row, which copies it and reduces it while it is there.
  std::uint8_t* Target(int y) override { return y >= 0 && y < height_ ? landing_ : nullptr; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  /// The rows held: all of them, unless started with a band.
  int RowBegin() const { return rows_.begin; }
  int RowEnd() const { return rows_.end; }
  bool Whole() const { return rows_.begin == 0 && rows_.end == height_; }
  const std::uint8_t* Pixels(int y) const {
    return bgr_.get() + static_cast<std::size_t>(y) * 3 * width_;
  }
  /// The gray value of pixel (x, y), which must lie in the rows held.
  float Gray(int x, int y) const {
    const std::uint8_t* p = Pixels(y) + 3 * x;
    return (29.0f * p[0] + 150.0f * p[1] + 77.0f * p[2]) * (1.0f / 256);
  }
  /// Bilinear gray between pixel centres; beyond the rows held, white.
  float SampleGray(double x, double y) const;
  /// Adds SampleGray at start + i·step + j·row_step to out[j·columns + i], for i < columns and
  /// j < rows: a window of samples. Its box of pixels, when held, is turned gray once, into
  /// `box`.
  void AddGrayGrid(Point start, Point step, Point row_step, int columns, int rows,
                   GrayImage& box, float* out) const;
  int Factor() const { return factor_; }
  /// The reduced gray copy, complete once every row came.
  const GrayImage& Reduced() const { return reduced_; }
  /// Turns the page clockwise (as seen) by `turns` quarter turns (taken modulo 4), pixel (x, y)
  /// going where QuarterTurns(turns, width, height) puts it; a quarter turn swaps width and
  /// height and holds a second page while it copies. The reduced copy turns with it, its
  /// blocks then counted from the other edges. Only a whole page turns.
  void TurnClockwise(int turns);

 private:
  // Places landing_ for rows of the current width.
  void SetLanding();

  int width_ = 0, height_ = 0, factor_ = 1;
  RowBand rows_;
  struct Free {
    void operator()(std::uint8_t* memory) const;
  };
  // Not cleared when made: every row is written before it is read.
  std::unique_ptr<std::uint8_t[], Free> bgr_;
  std::size_t bgr_bytes_ = 0;
  GrayImage reduced_;
  // Where the decoder lands a row: within landing_row_, 8 bytes past a 16-byte boundary.
  std::vector<std::uint8_t> landing_row_;
  std::uint8_t* landing_ = nullptr;
  // Sums of each column's channels over the rows of the reduced row in progress.
  std::vector<std::uint16_t> sums_;
};

}  // namespace orvandel
