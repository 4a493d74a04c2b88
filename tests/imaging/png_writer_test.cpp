/*
 * Writes pictures row by row with PngWriter, or whole with EncodePng, and judges the saved files
 * with outside readers: pngcheck for colour type and pHYs, ImageMagick for the pixels. The common
 * path is WriteThrough, which calls Start, then WriteRow for each row, then Finish, whose bytes it
 * saves as out.png. Writers are used again after a finished picture, after failed calls and in the
 * middle of a picture, so state left from earlier use would show up as wrong pixels.
 */
#include "imaging/png_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "support/image_tools.h"
#include "support/jpeg_tools.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using image_tools::MagickPixels;
using image_tools::Pngcheck;
using jpeg_tools::BitmapOf;
using jpeg_tools::DetailedImage;
using jpeg_tools::RgbImage;
using testing::ErrorMessage;
using testing::TempTree;

// Writes the image through `writer` in `layout` (gray: its green channel) and returns the file's
// path, together with the pixels the file must hold.
std::string WriteThrough(PngWriter& writer, const RgbImage& image, PixelLayout layout,
                         const TempTree& folder, RgbImage& expected) {
  const Bitmap bitmap = BitmapOf(image);
  // Starts as the colour image; for gray, the loop below levels it pixel by pixel.
  expected = image;
  writer.Start(image.width, image.height, layout);
  std::vector<std::uint8_t> gray(static_cast<std::size_t>(image.width));
  for (int y = 0; y < image.height; ++y) {
    if (layout == PixelLayout::kBgr) {
      writer.WriteRow(bitmap.Row(y));
      continue;
    }
    for (int x = 0; x < image.width; ++x) {
      // The cast comes first so that the product is not computed in int. In a picture 7 wide, x =
      // 2 of row 1 starts at 3 × (1 × 7 + 2) = 27.
      std::uint8_t* rgb = &expected.rgb[3 * (static_cast<std::size_t>(y) * image.width + x)];
      gray[x] = rgb[1];
      rgb[0] = rgb[2] = rgb[1];
    }
    writer.WriteRow(gray.data());
  }
  folder.File("out.png", writer.Finish());
  // Each call on the same folder uses this one name, so a caller has to read the file before the
  // next call.
  return folder.Path("out.png");
}

TEST(PngWriterTest, PixelsReadBackEqual) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {7, 5}, {1, 40}, {301, 203}};
  // One writer for every picture: it is used again after each Finish.
  PngWriter writer;
  TempTree folder;
  for (const PixelLayout layout : {PixelLayout::kBgr, PixelLayout::kGray}) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (layout == PixelLayout::kGray ? " gray" : " rgb"));
      RgbImage expected;
      const std::string path =
          WriteThrough(writer, DetailedImage(size.width, size.height), layout, folder, expected);
      const std::string report = Pngcheck(path);
      // The pixel check cannot tell gray stored as gray from gray stored as three equal samples;
      // pngcheck's report can.
      EXPECT_NE(std::string::npos,
                report.find(layout == PixelLayout::kGray ? "8-bit grayscale" : "24-bit RGB"))
          << report;
      const RgbImage actual = MagickPixels(path);
      // The samples alone do not fix the shape: 7x5 and 5x7 both hold 105 of them.
      EXPECT_EQ(expected.width, actual.width);
      EXPECT_EQ(expected.height, actual.height);
      EXPECT_TRUE(expected.rgb == actual.rgb);
    }
  }
}

TEST(PngWriterTest, ResolutionBecomesPixelsPerMetre) {
  using Unit = Resolution::Unit;
  // An inch is 0.0254 m, so 300 / 0.0254 = 11811.02 gives 11811 and 200 gives 7874; per centimetre
  // the factor is 100.
  const struct {
    Resolution resolution;
    std::string phys;  // pngcheck's words; "" for no pHYs chunk
  } cases[] = {
      {{Unit::kInch, 300, 200}, "11811x7874 pixels/meter"},
      {{Unit::kCentimetre, 118, 40}, "11800x4000 pixels/meter"},
      {{Unit::kMetre, 3937, 3937}, "3937x3937 pixels/meter"},
      // JFIF's default: an aspect ratio only.
      {{Unit::kNone, 1, 1}, ""},
      {{Unit::kInch, 0, 0}, ""},
  };
  TempTree folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phys);
    folder.File("out.png", EncodePng(BitmapOf(DetailedImage(3, 2)), c.resolution));
    const std::string report = Pngcheck(folder.Path("out.png"));
    // Needs its own branch, as searching for an empty string succeeds in any report.
    if (c.phys.empty()) {
      EXPECT_EQ(std::string::npos, report.find("pHYs")) << report;
    } else {
      EXPECT_NE(std::string::npos, report.find(c.phys)) << report;
    }
  }
}

TEST(PngWriterTest, FailsAndStaysUsable) {
  PngWriter writer;
  // Wider than libpng writes by default.
  EXPECT_EQ("Stream write error",
            ErrorMessage([&] { writer.Start(2'000'000, 1, PixelLayout::kGray); }));
  // The failed Start left no picture to finish, so this is an error too, not an empty file.
  EXPECT_EQ("Stream write error", ErrorMessage([&] { writer.Finish(); }));

  TempTree folder;
  RgbImage expected;
  const std::string path =
      WriteThrough(writer, DetailedImage(9, 11), PixelLayout::kBgr, folder, expected);
  EXPECT_TRUE(expected.rgb == MagickPixels(path).rgb);
}

TEST(PngWriterTest, StartDropsAnUnfinishedPicture) {
  PngWriter writer;
  writer.Start(40, 37, PixelLayout::kBgr);
  const Bitmap bitmap = BitmapOf(DetailedImage(40, 37));
  // Only 20 of the 37 rows are given and Finish is not called; the Start inside WriteThrough has
  // to begin afresh.
  for (int y = 0; y < 20; ++y) writer.WriteRow(bitmap.Row(y));
  TempTree folder;
  RgbImage expected;
  const std::string path =
      WriteThrough(writer, DetailedImage(40, 37), PixelLayout::kBgr, folder, expected);
  EXPECT_TRUE(expected.rgb == MagickPixels(path).rgb);
}

}  // namespace
}  // namespace orvandel
