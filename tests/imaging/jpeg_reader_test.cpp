/*
 * Checks whole-page JPEG reading: pixels, size, density, stopping at a given row, and the error
 * text of each failure. The inputs are encoded by outside tools, and some then have bytes of their
 * frame header overwritten to claim another size or precision. ReadJpeg takes the header and
 * returns a Picture, and Draw decodes from it, so a failure belongs either to loading or to
 * drawing, and the failure cases state which.
 */
#include "imaging/jpeg_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "base/exceptions.h"
#include "support/jpeg_tools.h"
#include "support/jpeg_variants.h"
#include "support/row_sinks.h"
#include "support/run_program.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"
#include "support/picture_bytes.h"

namespace orvandel {
namespace {

using testing::TempTree;

using testing::ErrorMessage;

using jpeg_tools::Cjpeg;
using jpeg_tools::DetailedImage;
using jpeg_tools::JpegSample;
using jpeg_tools::JpegVariant;
using jpeg_tools::kJpegVariants;
using jpeg_tools::MakeSample;
using jpeg_tools::Ppm;
using jpeg_tools::RgbImage;

// Neither side is a multiple of 8 or 16, so the right and bottom edges end in partial blocks: 67 =
// 4 * 16 + 3 and 45 = 2 * 16 + 13.
constexpr int kWidth = 67;
constexpr int kHeight = 45;

RgbImage Draw(Picture& picture, int row_end) { return testing::Draw(picture, row_end).Rgb(); }

std::string JpegErrorText(int code) { return "JPEG error #" + std::to_string(code); }

// Offset of the first start-of-frame marker's precision byte.
std::size_t FrameAt(const std::string& jpeg) {
  // Testing i + 1 against the size, and not i against size - 1, avoids unsigned wrap-around when
  // the string has no bytes.
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    // 0xC0 marks a baseline frame and 0xC2 a progressive one. The marker takes two bytes and the
    // segment length two more, so the precision byte is at i + 4.
    if (jpeg[i] == '\xFF' && (marker == 0xC0 || marker == 0xC2)) return i + 4;
  }
  ADD_FAILURE() << "no frame header";
  return 0;
}

// The same JPEG data with the frame header claiming another size.
std::string WithClaimedSize(std::string jpeg, int width, int height) {
  // After the precision byte come height and then width, two bytes each with the high byte first:
  // 65500 is stored as FF DC. The compressed data is left alone and still holds the blocks of the
  // original size.
  const std::size_t at = FrameAt(jpeg);
  jpeg[at + 1] = static_cast<char>(height >> 8);
  jpeg[at + 2] = static_cast<char>(height);
  jpeg[at + 3] = static_cast<char>(width >> 8);
  jpeg[at + 4] = static_cast<char>(width);
  return jpeg;
}

class JpegDecodeTest : public ::testing::TestWithParam<JpegVariant> {};

TEST_P(JpegDecodeTest, PixelsEqualDjpeg) {
  // The size the shared variants are cut at: every truncated one still ends in its data.
  constexpr int kVariantWidth = 97;
  constexpr int kVariantHeight = 83;
  const JpegSample sample = MakeSample(GetParam(), kVariantWidth, kVariantHeight);
  const RgbImage& expected = sample.full;

  const std::unique_ptr<Picture> picture = ReadJpeg(sample.jpeg);
  EXPECT_EQ(kVariantWidth, picture->Width());
  EXPECT_EQ(kVariantHeight, picture->Height());
  EXPECT_FALSE(picture->IsBitmap());
  const RgbImage actual = Draw(*picture, kVariantHeight);
  EXPECT_EQ(kVariantHeight, actual.height);
  EXPECT_TRUE(expected.rgb == actual.rgb);
}

// The variant's name becomes part of the test's name, so GoogleTest needs the names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, JpegDecodeTest, ::testing::ValuesIn(kJpegVariants),
                         [](const ::testing::TestParamInfo<JpegVariant>& info) {
                           return std::string(info.param.name);
                         });

TEST(JpegReaderTest, DrawingStopsAtRowEnd) {
  // Subsampled, progressive and gray data take different ways through libjpeg. With 2x2 sampling a
  // row of blocks is 16 pixels high, so stopping at row 20 ends inside the second one.
  for (const char* options : {"-sample 2x2", "-progressive", "-grayscale"}) {
    SCOPED_TRACE(options);
    const std::string jpeg = Cjpeg(options, Ppm(DetailedImage(kWidth, kHeight)));
    const std::unique_ptr<Picture> picture = ReadJpeg(jpeg);
    const RgbImage full = Draw(*picture, kHeight);
    const RgbImage top = Draw(*picture, 20);
    EXPECT_EQ(20, top.height);
    // Compares just the bytes of the shorter drawing, 20 * 67 * 3 = 4020 of them, with the start
    // of the full one.
    EXPECT_TRUE(std::equal(top.rgb.begin(), top.rgb.end(), full.rgb.begin()));
    // An end past the page is cut to the page: 55 rows are asked for and 45 come.
    EXPECT_EQ(kHeight, Draw(*picture, kHeight + 10).height);
    EXPECT_EQ(0, Draw(*picture, 0).height);
  }
}

