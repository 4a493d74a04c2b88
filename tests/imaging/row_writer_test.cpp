/*
 * Drives the PNG, TIFF, BMP and JPEG writers through their common RowWriter interface. Encode
 * turns an image into rows with RowsOf and passes them through Start, WriteRow and Finish.
 * Lossless files are read back by ImageMagick and compared with Expected, while JPEG files must
 * equal cjpeg's byte for byte and carry the right density in their header. Most tests keep one
 * writer for several pictures, so that anything left over from the one before would show.
 */
#include "imaging/row_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/bmp_writer.h"
#include "imaging/jpeg_writer.h"
#include "imaging/png_writer.h"
#include "imaging/tiff_writer.h"
#include "support/image_tools.h"
#include "support/jpeg_tools.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using image_tools::Storage;
using image_tools::MagickPixels;
using image_tools::Tiffinfo;
using jpeg_tools::BitmapOf;
using jpeg_tools::Cjpeg;
using jpeg_tools::DetailedImage;
using jpeg_tools::RgbImage;
using testing::ErrorMessage;
using testing::TempTree;

// The image's rows in `layout` (gray: the green channel), top first.
std::vector<std::vector<std::uint8_t>> RowsOf(const RgbImage& image, PixelLayout layout) {
  const Bitmap bitmap = BitmapOf(image);
  std::vector<std::vector<std::uint8_t>> rows;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* bgr = bitmap.Row(y);
    std::vector<std::uint8_t> row;
    for (int x = 0; x < image.width; ++x) {
      if (layout == PixelLayout::kGray) {
        // Green is the middle byte in BGR as in RGB, so this agrees with Expected, which takes it
        // from the RGB image.
        row.push_back(bgr[3 * x + 1]);
      } else {
        row.insert(row.end(), bgr + 3 * x, bgr + 3 * x + 3);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string Encode(RowWriter& writer, const RgbImage& image, PixelLayout layout,
                   const Resolution& resolution = {}) {
  writer.Start(image.width, image.height, layout, resolution);
  // The rows live only until the loop ends, so a writer cannot rely on their pointers in Finish.
  for (const auto& row : RowsOf(image, layout)) writer.WriteRow(row.data());
  return writer.Finish();
}

// What the file must show: the image, or its green levels as gray.
RgbImage Expected(RgbImage image, PixelLayout layout) {
  if (layout == PixelLayout::kGray) {
    for (std::size_t i = 0; i < image.rgb.size(); i += 3) image.rgb[i] = image.rgb[i + 2] = image.rgb[i + 1];
  }
  return image;
}

// Holds a factory rather than a writer, so that tests share the table but no writer state.
struct LosslessWriter {
  const char* name;
  std::function<std::unique_ptr<RowWriter>()> make;
  const char* file_name;
};
// The order matters: the tiffinfo check takes the TIFF writer as entry 1.
const LosslessWriter kLossless[] = {
    {"PNG", [] { return std::make_unique<PngWriter>(); }, "out.png"},
    {"TIFF", [] { return std::make_unique<TiffWriter>(); }, "out.tif"},
    {"BMP", [] { return std::make_unique<BmpWriter>(); }, "out.bmp"},
};

// BMP pads rows to 4 bytes: 7 pixels take 21 bytes in colour, padded to 24, and 7 in gray, padded
// to 8.
TEST(RowWriterTest, LosslessWritersGiveBackTheirPixels) {
  // Sizes around row padding (BMP), a large one, and one of several TIFF strips, the last
  // one short.
  const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {2, 300}, {301, 203}, {3000, 100}};
  TempTree folder;
  for (const LosslessWriter& kind : kLossless) {
    // One writer for every picture: it is used again after each Finish.
    const std::unique_ptr<RowWriter> writer = kind.make();
    for (const PixelLayout layout : {PixelLayout::kBgr, PixelLayout::kGray}) {
      for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(width) + "x" +
                     std::to_string(height) + (layout == PixelLayout::kGray ? " gray" : ""));
        const RgbImage image = DetailedImage(width, height);
        folder.File(kind.file_name, Encode(*writer, image, layout));
        const std::string path = folder.Path(kind.file_name);
        // Only the text from the first space on is compared. It tells gray storage from colour,
        // which equal pixels would not.
        EXPECT_EQ(layout == PixelLayout::kGray ? " gray" : " srgb",
                  Storage(path).substr(Storage(path).find(' ')));
        const RgbImage actual = MagickPixels(path);
        EXPECT_EQ(width, actual.width);
        EXPECT_EQ(height, actual.height);
        EXPECT_TRUE(Expected(image, layout).rgb == actual.rgb);
      }
    }
  }
  // tiffinfo, libtiff's own reader, finds nothing wrong with a file.
  folder.File("check.tif", Encode(*kLossless[1].make(), DetailedImage(40, 30), PixelLayout::kBgr));
  EXPECT_NE(std::string::npos, Tiffinfo(folder.Path("check.tif")).find("AdobeDeflate"));
}

