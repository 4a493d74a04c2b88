#pragma once

// What the reader fuzz targets do with a picture once read: draw the top rows of a window, as
// the cutter would, and read every pixel of it, so that a row the reader filled wrongly shows
// under the sanitizers.

#include <algorithm>
#include <cstdint>

#include "imaging/picture.h"

namespace orvandel::fuzz {

// The window reaches past small images and keeps the decode short (at most 64 rows).
inline constexpr PictureWindow kWindow{0, 64, 0, 130};

class TouchingSink : public RowSink {
 public:
  explicit TouchingSink(int width) : column_end_(std::min(width, kWindow.col_end)) {}
  void Row(int, const std::uint8_t* bgr) override {
    unsigned sum = 0;
    for (int x = kWindow.col_begin; x < column_end_; ++x)
      sum += bgr[3 * x] + bgr[3 * x + 1] + bgr[3 * x + 2];
    // Stored, so that the reads are not optimized away.
    touched_ = sum;
  }

 private:
  int column_end_;
  volatile unsigned touched_ = 0;
};

// The same for a sink that takes a bilevel picture's rows as bits.
class TouchingBitsSink : public TouchingSink {
 public:
  explicit TouchingBitsSink(int width)
      : TouchingSink(width), byte_end_((std::min(width, kWindow.col_end) + 7) / 8) {}
  bool TakesBits() const override { return true; }
  void BitRow(int, const std::uint8_t* bits) override {
    unsigned sum = 0;
    for (int i = kWindow.col_begin / 8; i < byte_end_; ++i) sum += bits[i];
    touched_bits_ = sum;
  }

 private:
  int byte_end_;
  volatile unsigned touched_bits_ = 0;
};

inline void DrawWindow(Picture& picture) {
  TouchingSink sink(picture.Width());
  picture.DrawWindow(kWindow, sink);
  if (picture.Bilevel()) {
    TouchingBitsSink bits(picture.Width());
    picture.DrawWindow(kWindow, bits);
  }
}

}  // namespace orvandel::fuzz
