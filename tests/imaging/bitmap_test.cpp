/*
 * Checks Bitmap, a 24-bit picture that BmpFile gives out as the bytes of a BMP file, and the bound
 * on its size. Paint fills a bitmap and Pixels reads it back top row first; the tests hold this
 * against the file bytes, where rows run bottom up and are padded. BitmapBoundText and BitmapBytes
 * are asked about the same sizes as the constructor, since all three have to agree. The last test
 * reads the file back with ReadBmp and with ImageMagick.
 */
#include "imaging/bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "imaging/bmp_reader.h"
#include "support/jpeg_tools.h"
#include "support/little_endian.h"
#include "support/picture_bytes.h"
#include "support/row_sinks.h"
#include "support/run_program.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using testing::LeField;

using testing::TempTree;

// Fills every pixel with a colour of its own.
void Paint(Bitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      // Channel 0 is blue. The largest value in use is 40 * 2 + 10 * 4 + 2 = 122, in the last
      // pixel of a 5 x 3 bitmap, so the cast to a byte cuts nothing off.
      for (int c = 0; c < 3; ++c)
        bitmap.Row(y)[3 * x + c] = static_cast<std::uint8_t>(40 * y + 10 * x + c);
    }
  }
}

// Pixels as blue, green, red bytes, rows top first, without padding.
std::vector<std::uint8_t> Pixels(const Bitmap& bitmap) {
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < bitmap.Height(); ++y)
    pixels.insert(pixels.end(), bitmap.Row(y), bitmap.Row(y) + 3 * bitmap.Width());
  return pixels;
}

TEST(BitmapTest, BmpFileHeaderFields) {
  Bitmap bitmap(3, 2);
  const std::string_view file = bitmap.BmpFile();
  // A row of 3 pixels takes 9 bytes, padded to 12, and the two rows follow 54 bytes of headers.
  ASSERT_EQ(54u + 2 * 12, file.size());
  EXPECT_EQ("BM", file.substr(0, 2));
  const struct {
    const char* field;
    std::size_t offset;
    int size;
    std::uint32_t value;
  } fields[] = {
      {"file size", 2, 4, 54 + 24},
      {"reserved", 6, 2, 0},
      {"reserved", 8, 2, 0},
      {"pixel offset", 10, 4, 54},
      {"info header size", 14, 4, 40},
      {"width", 18, 4, 3},
      {"height", 22, 4, 2},
      {"planes", 26, 2, 1},
      {"bits per pixel", 28, 2, 24},
      {"compression", 30, 4, 0},
      {"image size", 34, 4, 24},
      {"colours used", 46, 4, 0},
      {"important colours", 50, 4, 0},
  };
  for (const auto& f : fields) EXPECT_EQ(f.value, LeField(file, f.offset, f.size)) << f.field;
}

TEST(BitmapTest, RowsArePaddedToFourBytes) {
  const struct {
    int width;
    std::size_t stride;
  } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}};
  // The stride is three bytes a pixel rounded up to a multiple of four: 3 gives 4, 6 gives 8, 9
  // gives 12, and 12 needs no padding.
  for (const auto& c : cases) {
    Bitmap bitmap(c.width, 3);
    const std::string_view file = bitmap.BmpFile();
    EXPECT_EQ(54 + 3 * c.stride, file.size()) << c.width;
    EXPECT_EQ(3 * c.stride, LeField(file, 34, 4)) << c.width;
  }
}

TEST(BitmapTest, StartsWhiteAndStoresRowsBottomUp) {
  Bitmap bitmap(2, 3);
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(std::vector<std::uint8_t>(6, 0xFF),
              std::vector<std::uint8_t>(bitmap.Row(y), bitmap.Row(y) + 6));
  Paint(bitmap);
  const std::string_view file = bitmap.BmpFile();
  for (int y = 0; y < 3; ++y) {
    // The top row is stored last: y = 0 lies at 54 + 2 * 8 = 70 and y = 2 right behind the headers
    // at 54.
    const std::size_t stored = 54 + (2 - y) * 8;  // rows of 6 bytes padded to 8
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bitmap.Row(y)), 6),
              file.substr(stored, 6))
        << y;
  }
}