TEST(RowWriterTest, JpegQualityAndGrayAreCjpegs) {
  const RgbImage image = DetailedImage(45, 37);
  const std::string ppm = jpeg_tools::Ppm(image);
  std::string pgm = "P5\n45 37\n255\n";
  // Starts at 1 and steps by 3 to take the green samples, the same ones RowsOf gives for gray.
  for (std::size_t i = 1; i < image.rgb.size(); i += 3) pgm.push_back(static_cast<char>(image.rgb[i]));
  for (const int quality : {90, 50, 100}) {
    SCOPED_TRACE(quality);
    JpegWriter encoder(quality);
    const std::string q = "-quality " + std::to_string(quality);
    // Whole files are compared, headers and tables included. The gray picture follows on the same
    // encoder, so no colour setting may survive its Start.
    EXPECT_TRUE(Cjpeg(q, ppm) == Encode(encoder, image, PixelLayout::kBgr));
    EXPECT_TRUE(Cjpeg(q, pgm) == Encode(encoder, image, PixelLayout::kGray));
  }
}

TEST(RowWriterTest, JpegDensityIsTheResolutionInJfifUnits) {
  using Unit = Resolution::Unit;
  // 11811 per metre × 0.0254 = 299.9994, so 300 dpi. 70000 per centimetre exceeds the 65535 a
  // density field holds, and as 177,800 dpi it does so again.
  const struct {
    Resolution resolution;
    int unit, x, y;  // as the JFIF header holds them
  } cases[] = {
      {{Unit::kInch, 300, 200}, 1, 300, 200},
      {{Unit::kCentimetre, 118, 40}, 2, 118, 40},
      {{Unit::kMetre, 11811, 7874}, 1, 300, 200},
      // Beyond 16 bits in its own unit, but not in dots per inch.
      {{Unit::kCentimetre, 20000, 20000}, 2, 20000, 20000},
      {{Unit::kMetre, 100000, 100000}, 1, 2540, 2540},
      // Too fine for JFIF in any unit, and unknown: JFIF's own default.
      {{Unit::kCentimetre, 70000, 70000}, 0, 1, 1},
      {{Unit::kNone, 3, 2}, 0, 1, 1},
  };
  // Shared by all cases, so the last two must also clear the density set before them.
  JpegWriter encoder;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.resolution.x));
    const std::string bytes = Encode(encoder, DetailedImage(3, 2), PixelLayout::kBgr, c.resolution);
    // The marker, segment marker and length take 6 bytes, then come "JFIF" with its zero byte and
    // a 2-byte version. That puts the unit at 13 and the two densities at 14 and 16, high byte
    // first. The later offsets mean nothing without this match, hence ASSERT.
    ASSERT_EQ("JFIF", bytes.substr(6, 4));
    EXPECT_EQ(c.unit, bytes[13]);
    // The casts keep bytes from 0x80 up from turning negative where char is signed. 300 is stored
    // as 1 and 44: 1 × 256 + 44.
    EXPECT_EQ(c.x, (static_cast<std::uint8_t>(bytes[14]) << 8) | static_cast<std::uint8_t>(bytes[15]));
    EXPECT_EQ(c.y, (static_cast<std::uint8_t>(bytes[16]) << 8) | static_cast<std::uint8_t>(bytes[17]));
  }
}

TEST(RowWriterTest, RowsShortOrBeyondThePictureFailAndTheWriterStaysUsable) {
  for (const LosslessWriter& kind : kLossless) {
    SCOPED_TRACE(kind.name);
    const std::unique_ptr<RowWriter> writer = kind.make();
    const std::vector<std::uint8_t> row(3 * 4, 0x80);
    writer->Start(4, 2, PixelLayout::kBgr);
    writer->WriteRow(row.data());
    // One of two rows was given, so the picture is short and Finish reports it.
    EXPECT_EQ("Stream write error", ErrorMessage([&] { writer->Finish(); }));
    if (std::string(kind.name) != "PNG") {
      // libpng itself does not count the rows given.
      writer->Start(4, 1, PixelLayout::kBgr);
      writer->WriteRow(row.data());
      // The extra row fails in WriteRow itself, without waiting for Finish.
      EXPECT_EQ("Stream write error", ErrorMessage([&] { writer->WriteRow(row.data()); }));
    }
    TempTree folder;
    const RgbImage image = DetailedImage(9, 4);
    // Follows a failure with no cleanup in between: Start alone has to make the writer usable
    // again.
    folder.File(kind.file_name, Encode(*writer, image, PixelLayout::kBgr));
    EXPECT_TRUE(image.rgb == MagickPixels(folder.Path(kind.file_name)).rgb);
  }
  // A picture larger than a bitmap may hold is refused before anything is allocated.
  BmpWriter bmp;
  // Even at one byte a pixel this is 10^10 bytes, more than BMP's 32-bit size field can express.
  EXPECT_EQ("Out of system resources",
            ErrorMessage([&] { bmp.Start(100000, 100000, PixelLayout::kGray); }));
}

}  // namespace
}  // namespace orvandel
