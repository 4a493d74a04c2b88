#include "imaging/jpeg_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include <jerror.h>
#include <jpeglib.h>

#include "base/exceptions.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_to_jpeg.h"
#include "support/jpeg_tools.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using jpeg_tools::BitmapOf;
using jpeg_tools::DetailedImage;
using testing::ErrorMessage;

// Hands the bitmap's rows to the encoder, top row first, and returns the encoded bytes.
std::string Stream(JpegWriter& encoder, const Bitmap& bitmap) {
  encoder.Start(bitmap.Width(), bitmap.Height());
  for (int y = 0; y < bitmap.Height(); ++y) encoder.WriteRow(bitmap.Row(y));
  return std::string(encoder.Finish());
}

TEST(JpegWriterTest, BytesEqualEncodeJpeg) {
  // Odd sizes, sizes on and beside the 16-row band and 16-column block boundaries of 4:2:0,
  // one whose bytes outgrow the first buffer several times, and small ones after it, which
  // reuse the grown buffer.
  const std::pair<int, int> sizes[] = {{1, 1},     {1, 17},  {17, 1},  {7, 5},   {16, 16},
                                       {15, 31},   {33, 32}, {16, 48}, {61, 45}, {3, 130},
                                       {301, 203}, {7, 5},   {1, 1}};
  // One encoder for every picture: it is used again after each Finish.
  JpegWriter encoder;
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const Bitmap bitmap = BitmapOf(DetailedImage(width, height));
    const std::string expected = EncodeJpeg(bitmap);
    const std::string actual = Stream(encoder, bitmap);
    EXPECT_EQ(expected.size(), actual.size());
    EXPECT_TRUE(expected == actual);
  }
}

TEST(JpegWriterTest, StartDropsAnUnfinishedPicture) {
  const Bitmap bitmap = BitmapOf(DetailedImage(40, 37));
  JpegWriter encoder;
  encoder.Start(40, 37);
  for (int y = 0; y < 20; ++y) encoder.WriteRow(bitmap.Row(y));
  EXPECT_TRUE(EncodeJpeg(bitmap) == Stream(encoder, bitmap));
}

TEST(JpegWriterTest, FailsAsEncodeJpegAndStaysUsable) {
  const int too_wide = JPEG_MAX_DIMENSION + 1;
  const std::string expected = "JPEG error #" + std::to_string(JERR_IMAGE_TOO_BIG);
  EXPECT_EQ(expected, ErrorMessage([&] { EncodeJpeg(Bitmap(too_wide, 1)); }));
  JpegWriter encoder;
  EXPECT_EQ(expected, ErrorMessage([&] { encoder.Start(too_wide, 1); }));
  // Finishing without a picture is libjpeg's bad-state error.
  EXPECT_EQ("JPEG error #" + std::to_string(JERR_BAD_STATE),
            ErrorMessage([&] { encoder.Finish(); }));

  const Bitmap bitmap = BitmapOf(DetailedImage(9, 11));
  EXPECT_TRUE(EncodeJpeg(bitmap) == Stream(encoder, bitmap));
}

// libjpeg fills a first buffer of 4 KiB and grows it as the bytes come; a failure after that
// must free the grown buffer once (AddressSanitizer catches a double free or a leak here).
TEST(JpegWriterTest, AFailureAfterTheBufferGrewFreesItOnce) {
  const Bitmap bitmap = BitmapOf(DetailedImage(200, 200));
  const std::string whole = EncodeJpeg(bitmap);
  ASSERT_LT(4096u, whole.size());
  JpegWriter encoder;
  encoder.Start(200, 200);
  for (int y = 0; y < 199; ++y) encoder.WriteRow(bitmap.Row(y));
  // Finishing a row short is libjpeg's too-little-data error.
  EXPECT_EQ("JPEG error #" + std::to_string(JERR_TOO_LITTLE_DATA),
            ErrorMessage([&] { encoder.Finish(); }));
  EXPECT_TRUE(whole == Stream(encoder, bitmap));
}

}  // namespace
}  // namespace orvandel
