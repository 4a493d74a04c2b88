#include "regions/region.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace orvandel {
namespace {

TEST(RegionTest, SizeAreaAndPlaceOnAPage) {
  struct Case {
    Region region;
    std::int64_t width, height;
    bool has_area, on_page;  // on a page of 100 × 50
  };
  const Case cases[] = {
      {{0, 0, 100, 50}, 100, 50, true, true},
      {{10, 20, 11, 21}, 1, 1, true, true},
      // Without area, wherever it lies.
      {{10, 20, 10, 30}, 0, 10, false, false},
      {{10, 20, 30, 20}, 20, 0, false, false},
      {{30, 20, 10, 40}, -20, 20, false, false},
      // One pixel over an edge.
      {{-1, 0, 10, 10}, 11, 10, true, false},
      {{0, -1, 10, 10}, 10, 11, true, false},
      {{0, 0, 101, 10}, 101, 10, true, false},
      {{0, 0, 10, 51}, 10, 51, true, false},
      // Corners far apart: the size does not fit 32 bits.
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
       std::int64_t{UINT32_MAX},
       std::int64_t{UINT32_MAX},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.region.X1 << "," << c.region.Y1 << "," << c.region.X2 << "," << c.region.Y2);
    EXPECT_EQ(c.width, c.region.Width());
    EXPECT_EQ(c.height, c.region.Height());
    EXPECT_EQ(c.has_area, c.region.HasArea());
    EXPECT_EQ(c.on_page, c.region.IsOnPage(100, 50));
  }
}

}  // namespace
}  // namespace orvandel
