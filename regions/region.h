#pragma once

#include <cstdint>

namespace orvandel {

/// A rectangle in source pixels: columns X1 … X2 − 1, rows Y1 … Y2 − 1. The corners are
/// whatever the table holds; nothing orders them.
struct Region {
  std::int32_t X1 = 0;
  std::int32_t Y1 = 0;
  std::int32_t X2 = 0;
  std::int32_t Y2 = 0;

  /// X2 − X1 and Y2 − Y1, negative for reversed corners; 64 bits, as the difference of two
  /// corners need not fit in 32.
  std::int64_t Width() const { return std::int64_t{X2} - X1; }
  std::int64_t Height() const { return std::int64_t{Y2} - Y1; }
  /// Whether the region covers any pixel. One without area is cut to an empty file.
  bool HasArea() const { return X1 < X2 && Y1 < Y2; }
  /// Whether the region has area and lies wholly on a page of the given size.
  bool IsOnPage(int page_width, int page_height) const {
    return HasArea() && X1 >= 0 && Y1 >= 0 && X2 <= page_width && Y2 <= page_height;
  }

  friend bool operator==(const Region&, const Region&) = default;
};

}  // namespace orvandel
