/*
 * Runs a table of resolutions through PixelsPerMetre and DotsPerInch, each axis on its own. The
 * table shows that a resolution counts only as a whole: when one axis is 0 or too fine, both axes
 * give 0 in both units.
 */
#include "imaging/resolution.h"

#include <gtest/gtest.h>

namespace orvandel {
namespace {

TEST(ResolutionTest, ConvertsBetweenUnits) {
  using Unit = Resolution::Unit;
  // Results are rounded to the nearest: 118 per centimetre is 299.72 dpi, so 300, and 1 per metre
  // is 0.0254 dpi, so 0. The limit of 100,000 dpi is 3,937,007.87 per metre, which is why
  // 3,937,007 passes and 3,937,008 does not.
  const struct {
    Resolution resolution;
    std::uint32_t per_metre_x, per_metre_y, dpi_x, dpi_y;
  } cases[] = {
      {{Unit::kInch, 300, 150}, 11811, 5906, 300, 150},
      {{Unit::kCentimetre, 118, 1}, 11800, 100, 300, 3},
      {{Unit::kMetre, 11811, 2835}, 11811, 2835, 300, 72},
      {{Unit::kMetre, 1, 1}, 1, 1, 0, 0},
      {{Unit::kNone, 3, 2}, 0, 0, 0, 0},
      {{Unit::kInch, 300, 0}, 0, 0, 0, 0},
      // Up to 100,000 dots per inch on each axis; beyond, or 0, is no resolution.
      {{Unit::kInch, 100'000, 1}, 3'937'008, 39, 100'000, 1},
      {{Unit::kInch, 100'001, 1}, 0, 0, 0, 0},
      {{Unit::kCentimetre, 39'370, 39'370}, 3'937'000, 3'937'000, 100'000, 100'000},
      {{Unit::kCentimetre, 39'371, 1}, 0, 0, 0, 0},
      {{Unit::kMetre, 3'937'007, 1}, 3'937'007, 1, 100'000, 0},
      {{Unit::kMetre, 3'937'008, 1}, 0, 0, 0, 0},
      {{Unit::kCentimetre, 4'000'000'000u, 1}, 0, 0, 0, 0},
      // A bitmap's negative pixels per metre (-3000), as its unsigned field reads.
      {{Unit::kMetre, 4'294'964'296u, 4'294'964'296u}, 0, 0, 0, 0},
      {{Unit::kMetre, 0, 3000}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.resolution.x) + "," + std::to_string(c.resolution.y));
    EXPECT_EQ(c.per_metre_x, PixelsPerMetre(c.resolution, &Resolution::x));
    EXPECT_EQ(c.per_metre_y, PixelsPerMetre(c.resolution, &Resolution::y));
    EXPECT_EQ(c.dpi_x, DotsPerInch(c.resolution, &Resolution::x));
    EXPECT_EQ(c.dpi_y, DotsPerInch(c.resolution, &Resolution::y));
  }
}

}  // namespace
}  // namespace orvandel
