/*
 * Runs the program's preview command in a child process on pages made for the purpose and checks
 * what comes back: exit code, error text, and the size and pixels of the PNG. Each test builds its
 * own temporary tree with regions.csv and a page, and names out.png in that tree as the output.
 * The table of cases covers options, warnings and refusals; the other two tests look closely at
 * rounding of the scaled size and at where an outline's pixels fall. Expected sizes and colours
 * are worked out here, apart from the program, and the PNG is read back with the test tools.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "support/image_tools.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

using orvandel::image_tools::PngSize;
using orvandel::testing::TempTree;

struct PreviewCase {
  const char* name;
  std::string regions;
  std::vector<std::string> options;
  int exit_code;
  // Compared whole with the error output, so "" demands silence, except beside exit code 2, where
  // it asks only for some text.
  std::string err;  // "@" stands for the page's path
  int png_width;    // 0: no PNG written
  // Last and with a default, so that only the rows needing another page name one.
  const char* page = "page.bmp";
};

TEST(PreviewCommandTest, ExitCodesWarningsAndSize) {
  const std::string kMoreHelp = "Run with --help for more information.\n";
  // Regions that reach off the page or have no area only warn: exit 0, and the PNG is still
  // written. A bad option value or coordinate file gives 2; a page that cannot be opened, found or
  // stored as PNG gives 1. So page 0 ends with 2, but page 4 of a file of three ends with 1.
  const PreviewCase cases[] = {
      {"regions on the page", "1,1,20,10\r\n5,5,30,25\r\n", {}, 0, "", 40},
      {"scaled", "1,1,20,10\r\n", {"--scale", "2"}, 0, "", 80},
      {"off the page and without area",
       "1,1,20,10\r\n30,20,50,40\r\n3,3,3,9\r\n",
       {},
       0,
       "切割影像3設定的範圍錯誤!\n"
       "warning: @: region 2 (30,20,50,40) reaches outside the page (page 40 x 30)\n"
       "warning: @: region 3 (3,3,3,9) has no area (page 40 x 30)\n",
       40},
      {"no such page",
       "1,1,20,10\r\n",
       {},
       1,
       "Cannot open file @.\n@: No such file or directory\n",
       0,
       "missing.jpg"},
      {"scale out of range", "1,1,20,10\r\n", {"--scale", "0"}, 2, "", 0},
      {"infinite scale", "1,1,20,10\r\n", {"--scale", "inf"}, 2, "", 0},
      {"scale not a number", "1,1,20,10\r\n", {"--scale", "nan"}, 2, "", 0},
      {"scale -nan", "1,1,20,10\r\n", {"--scale=-nan"}, 2, "", 0},
      {"scale NaN", "1,1,20,10\r\n", {"--scale", "NaN"}, 2, "", 0},
      {"too large for PNG",
       "0,0,2,2\r\n",
       {"--scale", "16"},
       1,
       "Stream write error.\n@: 1048000 x 64 pixels are too large for PNG, which takes at most "
       "1000000 pixels a side\n",
       0,
       "wide.bmp"},
      {"second page of three", "1,1,20,10\r\n", {"--page", "2"}, 0, "", 40, "pages.tif"},
      {"third page", "1,1,20,10\r\n", {"--page", "3"}, 0, "", 60, "pages.tif"},
      {"page beyond the last",
       "1,1,20,10\r\n",
       {"--page", "4"},
       1,
       "There is no page 4 in @.\n@: the file has 3 pages\n",
       0,
       "pages.tif"},
      {"page 0",
       "1,1,20,10\r\n",
       {"--page", "0"},
       2,
       "--page: Value 0 is no page: pages are numbered from 1\n" + kMoreHelp,
       0,
       "pages.tif"},
      {"scale as a fraction", "1,1,20,10\r\n", {"--scale", "3/2"}, 0, "", 60},
      {"fraction below the least scale",
       "1,1,20,10\r\n",
       {"--scale", "1/128"},
       2,
       "--scale: Value 1/128 is no scale from 1/64 to 16 (a number or a fraction: 0.25, 1/4)\n" +
           kMoreHelp,
       0},
      {"fraction of nothing",
       "1,1,20,10\r\n",
       {"--scale", "0/0"},
       2,
       "--scale: Value 0/0 is no scale from 1/64 to 16 (a number or a fraction: 0.25, 1/4)\n" +
           kMoreHelp,
       0},
      {"two slashes", "1,1,20,10\r\n", {"--scale", "1/2/2"}, 2, "", 0},
      {"failed load",
       "1,1,x,10\r\n",
       {},
       2,
       "載入座標設定檔失敗!\nline 1: 'x' is not a valid integer value\n",
       0},
  };
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each case: an out.png left by an earlier one would break the check that
    // none was written.
    TempTree folder;
    orvandel::Bitmap page(40, 30);
    folder.File("page.bmp", page.BmpFile());
    // 65500 pixels at scale 16 make 1048000, past the limit of 1000000 a side, while the 4 rows
    // keep the file small.
    if (std::string(c.page) == "wide.bmp") {
      folder.File("wide.bmp", orvandel::Bitmap(65500, 4).BmpFile());
    }
    if (std::string(c.page) == "pages.tif") {
      // Three pages told apart by their sizes, 20 x 15, 40 x 30 and 60 x 45.
      RunTool("convert -size 20x15 xc:gray -size 40x30 xc:white -size 60x45 xc:black " +
              ShellQuote(folder.Path("pages.tif")));
    }
    folder.File("regions.csv", c.regions);
    std::vector<std::string> args = {"preview", folder.Path("regions.csv"), folder.Path(c.page),
                                     folder.Path("out.png")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const SplitResult result = SplitChild(args, {}).Wait();
    EXPECT_EQ(c.exit_code, result.exit_code);
    std::string err = c.err;
    // The search starts again from the front after each replacement, so it ends only while the
    // page's path holds no "@" itself.
    for (std::size_t at; (at = err.find('@')) != std::string::npos;) {
      err.replace(at, 1, folder.Path(c.page));
    }
    if (c.exit_code == 2 && err.empty()) {
      EXPECT_NE("", result.err);  // the parser's own text
    } else {
      EXPECT_EQ(err, result.err);
    }
    // Width 0 marks the cases that must leave no file behind, so there is nothing to decode.
    if (c.png_width == 0) {
      EXPECT_FALSE(std::filesystem::exists(folder.Path("out.png")));
      continue;
    }
    const orvandel::jpeg_tools::RgbImage png =
        orvandel::image_tools::MagickPixels(folder.Path("out.png"));
    EXPECT_EQ(c.png_width, png.width);
    // Every page that yields a PNG here is 4 to 3, as 40 x 30 or 60 x 45, so the width alone gives
    // the height: 80 wide means 60 high. A new case needs a page of that shape.
    EXPECT_EQ(c.png_width * 3 / 4, png.height);
  }
}

// Page sizes (among them every page orvandel-make-forms draws) at scales whose last column or
// row a rounding could leave without a page pixel: each preview has the promised size.
TEST(PreviewCommandTest, EveryPageSizeAndScaleGivesThePromisedPng) {
  const struct {
    int width, height;
  } pages[] = {{850, 1100},  {1075, 1397}, {1112, 1445},
               {1149, 1493}, {1186, 1541}, {1519, 1974}};
  // A scale is a number or a fraction, as the help and the manual write it; "": the default.
  const struct {
    std::string text;
    // The factor the expected size is computed with; the 0 beside "" is not used.
    double factor;
  } scales[] = {{"", 0},
                {"0.75", 0.75},
                {"0.99", 0.99},
                {"0.9090909", 0.9090909},
                {"10/11", 10.0 / 11},
                {"1/64", 1.0 / 64}};
  TempTree folder;
  folder.File("regions.csv", "1,1,20,10\r\n");
  for (const auto& page : pages) {
    folder.File("page.bmp", orvandel::Bitmap(page.width, page.height).BmpFile());
    for (const auto& scale : scales) {
      SCOPED_TRACE(std::to_string(page.width) + "x" + std::to_string(page.height) + " at " +
                   (scale.text.empty() ? "the default scale" : scale.text));
      std::vector<std::string> args = {"preview", folder.Path("regions.csv"),
                                       folder.Path("page.bmp"), folder.Path("out.png")};
      // By default the longer side is brought down to 1000 pixels and a smaller page is never
      // enlarged: 850 x 1100 gets 1000/1100 and becomes 773 x 1000.
      const double factor = scale.text.empty()
                                ? std::min(1.0, 1000.0 / std::max(page.width, page.height))
                                : scale.factor;
      if (!scale.text.empty()) args.insert(args.end(), {"--scale", scale.text});
      const SplitResult result = SplitChild(args, {}).Wait();
      // Stops the test at a failed run, since out.png may still hold the preview of an earlier
      // scale.
      ASSERT_EQ(0, result.exit_code) << result.err;
      // Sides round to the nearest pixel, halves upward: 850 at 0.75 is 637.5 and gives 638. At
      // 0.9090909, 1100 comes to just under 1000 and must still give 1000, where cutting off the
      // fraction would give 999.
      EXPECT_EQ(std::make_pair(static_cast<int>(std::lround(page.width * factor)),
                               static_cast<int>(std::lround(page.height * factor))),
                PngSize(ReadText(folder.Path("out.png"))));
    }
  }
}

// The PNG holds the page with the outlines: pixels at a region's edges, read by ImageMagick.
TEST(PreviewCommandTest, PngPixelsAtTheEdges) {
  TempTree folder;
  orvandel::Bitmap page(40, 30);
  folder.File("page.bmp", page.BmpFile());
  folder.File("regions.csv", "10,2,35,29\r\n");
  // No scale is given, and a page this small keeps its size, so PNG and page coordinates are the
  // same.
  ASSERT_EQ(0, RunSplit({"preview", folder.Path("regions.csv"), folder.Path("page.bmp"),
                         folder.Path("out.png")})
                   .exit_code);
  const orvandel::jpeg_tools::RgbImage png =
      orvandel::image_tools::MagickPixels(folder.Path("out.png"));
  struct Probe {
    int x, y;
    bool line;
  };
  // The outline is two pixels wide and lies inside the region, whose right and bottom edges are
  // exclusive: from 10 to 35 the lines take columns 10, 11 and 33, 34. Row 24 crosses the left and
  // right lines, column 30 the top and bottom ones, with a probe on either side of each line.
  const Probe probes[] = {{9, 24, false},  {10, 24, true}, {11, 24, true}, {12, 24, false},
                          {32, 24, false}, {33, 24, true}, {34, 24, true}, {35, 24, false},
                          {30, 1, false},  {30, 2, true},  {30, 3, true},  {30, 4, false},
                          {30, 26, false}, {30, 27, true}, {30, 28, true}, {30, 29, false}};
  for (const Probe& probe : probes) {
    SCOPED_TRACE(std::to_string(probe.x) + "," + std::to_string(probe.y));
    // Three bytes a pixel, rows of 40 pixels without padding: the probe at 10,24 starts at byte 3
    // * (24 * 40 + 10) = 2910.
    const std::size_t at = 3 * (static_cast<std::size_t>(probe.y) * 40 + probe.x);
    const std::vector<std::uint8_t> rgb(png.rgb.begin() + at, png.rgb.begin() + at + 3);
    const std::vector<std::uint8_t> expected = probe.line
                                                   ? std::vector<std::uint8_t>{0, 80, 255}
                                                   : std::vector<std::uint8_t>{255, 255, 255};
    EXPECT_EQ(expected, rgb);
  }
}

}  // namespace
