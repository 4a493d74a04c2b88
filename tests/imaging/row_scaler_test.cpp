#include "imaging/row_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/png_writer.h"
#include "support/image_tools.h"

namespace orvandel {
namespace {

using image_tools::PngSize;

// A side of `side` pixels at `scale` as a preview sizes it: rounded, at least 1.
int Scaled(int side, double scale) {
  return std::max(1, static_cast<int>(std::lround(side * scale)));
}

// Every page size and scale gives a PNG of the size asked for, each of its pixels the source's
// one colour: an output column or row that no source pixel reached would divide by zero, stay
// unwritten or never be handed on.
TEST(RowScalerTest, EveryOutputPixelIsReachedAtEverySize) {
  const struct {
    int width, height;
  } pages[] = {{850, 1100},  {1075, 1397}, {1112, 1445}, {1149, 1493}, {1186, 1541},
               {1519, 1974}, {1, 1},       {3, 7},       {1, 2000},    {997, 1}};
  const double scales[] = {0, 0.75, 0.99, 0.9090909, 1.0 / 64, 0.5001, 1, 1.5, 3.3};
  constexpr std::uint8_t kColour[3] = {7, 77, 177};
  for (const auto& page : pages) {
    std::vector<std::uint8_t> source_row(3 * static_cast<std::size_t>(page.width));
    for (std::size_t i = 0; i < source_row.size(); ++i) source_row[i] = kColour[i % 3];
    for (double scale : scales) {
      // Enlarged, only the small pages: a large one would take seconds.
      if (scale > 1 && page.width * page.height > 100'000) continue;
      // 0 stands for the preview's default: 1000 pixels on the longer side, at most 1.
      if (scale == 0) scale = std::min(1.0, 1000.0 / std::max(page.width, page.height));
      const int width = Scaled(page.width, scale);
      const int height = Scaled(page.height, scale);
      SCOPED_TRACE(std::to_string(page.width) + "x" + std::to_string(page.height) + " at " +
                   std::to_string(scale) + " -> " + std::to_string(width) + "x" +
                   std::to_string(height));
      PngWriter png;
      png.Start(width, height, PixelLayout::kBgr);
      int next_row = 0;
      bool all_source_colour = true;
      RowScaler scaler(page.width, page.height, width, height,
                       [&](int y, std::uint8_t* bgr) {
                         EXPECT_EQ(next_row++, y);
                         for (int i = 0; i < 3 * width; ++i) {
                           all_source_colour &= bgr[i] == kColour[i % 3];
                         }
                         png.WriteRow(bgr);
                       });
      for (int y = 0; y < page.height; ++y) {
        scaler.Row(y, source_row.data());
        // Each output row leaves as soon as its last source row has come: after source row y,
        // ⌈(y + 1) × height / page.height⌉ rows when growing, ⌊…⌋ when shrinking.
        const std::int64_t reached = static_cast<std::int64_t>(y + 1) * height;
        ASSERT_EQ(height > page.height ? (reached + page.height - 1) / page.height
                                       : reached / page.height,
                  next_row)
            << "after source row " << y;
      }
      scaler.Finish();
      EXPECT_EQ(height, next_row);
      EXPECT_TRUE(all_source_colour);
      EXPECT_EQ(std::make_pair(width, height), PngSize(png.Finish()));
    }
  }
}

// Output pixels from the source pixels each takes: means when a side shrinks, copies when it
// grows, each side on its own; a source that stops early leaves the mean of what came and then
// white.
TEST(RowScalerTest, PixelsAreMeansOrCopies) {
  struct Case {
    const char* name;
    int source_width, source_height, width, height;
    std::vector<std::uint8_t> source;  // gray, one byte a pixel
    int rows_given;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      // Columns x × 2 / 5: 0 0 0 1 1.
      {"5 to 2", 5, 1, 2, 1, {10, 20, 30, 100, 201}, 1, {20, 151}},
      // Columns k × 2 / 5: 0 0 0 1 1.
      {"2 to 5", 2, 1, 5, 1, {10, 200}, 1, {10, 10, 10, 200, 200}},
      {"rows 3 to 2", 1, 3, 1, 2, {0, 100, 50}, 3, {50, 50}},
      {"rows 2 to 3", 1, 2, 1, 3, {0, 100}, 2, {0, 0, 100}},
      {"wider, shorter", 2, 4, 3, 2, {0, 90, 10, 30, 200, 0, 100, 50}, 4,
       {5, 5, 60, 150, 150, 25}},
      {"stops after row 1 of 4", 1, 4, 1, 2, {40, 60, 0, 0}, 1, {40, 255}},
      {"stops before any row", 2, 2, 1, 1, {1, 2, 3, 4}, 0, {255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> got;
    RowScaler scaler(c.source_width, c.source_height, c.width, c.height,
                     [&](int, std::uint8_t* bgr) {
                       for (int x = 0; x < c.width; ++x) {
                         EXPECT_EQ(bgr[3 * x], bgr[3 * x + 2]);
                         got.push_back(bgr[3 * x]);
                       }
                     });
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(c.source_width));
    for (int y = 0; y < c.rows_given; ++y) {
      for (int x = 0; x < c.source_width; ++x) {
        std::fill_n(&row[3 * static_cast<std::size_t>(x)], 3,
                    c.source[static_cast<std::size_t>(y * c.source_width + x)]);
      }
      scaler.Row(y, row.data());
    }
    scaler.Finish();
    EXPECT_EQ(c.expected, got);
  }
}

}  // namespace
}  // namespace orvandel
