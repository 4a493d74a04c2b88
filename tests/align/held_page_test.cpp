/*
 * Feeds a page in row by row, turns it in place and looks up each original pixel where
 * QuarterTurns maps it, so the moved pixels and the coordinate map must agree.
 */
#include "align/held_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "align/affine.h"

namespace orvandel {
namespace {

TEST(HeldPageTest, TurningMovesEveryPixelWhereTheQuarterTurnsPutIt) {
  constexpr int kWidth = 70, kHeight = 67;  // more than one tile, and odd sizes
  // Both sides are below 256, so the first two bytes alone name a pixel's place and no two pixels
  // share a colour.
  auto colour = [](int x, int y) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                     static_cast<std::uint8_t>(x ^ y)};
  };
  for (const int turns : {1, 2, 3}) {
    SCOPED_TRACE(turns);
    HeldPage page;
    page.Start(kWidth, kHeight, 4);
    std::vector<std::uint8_t> row(3 * kWidth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::vector<std::uint8_t> c = colour(x, y);
        std::copy(c.begin(), c.end(), row.begin() + 3 * x);
      }
      page.Row(y, row.data());
    }
    page.TurnClockwise(turns);
    const bool across = turns % 2 == 1;
    ASSERT_EQ(page.Width(), across ? kHeight : kWidth);
    ASSERT_EQ(page.Height(), across ? kWidth : kHeight);
    // The reduced copy must follow the turn, with its width rounded up: 70 gives 18 and 67 gives
    // 17.
    EXPECT_EQ(page.Reduced().width, (page.Width() + 3) / 4);
    // The map takes the sizes from before the turn.
    const Affine turn = QuarterTurns(turns, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Point p = turn.Apply({1.0 * x, 1.0 * y});
        const std::uint8_t* pixel = page.Pixels(static_cast<int>(p.y)) + 3 * static_cast<int>(p.x);
        ASSERT_EQ(std::vector<std::uint8_t>(pixel, pixel + 3), colour(x, y)) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace orvandel
