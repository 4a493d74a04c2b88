#pragma once

// Collecting what a picture draws.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/picture.h"
#include "jpeg_tools.h"

namespace orvandel::testing {

/// Drawn rows as blue, green, red bytes, top row first.
struct Drawing {
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> bgr;

  /// The same pixels as red, green, blue bytes.
  jpeg_tools::RgbImage Rgb() const {
    jpeg_tools::RgbImage image{width, rows, {}};
    for (std::size_t i = 0; i + 2 < bgr.size(); i += 3)
      image.rgb.insert(image.rgb.end(), {bgr[i + 2], bgr[i + 1], bgr[i]});
    return image;
  }
};

/// Collects drawn rows and checks that they come in order from the top.
class CollectingSink : public RowSink {
 public:
  explicit CollectingSink(int width) { drawing_.width = width; }
  void Row(int y, const std::uint8_t* bgr) override {
    EXPECT_EQ(y, drawing_.rows);
    drawing_.bgr.insert(drawing_.bgr.end(), bgr,
                        bgr + 3 * static_cast<std::size_t>(drawing_.width));
    ++drawing_.rows;
  }
  const Drawing& drawing() const { return drawing_; }

 private:
  Drawing drawing_;
};

/// Draws rows 0 … row_end − 1 of `picture`.
inline Drawing Draw(Picture& picture, int row_end = 1 << 30) {
  CollectingSink sink(picture.Width());
  picture.Draw(row_end, sink);
  return sink.drawing();
}

}  // namespace orvandel::testing
