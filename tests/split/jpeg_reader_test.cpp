/*
 * Compares what ReadJpeg's pictures draw with the output of djpeg on the same bytes, and checks
 * where and how unusable files fail. The input comes from cjpeg and is then altered in place: cut
 * inside a scan, given another size, or given another sample precision. Draw runs a picture into a
 * CollectingSink, which turns the rows into an RgbImage that can be compared with a parsed djpeg
 * result. Loading and drawing are separate steps, and the failure cases state which of the two
 * must throw.
 */
#include "split/jpeg_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "base/exceptions.h"
#include "support/jpeg_tools.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using testing::ErrorMessage;

using jpeg_tools::Cjpeg;
using jpeg_tools::DetailedImage;
using jpeg_tools::Djpeg;
using jpeg_tools::ParsePnm;
using jpeg_tools::Ppm;
using jpeg_tools::RgbImage;

// Neither side is a multiple of 8 (67 = 8 × 8 + 3, 45 = 5 × 8 + 5), so the right and bottom blocks
// are only partly visible and their cropping is tested too.
constexpr int kWidth = 67;
constexpr int kHeight = 45;

// Collects drawn rows as red, green, blue bytes and checks they come in order from the top.
class CollectingSink : public RowSink {
 public:
  explicit CollectingSink(int width) : image_{width, 0, {}} {}
  void Row(int y, const std::uint8_t* bgr) override {
    // The height counts the rows received so far, so it is also the number the next row must
    // carry. A skipped or repeated row fails here.
    EXPECT_EQ(y, image_.height);
    for (int x = 0; x < image_.width; ++x) {
      image_.rgb.insert(image_.rgb.end(), {bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]});
    }
    ++image_.height;
  }
  const RgbImage& image() const { return image_; }

 private:
  RgbImage image_;
};

RgbImage Draw(Picture& picture, int row_end) {
  CollectingSink sink(picture.Width());
  picture.Draw(row_end, sink);
  return sink.image();
}


std::string JpegErrorText(int code) { return "JPEG error #" + std::to_string(code); }

// Offset of the first start-of-frame marker's precision byte.
std::size_t FrameAt(const std::string& jpeg) {
  // Searches for the marker FF C0 (baseline) or FF C2 (progressive). With the marker at i, its
  // length takes i + 2 and i + 3, so the precision is at i + 4. Files with other frame types, such
  // as arithmetic-coded ones, are not found: the test is marked as failed and 0 is returned.
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    if (jpeg[i] == '\xFF' && (marker == 0xC0 || marker == 0xC2)) return i + 4;
  }
  ADD_FAILURE() << "no frame header";
  return 0;
}

// The same JPEG data with the frame header claiming another size.
std::string WithClaimedSize(std::string jpeg, int width, int height) {
  const std::size_t at = FrameAt(jpeg);
  // After the precision byte the header holds the height and then the width, high byte first:
  // 65500 is 0xFFDC and is stored as FF, DC. The scan data stays that of the small image.
  jpeg[at + 1] = static_cast<char>(height >> 8);
  jpeg[at + 2] = static_cast<char>(height);
  jpeg[at + 3] = static_cast<char>(width >> 8);
  jpeg[at + 4] = static_cast<char>(width);
  return jpeg;
}

// The file cut off half-way through the entropy-coded data of its middle scan.
std::string CutInMiddleScan(const std::string& jpeg) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  std::vector<std::size_t> scans;
  for (std::size_t i = 0; i + 3 < jpeg.size(); ++i) {
    // Notes where the data of a scan begins. The segment length counts its own two bytes but not
    // the marker, so a header of length 12 with its marker at i puts the data at i + 14.
    if (byte(i) == 0xFF && byte(i + 1) == 0xDA) scans.push_back(i + 2 + (byte(i + 2) << 8 | byte(i + 3)));
  }
  // With a single scan the index is 1 / 2 = 0, the scan itself. A file without scans makes at()
  // throw.
  const std::size_t data = scans.at(scans.size() / 2);
  std::size_t end = data;
  // The data ends at the first marker that is not a stuffed 0xFF or a restart marker.
  while (end + 1 < jpeg.size() &&
         !(byte(end) == 0xFF && byte(end + 1) != 0 && (byte(end + 1) & 0xF8) != 0xD0)) {
    ++end;
  }
  return jpeg.substr(0, data + (end - data) / 2);
}

struct DecodeCase {
  const char* name;
  const char* cjpeg_options;
  const char* djpeg_options;
  bool truncated;
};

class JpegDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(JpegDecodeTest, PixelsEqualDjpeg) {
  const DecodeCase& c = GetParam();
  std::string jpeg = Cjpeg(c.cjpeg_options, Ppm(DetailedImage(kWidth, kHeight)));
  // The cut comes before djpeg runs, so both decoders get the same incomplete file and must fill
  // in the missing part alike.
  if (c.truncated) jpeg = CutInMiddleScan(jpeg);
  const RgbImage expected = ParsePnm(Djpeg(c.djpeg_options, jpeg));

  const std::unique_ptr<Picture> picture = ReadJpeg(jpeg);
  EXPECT_EQ(kWidth, picture->Width());
  EXPECT_EQ(kHeight, picture->Height());
  EXPECT_FALSE(picture->IsBitmap());
  const RgbImage actual = Draw(*picture, kHeight);
  EXPECT_EQ(kHeight, actual.height);
  // Compared as a bool, so that a mismatch does not print the 67 × 45 × 3 = 9045 bytes of each
  // image.
  EXPECT_TRUE(expected.rgb == actual.rgb);
}

// Grayscale files are quantized to 236 levels with one-pass Floyd–Steinberg dithering; colour
// files are not quantized.
INSTANTIATE_TEST_SUITE_P(
    Variants, JpegDecodeTest,
    ::testing::Values(DecodeCase{"sampled_420", "-sample 2x2", "", false},
                    DecodeCase{"sampled_422", "-sample 2x1", "", false},
                    DecodeCase{"sampled_444", "-sample 1x1", "", false},
                    DecodeCase{"rgb_components", "-rgb", "", false},
                    DecodeCase{"progressive", "-progressive", "", false},
                    DecodeCase{"restart_markers", "-restart 1", "", false},
                    DecodeCase{"arithmetic", "-arithmetic", "", false},
                    DecodeCase{"grayscale", "-grayscale", "-colors 236 -onepass -dither fs", false},
                    DecodeCase{"truncated", "-sample 2x2", "", true},
                    DecodeCase{"truncated_progressive", "-progressive", "", true},
                    DecodeCase{"truncated_grayscale", "-grayscale", "-colors 236 -onepass -dither fs", true}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(JpegReaderTest, DrawingStopsAtRowEnd) {
  for (const char* options : {"-sample 2x2", "-progressive", "-grayscale"}) {
    SCOPED_TRACE(options);
    const std::string jpeg = Cjpeg(options, Ppm(DetailedImage(kWidth, kHeight)));
    const std::unique_ptr<Picture> picture = ReadJpeg(jpeg);
    // One picture is drawn four times, so each drawing has to start again from the top whatever
    // the previous one left behind.
    const RgbImage full = Draw(*picture, kHeight);
    const RgbImage top = Draw(*picture, 20);
    EXPECT_EQ(20, top.height);
    // Only the first 20 × 67 × 3 = 4020 bytes of the full image are compared, the length of the
    // shorter one.
    EXPECT_TRUE(std::equal(top.rgb.begin(), top.rgb.end(), full.rgb.begin()));
    // A row end of 55 is cut to the 45 rows of the image.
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
  // The file really holds 5 × 3 = 15 units of 16 × 16 pixels, while one row of units on the
  // claimed page needs 4094. The data runs out at once, so the number of rows is checked and not
  // their pixels.
  EXPECT_EQ(2, Draw(*picture, 2).height);
}

TEST(JpegReaderTest, Failures) {
  const std::string image = Ppm(DetailedImage(kWidth, kHeight));
  std::string twelve_bit = Cjpeg("", image);
  // Only the header changes and the samples stay 8-bit, which is enough because loading must
  // already refuse the precision.
  twelve_bit[FrameAt(twelve_bit)] = 12;
  jpeg_tools::TempFolder folder;
  jpeg_tools::WriteFile(folder / "in.ppm", image);
  const std::string cmyk = jpeg_tools::RunTool("convert " + (folder / "in.ppm") + " -colorspace CMYK jpg:-");
  // A progressive file needs all of its coefficients at once; this one would need 12 GiB.
  const std::string huge_progressive = WithClaimedSize(Cjpeg("-progressive", image), 65500, 65500);

  struct FailureCase {
    const char* name;
    std::string bytes;
    bool fails_loading;  // else the drawing fails
    std::string message;
  };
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
      // Loading stands outside ErrorMessage, so an exception thrown here fails the test and cannot
      // pass for the expected drawing failure. One row is enough to provoke that failure.
      const std::unique_ptr<Picture> picture = ReadJpeg(c.bytes);
      EXPECT_EQ(c.message, ErrorMessage([&] { Draw(*picture, 1); }));
    }
  }
}

}  // namespace
}  // namespace orvandel