TEST(BitmapTest, EmptyBitmapsGiveNoBytes) {
  const struct { int width, height; } sizes[] = {{0, 0}, {0, 5}, {5, 0}, {-1, 4}, {4, -1}};
  // A side of zero or less gives an empty bitmap and no failure, and its file has no bytes at all,
  // not even headers.
  for (const auto& s : sizes) {
    Bitmap bitmap(s.width, s.height);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_TRUE(bitmap.BmpFile().empty()) << s.width << "x" << s.height;
  }
  EXPECT_TRUE(Bitmap().BmpFile().empty());
}

// The bound is 1 GiB with the header: 1073741770 bytes of padded rows.
TEST(BitmapTest, HugeSizesFailBeforeAllocatingAndSayTheBound) {
  // A row of 40000 pixels takes 120000 bytes, and 1073741770 / 120000 is 8947 and a fraction.
  const std::string k40000Wide =
      "a picture of 40000 pixels a row may have at most 8947 rows (1 GiB of 24-bit pixels)";
  // This width takes 1073741766 bytes, padded to 1073741768, which still fits. One pixel more
  // takes 1073741769, padded to 1073741772, and does not.
  const std::string kWidest =
      "a picture may have at most 357913922 pixels a row (1 GiB of 24-bit pixels)";
  const struct {
    std::int64_t width, height;
    std::string bound;  // "": held
  } sizes[] = {
      {40000, 8947, ""},
      {40000, 8948, "40000 x 8948 pixels; " + k40000Wide},
      {357913922, 1, ""},
      {357913923, 1, "357913923 x 1 pixels; " + kWidest},
      {100000, 100000,
       "100000 x 100000 pixels; a picture of 100000 pixels a row may have at most 3579 rows "
       "(1 GiB of 24-bit pixels)"},
      {INT_MAX, INT_MAX, "2147483647 x 2147483647 pixels; " + kWidest},
      {1, INT_MAX,
       "1 x 2147483647 pixels; a picture of 1 pixel a row may have at most 268435442 rows "
       "(1 GiB of 24-bit pixels)"},
  };
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    EXPECT_EQ(s.bound, BitmapBoundText(s.width, s.height));
    // BitmapBytes answers 0 for a size beyond the bound, so both functions must draw the line at
    // the same place.
    EXPECT_EQ(s.bound.empty(), BitmapBytes(s.width, s.height) != 0);
    // Sizes within the bound are not built, as that would take close to 1 GiB of memory.
    if (s.bound.empty()) continue;
    EXPECT_EQ("Out of system resources\nthe bitmap is " + s.bound, testing::FailureText([&] {
                Bitmap bitmap(static_cast<int>(s.width), static_cast<int>(s.height));
              }));
  }
}

TEST(BitmapTest, OurReaderAndImageMagickReadTheBmpFileBack) {
  Bitmap bitmap(5, 3);
  Paint(bitmap);
  const std::string file(bitmap.BmpFile());

  const auto picture = ReadBmp(file);
  ASSERT_EQ(5, picture->Width());
  ASSERT_EQ(3, picture->Height());
  EXPECT_EQ(Pixels(bitmap), testing::Draw(*picture, 3).bgr);

  TempTree folder;
  folder.File("out.bmp", file);
  const std::string rgb = RunTool("convert '" + (folder.Path("out.bmp")) + "' -depth 8 rgb:-");
  std::vector<std::uint8_t> bgr(rgb.size());
  // ImageMagick writes red first, so the outer bytes of each pixel change places. An incomplete
  // last pixel is not read, and output of the wrong length fails the comparison below.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    bgr[i] = static_cast<std::uint8_t>(rgb[i + 2]);
    bgr[i + 1] = static_cast<std::uint8_t>(rgb[i + 1]);
    bgr[i + 2] = static_cast<std::uint8_t>(rgb[i]);
  }
  EXPECT_EQ(Pixels(bitmap), bgr);
}

}  // namespace
}  // namespace orvandel
