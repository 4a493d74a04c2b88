#pragma once

#include <cstdint>
#include <vector>

#include "align/gray_image.h"
#include "imaging/picture.h"

namespace orvandel {

/// A whole decoded page kept in memory: its blue, green, red rows, and as they come in, a gray
/// copy reduced by a whole factor, which registration searches. Kept from one page to the next,
/// so a worker allocates its memory once for pages of one size.
class HeldPage : public RowSink {
 public:
  /// Takes pages of width × height pixels (both above 0) from here on, reducing the gray copy
  /// by `factor`. Fails with "Out of system resources" before allocating a page too large to
  /// hold.
  void Start(int width, int height, int factor);
  void Row(int y, const std::uint8_t* bgr) override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::uint8_t* Pixels(int y) const {
    return bgr_.data() + static_cast<std::size_t>(y) * 3 * width_;
  }
  /// The gray value of pixel (x, y), which must lie in the page.
  float Gray(int x, int y) const {
    const std::uint8_t* p = Pixels(y) + 3 * x;
    return (29.0f * p[0] + 150.0f * p[1] + 77.0f * p[2]) * (1.0f / 256);
  }
  /// Bilinear gray between pixel centres; beyond the page, white.
  float SampleGray(double x, double y) const;
  int Factor() const { return factor_; }
  /// The reduced gray copy, complete once every row came.
  const GrayImage& Reduced() const { return reduced_; }

 private:
  int width_ = 0, height_ = 0, factor_ = 1;
  std::vector<std::uint8_t> bgr_;
  GrayImage reduced_;
  // Sums of each column's channels over the rows of the reduced row in progress.
  std::vector<std::uint32_t> sums_;
};

}  // namespace orvandel
