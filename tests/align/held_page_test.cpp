#include "align/held_page.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(HeldPageTest, ABandReducesAsTheWholePageDoesAndReadsWhiteAround) {
  constexpr int kWidth = 37, kHeight = 50, kFactor = 4;
  auto row_of = [](int y) {
    std::vector<std::uint8_t> row(3 * kWidth);
    for (int x = 0; x < kWidth; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(7 * x + y);
      row[3 * x + 1] = static_cast<std::uint8_t>(x * y);
      row[3 * x + 2] = static_cast<std::uint8_t>(200 - 3 * y);
    }
    return row;
  };
  HeldPage whole;
  whole.Start(kWidth, kHeight, kFactor);
  for (int y = 0; y < kHeight; ++y) whole.Row(y, row_of(y).data());
  // Each reduced pixel is the mean gray of its block, fewer pixels at the right and bottom.
  for (int by = 0; by < whole.Reduced().height; ++by) {
    for (int bx = 0; bx < whole.Reduced().width; ++bx) {
      double sum = 0;
      int count = 0;
      for (int y = by * kFactor; y < std::min(kHeight, (by + 1) * kFactor); ++y) {
        const std::vector<std::uint8_t> row = row_of(y);
        for (int x = bx * kFactor; x < std::min(kWidth, (bx + 1) * kFactor); ++x, ++count) {
          sum += (29.0 * row[3 * x] + 150.0 * row[3 * x + 1] + 77.0 * row[3 * x + 2]) / 256;
        }
      }
      ASSERT_NEAR(whole.Reduced().Row(by)[bx], sum / count, 1e-3) << bx << "," << by;
    }
  }
  struct Case {
    RowBand band;
    // Where the band held begins: at a reduced row's first row.
    int begin;
  };
  // At the top, inside (its first row not a reduced row's), at the bottom, ending mid-row.
  for (const Case c :
       {Case{{0, 21}, 0}, Case{{9, 30}, 8}, Case{{30, kHeight}, 28}, Case{{12, 27}, 12}}) {
    SCOPED_TRACE(c.band.begin);
    HeldPage band;
    band.Start(kWidth, kHeight, kFactor, c.band);
    ASSERT_EQ(band.RowBegin(), c.begin);
    ASSERT_EQ(band.RowEnd(), c.band.end);
    EXPECT_EQ(band.Whole(), c.begin == 0 && c.band.end == kHeight);
    // Rows outside the band, as a reader may hand them over, are left out.
    for (int y = 0; y < kHeight; ++y) band.Row(y, row_of(y).data());
    for (int y = 0; y < band.Reduced().height; ++y) {
      const bool inside = y * kFactor >= band.RowBegin() && y * kFactor < band.RowEnd();
      // A reduced row the band ends in is the mean of the rows held.
      const bool complete = (y + 1) * kFactor <= band.RowEnd() || band.RowEnd() == kHeight;
      for (int x = 0; x < band.Reduced().width; ++x) {
        if (!inside) {
          EXPECT_EQ(band.Reduced().Row(y)[x], 255.0f) << x << "," << y;
        } else if (complete) {
          EXPECT_NEAR(band.Reduced().Row(y)[x], whole.Reduced().Row(y)[x], 1e-3) << x << "," << y;
        }
      }
    }
    for (const double y : {band.RowBegin() - 1.5, band.RowBegin() + 0.5, band.RowEnd() + 0.5}) {
      const bool inside = y >= band.RowBegin() && y + 1 < band.RowEnd();
      EXPECT_EQ(band.SampleGray(5.5, y), inside ? whole.SampleGray(5.5, y) : 255.0f) << y;
    }
  }
}

}  // namespace
}  // namespace orvandel
