/*
 * Checks PNG reading against ImageMagick for many colour kinds, then the handling of a page much
 * larger than its data, and the stated resolution. Most files are made by convert; the giant one
 * is built byte by byte from chunks, since no full image of that size should have to exist. Open
 * passes the bytes to ReadPng, and the resulting picture can be drawn several times, from
 * different first rows.
 */
#include "imaging/png_reader.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/exceptions.h"
#include "imaging/picture.h"
#include "support/jpeg_tools.h"
#include "support/row_sinks.h"
#include "support/run_program.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using jpeg_tools::DetailedImage;
using jpeg_tools::RgbImage;
using testing::TempTree;
using testing::WriteFile;

// The pixels ImageMagick reads from `path`, laid over white.
RgbImage OutsidePixels(const std::string& path) {
  return jpeg_tools::ParsePnm(RunTool("convert " + ShellQuote(path) +
                                      " -background white -alpha remove -alpha off -depth 8 ppm:-"));
}

// Returns the largest difference of any one colour byte. Images of unequal size give 256, more
// than two bytes can differ by, so they fail whatever the tolerance.
int MaxDifference(const RgbImage& a, const RgbImage& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  if (a.rgb.size() != b.rgb.size()) return 256;
  int largest = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) largest = std::max(largest, std::abs(a.rgb[i] - b.rgb[i]));
  return largest;
}

std::unique_ptr<Picture> Open(std::string bytes) {
  return ReadPng(std::make_unique<MemoryBytes>(std::move(bytes)));
}

TEST(PngReader, ReadsEveryKindAsOutsideToolsDo) {
  struct Case {
    const char* name;
    const char* convert;
    int tolerance;
    bool bilevel;
  };
  // A tolerance of 1 goes to the kinds with 16-bit samples or alpha, where reducing to 8 bits or
  // blending over white may round differently. The others must match exactly, and just the 1-bit
  // gray file counts as bilevel.
  const Case cases[] = {
      {"rgb", "", 0, false},
      {"1-bit gray", "-threshold 50% -monochrome", 0, true},
      {"2-bit gray", "-colorspace gray -depth 2 -define png:bit-depth=2 -define png:color-type=0",
       0, false},
      {"8-bit gray", "-colorspace gray", 0, false},
      {"16-bit gray", "-colorspace gray -depth 16", 1, false},
      {"16-bit rgb", "-depth 16", 1, false},
      {"palette", "-colors 13 -type palette", 0, false},
      {"alpha", "-alpha set -channel A -fx i/w +channel", 1, false},
      {"gray and alpha", "-colorspace gray -alpha set -channel A -fx j/h +channel", 1, false},
      {"16-bit alpha", "-depth 16 -alpha set -channel A -fx i/w +channel", 1, false},
      {"interlaced", "-interlace PNG", 0, false},
      {"interlaced palette", "-colors 7 -type palette -interlace PNG", 0, false},
  };
  const TempTree folder;
  WriteFile(folder.Path("in.ppm"), jpeg_tools::Ppm(DetailedImage(97, 61)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Path("case.png");
    RunTool("convert " + ShellQuote(folder.Path("in.ppm")) + " " + c.convert + " " +
            ShellQuote(path));
    const std::unique_ptr<Picture> picture = Open(ReadText(path));
    EXPECT_EQ(picture->Bilevel(), c.bilevel);
    EXPECT_LE(MaxDifference(testing::Draw(*picture).Rgb(), OutsidePixels(path)), c.tolerance);
    // Drawn again, from a later first row: the file is read again from its start.
    struct Last : RowSink {
      // The value -1 means that no row has come yet, so first keeps the number of the first row
      // only.
      int first = -1, last = -1;
      void Row(int y, const std::uint8_t*) override {
        if (first < 0) first = y;
        last = y;
      }
    } rows;
    // The end row is exclusive, so 30..41 ends with row 40. The first row must be 30 itself: rows
    // above the window may not reach the sink here.
    picture->DrawWindow(PictureWindow{30, 41, 0, 97}, rows);
    EXPECT_EQ(rows.first, 30);
    EXPECT_EQ(rows.last, 40);
  }
}

// PNG stores its integers with the high byte first: 65535 becomes 00 00 FF FF.
void PutBig32(std::string& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(value >> shift));
}

// The length field counts the data alone, while the checksum covers type and data together, which
// is why the two are joined first.
void PutChunk(std::string& file, const char* type, const std::string& data) {
  PutBig32(file, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  file += body;
  PutBig32(file, static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A 65535 x 65535 gray PNG whose data holds only its first rows (all white).
std::string ClaimedGiant(int rows_present) {
  std::string file = "\x89PNG\r\n\x1A\n";
  std::string header;
  PutBig32(header, 65535);
  PutBig32(header, 65535);
  // Bit depth 8 and colour type 0, gray, then the default compression and filter methods and no
  // interlacing. The length 5 is needed because the string contains zero bytes.
  header += std::string("\x08\x00\x00\x00\x00", 5);
  PutChunk(file, "IHDR", header);
  std::string raw;
  for (int y = 0; y < rows_present; ++y) {
    // Each row starts with its filter type, 0 for unfiltered, which makes 65536 bytes a row; 20
    // rows are 1310720 bytes before compression.
    raw.push_back('\0');
    raw.append(65535, '\xFF');
  }
  // compress needs room for the worst case and sets size to the bytes it really wrote; the string
  // is then cut to that, so no padding enters the chunk.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  PutChunk(file, "IDAT", packed);
  PutChunk(file, "IEND", "");
  return file;
}

// What the header claims costs nothing until drawn: the rows present come, holding one row;
// rows beyond the data fail as damaged.
TEST(PngReader, ClaimedSizeCostsNothingUntilDrawn) {
  // Fully decoded, the claimed page would take 65535 * 65535 bytes, about 4 GiB, yet opening it
  // must give just the size from the header.
  const std::unique_ptr<Picture> picture = Open(ClaimedGiant(20));
  EXPECT_EQ(picture->Width(), 65535);
  EXPECT_EQ(picture->Height(), 65535);
  const testing::Drawing top = testing::Draw(*picture, 20);
  EXPECT_EQ(top.rows, 20);
  EXPECT_TRUE(std::all_of(top.bgr.begin(), top.bgr.end(), [](std::uint8_t v) { return v == 255; }));
  try {
    // Asks for 20 rows more than the data holds, so the failure comes while drawing, after the
    // picture opened and drew its top without error.
    testing::Draw(*picture, 40);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "PNG image is not valid");
    // rfind with position 0 can match only at the start, so this tests for the prefix and leaves
    // the rest of the cause open.
    EXPECT_EQ(e.Cause().rfind("page 1: ", 0), 0u) << e.Cause();
  }
}

TEST(PngReader, StatesItsResolution) {
  const TempTree folder;
  WriteFile(folder.Path("in.ppm"), jpeg_tools::Ppm(DetailedImage(8, 8)));
  RunTool("convert " + ShellQuote(folder.Path("in.ppm")) +
          " -units PixelsPerCentimeter -density 118 " + ShellQuote(folder.Path("d.png")));
  // PNG states its density per metre, so 118 per centimetre comes back as 118 * 100 = 11800.
  EXPECT_EQ(Open(ReadText(folder.Path("d.png")))->Density(),
            (Resolution{Resolution::Unit::kMetre, 11800, 11800}));
}

}  // namespace
}  // namespace orvandel