TEST(JpegReaderTest, HugePageDrawsTopRowsInLittleMemory) {
  // Sequential data is decoded row by row whatever the page size the header claims.
  const std::string jpeg =
      WithClaimedSize(Cjpeg("-sample 2x2", Ppm(DetailedImage(kWidth, kHeight))), 65500, 65500);
  const std::unique_ptr<Picture> picture = ReadJpeg(jpeg);
  EXPECT_EQ(65500, picture->Width());
  EXPECT_EQ(65500, picture->Height());
  // The data holds 5 * 3 = 15 blocks of 16x16 pixels, while one row of the claimed page needs
  // 4094. libjpeg warns when the data runs out and fills in the rest, so the two rows still come.
  EXPECT_EQ(2, Draw(*picture, 2).height);
}

TEST(JpegReaderTest, DensityIsTheJfifMarkers) {
  using Unit = Resolution::Unit;
  // A single density value stands for both axes, so 118 gives 118 by 118. An empty Resolution is
  // what a file without a density unit must give.
  const struct {
    const char* convert_options;
    Resolution expected;
  } cases[] = {
      {"-units PixelsPerInch -density 300x200", {Unit::kInch, 300, 200}},
      {"-units PixelsPerCentimeter -density 118", {Unit::kCentimetre, 118, 118}},
      // No unit: an aspect ratio only, no resolution.
      {"-units Undefined -density 2x1", {}},
      {"", {}},
  };
  TempTree folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.convert_options);
    RunTool("convert -size 5x4 xc:red " + std::string(c.convert_options) + " " +
            folder.Path("page.jpg"));
    EXPECT_EQ(c.expected, ReadJpeg(ReadText(folder.Path("page.jpg")))->Density());
  }
}

TEST(JpegReaderTest, Failures) {
  const std::string image = Ppm(DetailedImage(kWidth, kHeight));
  std::string twelve_bit = Cjpeg("", image);
  // Only the precision byte changes, from 8 to 12 bits a sample; the rest of the file stays as
  // encoded.
  twelve_bit[FrameAt(twelve_bit)] = 12;
  TempTree folder;
  folder.File("in.ppm", image);
  const std::string cmyk =
      RunTool("convert " + (folder.Path("in.ppm")) + " -colorspace CMYK jpg:-");
  // A progressive file needs all of its coefficients at once; this one would need 12 GiB.
  const std::string huge_progressive = WithClaimedSize(Cjpeg("-progressive", image), 65500, 65500);

  struct FailureCase {
    const char* name;
    std::string bytes;
    bool fails_loading;  // else the drawing fails
    std::string message;
  };
  // The progressive size follows from 4:2:0 sampling, with 1.5 coefficients a pixel at two bytes
  // each: 65500 * 65500 * 3 is about 12.9 billion bytes. Its failure is a lack of memory and so
  // has a text of its own, without a libjpeg error number.
  const FailureCase cases[] = {
      {"empty", "", true, JpegErrorText(JERR_INPUT_EMPTY)},
      {"not_jpeg", "BM is a bitmap", true, JpegErrorText(JERR_NO_SOI)},
      {"no_image", "\xFF\xD8\xFF\xD9", true, JpegErrorText(JERR_NO_IMAGE)},
      {"twelve_bit", twelve_bit, true, JpegErrorText(JERR_BAD_PRECISION)},
      {"cmyk", cmyk, false, JpegErrorText(JERR_CONVERSION_NOTIMPL)},
      {"huge_progressive", huge_progressive, false, "Out of system resources"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fails_loading) {
      EXPECT_EQ(c.message, ErrorMessage([&] { ReadJpeg(c.bytes); }));
    } else {
      // Loading stands outside ErrorMessage on purpose: for these cases it must succeed, and an
      // exception here fails the test.
      const std::unique_ptr<Picture> picture = ReadJpeg(c.bytes);
      EXPECT_EQ(c.message, ErrorMessage([&] { Draw(*picture, 1); }));
    }
  }
}

}  // namespace
}  // namespace orvandel
