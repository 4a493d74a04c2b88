/*
 * Feeds BMP data to ReadBmp and LoadPicture and compares sizes, pixels, warnings and failure
 * texts. Small files are put together by Bmp from a Header and the bytes behind it, while the
 * suite files are listed in kSuiteCases with the rendering they must match or the failure they
 * must give. The last group holds the two ways in against each other: OutcomeOf gathers what
 * reading and drawing give, which must be the same from a path as from bytes in memory, for whole
 * files, cut ones and a pipe. Drawn pixels are blue, green, red, top row first, whichever way the
 * file stores its rows.
 */
#include "imaging/bmp_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "support/jpeg_tools.h"
#include "support/jpeg_variants.h"
#include "support/little_endian.h"
#include "support/picture_bytes.h"
#include "support/row_sinks.h"
#include "support/run_program.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using testing::Draw;
using testing::Drawing;
using testing::ErrorMessage;
using testing::LeField;
using testing::PutLe;
using testing::TempTree;

// Ends in a slash, so that file and folder names can be appended as they are.
const std::string kSuite = std::string(ORVANDEL_TESTDATA_DIR) + "/bmpsuite/";

// ---- Hand-made files -------------------------------------------------------------------------

struct Header {
  // The defaults describe one uncompressed 24-bit pixel, so a test names only the fields it is
  // about.
  int width = 1;
  // A negative height means that the rows are stored top-down.
  int height = 1;
  int bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t pixel_offset = 0;  // 0: none given
  int planes = 1;
};

// File header and 40-byte info header, followed by `rest` (masks, colour table, pixels).
std::string Bmp(const Header& h, const std::string& rest) {
  std::string bytes = "BM";
  PutLe(bytes, static_cast<std::uint32_t>(54 + rest.size()), 4);
  PutLe(bytes, 0, 4);
  // With 0 here the reader looks for the pixels right behind the headers, masks and colour table,
  // which is where `rest` puts them.
  PutLe(bytes, h.pixel_offset, 4);
  PutLe(bytes, 40, 4);
  // The cast keeps the bits of a negative number, so a height of -2 is stored as FE FF FF FF, the
  // way the format writes it.
  PutLe(bytes, static_cast<std::uint32_t>(h.width), 4);
  PutLe(bytes, static_cast<std::uint32_t>(h.height), 4);
  PutLe(bytes, static_cast<std::uint32_t>(h.planes), 2);
  PutLe(bytes, static_cast<std::uint32_t>(h.bits), 2);
  PutLe(bytes, h.compression, 4);
  // Image size and the two densities, at bytes 34, 38 and 42, are left 0.
  PutLe(bytes, 0, 4 * 3);
  PutLe(bytes, h.colours_used, 4);
  PutLe(bytes, 0, 4);
  return bytes + rest;
}

// Takes ints so that a test can write bytes above 127 without a cast at each one.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

std::vector<std::uint8_t> Pixels(std::initializer_list<int> values) {
  return std::vector<std::uint8_t>(values.begin(), values.end());
}

// Three rows of a 3 × 2 24-bit image, each padded to 12 bytes.
const std::string kTopRow = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0});
// The two rows share no pixel value, so rows drawn in the wrong order cannot pass.
const std::string kBottomRow = Bytes({11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0});
const std::vector<std::uint8_t> kThreeByTwo =
    Pixels({1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19});

TEST(BmpReaderTest, CheckBmpHeaderAcceptsOnlyWhatTheReaderReadsAndSaysWhy) {
  struct Case {
    const char* what;
    // Held in 64 bits, so that the lowest 32-bit height can be negated: it stands for 2147483648
    // rows, one more than allowed, while -2147483647 still passes.
    std::int64_t width, height;
    std::uint32_t planes, bits, compression;
    const char* fault;
    // A size of 64 marks an OS/2 2.x header, where compressions 3 and 4 mean Huffman 1D and RLE24
    // and not bit fields and JPEG.
    std::uint32_t info_size = 40;
  };
  // Compression: 0 none, 1 run-length 8, 2 run-length 4, 3 bit fields.
  const Case cases[] = {
      {"24 bits", 3, 2, 1, 24, 0, ""},
      {"top-down", 3, -2, 1, 24, 0, ""},
      {"empty", 0, 0, 1, 24, 0, ""},
      {"1 bit", 8, 1, 1, 1, 0, ""},
      {"4 bits run-length", 8, 1, 1, 4, 2, ""},
      {"8 bits run-length", 8, 1, 1, 8, 1, ""},
      {"16 bits fields", 8, 1, 1, 16, 3, ""},
      {"32 bits fields", 8, 1, 1, 32, 3, ""},
      {"most rows", 1, INT32_MAX, 1, 24, 0, ""},
      {"most rows top-down", 1, -std::int64_t{INT32_MAX}, 1, 24, 0, ""},
      {"two planes", 3, 2, 2, 24, 0, "2 colour planes, where a BMP has 1"},
      {"no planes", 3, 2, 0, 24, 0, "0 colour planes, where a BMP has 1"},
      {"2 bits", 3, 2, 1, 2, 0, "2 bits per pixel; only 1, 4, 8, 16, 24 and 32 are read"},
      {"1 bit run-length", 8, 1, 1, 1, 1,
       "compression 1 (RLE8) at 1 bit per pixel; 1-bit pixels are read only uncompressed"},
      {"4 bits run-length 8", 8, 1, 1, 4, 1,
       "compression 1 (RLE8) at 4 bits per pixel; 4-bit pixels are read only uncompressed or "
       "as RLE4"},
      {"8 bits run-length 4", 8, 1, 1, 8, 2,
       "compression 2 (RLE4) at 8 bits per pixel; 8-bit pixels are read only uncompressed or "
       "as RLE8"},
      {"24 bits fields", 8, 1, 1, 24, 3,
       "compression 3 (bit fields) at 24 bits per pixel; 24-bit pixels are read only "
       "uncompressed"},
      {"16 bits run-length", 8, 1, 1, 16, 1,
       "compression 1 (RLE8) at 16 bits per pixel; 16-bit pixels are read only uncompressed "
       "or as bit fields"},
      // JPEG and PNG data give no depth: the compression is named, not the depth of 0.
      {"JPEG compression", 8, 1, 1, 0, 4,
       "compression 4 (JPEG); pixels are read only uncompressed, as RLE4, as RLE8 or as bit "
       "fields"},
      {"a compression without a name", 8, 1, 1, 24, 9,
       "compression 9; pixels are read only uncompressed, as RLE4, as RLE8 or as bit fields"},
      {"OS/2 2.x Huffman", 8, 1, 1, 1, 3,
       "compression 3 (Huffman 1D) at 1 bit per pixel; 1-bit pixels are read only "
       "uncompressed",
       64},
      {"OS/2 2.x RLE24", 8, 1, 1, 24, 4,
       "compression 4 (RLE24); pixels are read only uncompressed, as RLE4, as RLE8 or as bit "
       "fields",
       64},
      {"negative width", -1, 2, 1, 24, 0, "a negative width of -1 pixels"},
      {"top-down beyond the rows", 1, INT32_MIN, 1, 24, 0,
       "2147483648 rows; a BMP may have at most 2147483647"},
  };
  for (const Case& c : cases) {
    BmpHeader header;
    header.info_size = c.info_size;
    header.width = c.width;
    header.height = c.height;
    header.planes = c.planes;
    header.bits = c.bits;
    header.compression = c.compression;
    // An empty fault means the header is accepted. This check does not look at memory: 1 x
    // 2147483647 passes here, though it is far beyond the 1 GiB that a picture may take, which
    // ReadBmp refuses with a failure of its own.
    EXPECT_EQ(c.fault, CheckBmpHeader(header)) << c.what;
  }
}

TEST(BmpReaderTest, ZeroByteFileIsAnEmptyPicture) {
  // Only a file of no bytes at all is taken this way; one cut after 10 bytes fails as cut short,
  // as a later test shows.
  const auto picture = ReadBmp("");
  EXPECT_EQ(0, picture->Width());
  EXPECT_EQ(0, picture->Height());
  EXPECT_TRUE(picture->IsBitmap());
  EXPECT_EQ(0, Draw(*picture).rows);
}

TEST(BmpReaderTest, BottomUpAndTopDownRowsAreDrawnTopFirst) {
  // Both files hold the same picture with their rows stored in opposite order, so one expected
  // drawing serves for both.
  const auto bottom_up = ReadBmp(Bmp({.width = 3, .height = 2}, kBottomRow + kTopRow));
  const auto top_down = ReadBmp(Bmp({.width = 3, .height = -2}, kTopRow + kBottomRow));
  for (Picture* picture : {bottom_up.get(), top_down.get()}) {
    EXPECT_EQ(3, picture->Width());
    EXPECT_EQ(2, picture->Height());
    EXPECT_EQ(kThreeByTwo, Draw(*picture).bgr);
  }
}

TEST(BmpReaderTest, DrawStopsAtRowEnd) {
  const auto picture = ReadBmp(Bmp({.width = 3, .height = 2}, kBottomRow + kTopRow));
  // The second argument is the row to stop before: 1 gives the top row alone, though in this
  // bottom-up file it is stored last, and 0 gives no row.
  const Drawing first = Draw(*picture, 1);
  EXPECT_EQ(1, first.rows);
  EXPECT_EQ(Pixels({1, 2, 3, 4, 5, 6, 7, 8, 9}), first.bgr);
  EXPECT_EQ(0, Draw(*picture, 0).rows);
  EXPECT_EQ(kThreeByTwo, Draw(*picture).bgr) << "a second drawing gives the same rows";
}

TEST(BmpReaderTest, PixelDataCutShortLoadsWithMissingPixelsBlack) {
  // The bottom row is whole, the top row stops after its first pixel.
  const auto picture = ReadBmp(Bmp({.width = 3, .height = 2}, kBottomRow + kTopRow.substr(0, 3)));
  // The file is bottom-up, so a cut at its end hits the row that is drawn first.
  EXPECT_EQ(Pixels({1, 2, 3, 0, 0, 0, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19}),
            Draw(*picture).bgr);

  // The file is 58 bytes long, so byte 1000 lies beyond it and no pixel is there to read. The
  // nines behind the headers would show if the reader fell back to them.
  const auto offset_past_end =
      ReadBmp(Bmp({.width = 1, .height = 1, .pixel_offset = 1000}, Bytes({9, 9, 9, 0})));
  EXPECT_EQ(Pixels({0, 0, 0}), Draw(*offset_past_end).bgr);
}

TEST(BmpReaderTest, ColourTableSizeAndLookups) {
  // An entry is blue, green, red and an unused byte.
  const std::string table = Bytes({10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0});
  // Colours used 3: the pixels follow the three entries; index 3 lies beyond the table.
  const auto three = ReadBmp(
      Bmp({.width = 4, .height = 1, .bits = 8, .colours_used = 3}, table + Bytes({2, 0, 3, 1})));
  // The indices 2, 0, 3, 1 give the third entry, the first, black and the second. Had the table
  // been taken to have 256 entries, the pixel bytes would have been read as colours.
  EXPECT_EQ(Pixels({70, 80, 90, 10, 20, 30, 0, 0, 0, 40, 50, 60}), Draw(*three).bgr);
  // Colours used 0 with 1 bit: two entries, then the row 0b01000000 padded to 4 bytes.
  const auto two = ReadBmp(
      Bmp({.width = 2, .height = 1, .bits = 1}, table.substr(0, 8) + Bytes({0x40, 0, 0, 0})));
  EXPECT_EQ(Pixels({10, 20, 30, 40, 50, 60}), Draw(*two).bgr);
  // 4 bits: high nibble first.
  const auto nibbles = ReadBmp(Bmp({.width = 3, .height = 1, .bits = 4, .colours_used = 3},
                                   table + Bytes({0x21, 0x00, 0, 0})));
  // 0x21 gives index 2 and then 1, and the high half of the next byte gives 0. Its low half lies
  // beyond the width of 3 and is not drawn.
  EXPECT_EQ(Pixels({70, 80, 90, 40, 50, 60, 10, 20, 30}), Draw(*nibbles).bgr);
}

TEST(BmpReaderTest, SixteenBitFields) {
  // Three masks of 4 bytes in the order red, green, blue, low byte first: 0xF800, 0x07E0 and
  // 0x001F. They stand between the headers and the pixels.
  const std::string masks = Bytes({0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0});  // 5-6-5
  // Pure red, pure green, pure blue, and red 16 of 31, green 32 of 63, blue 1 of 31.
  const std::string row = Bytes({0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x01, 0x84});
  const auto picture =
      ReadBmp(Bmp({.width = 4, .height = 1, .bits = 16, .compression = 3}, masks + row));
  // Each channel is scaled to 0 to 255 and rounded. The last pixel is 0x8401: blue 1 * 255 / 31
  // gives 8, green 32 * 255 / 63 gives 130 and red 16 * 255 / 31 gives 132.
  EXPECT_EQ(Pixels({0, 0, 255, 0, 255, 0, 255, 0, 0, 8, 130, 132}), Draw(*picture).bgr);
}

TEST(BmpReaderTest, RunLengthRunsAreClippedAtTheRowEnd) {
  const std::string table = Bytes({0, 0, 0, 0, 200, 200, 200, 0});
  // A run of 5 pixels in a row of 2 stops at the row end; the next row is skipped by end of
  // bitmap and keeps index 0.
  const std::string rle = Bytes({5, 1, 0, 1});
  const auto picture = ReadBmp(
      Bmp({.width = 2, .height = 2, .bits = 8, .compression = 1, .colours_used = 2}, table + rle));
  // The file is bottom-up, so the run fills the bottom row, drawn last. Had its other three pixels
  // run on, the upper row would show 200 and not the black of index 0.
  EXPECT_EQ(Pixels({0, 0, 0, 0, 0, 0, 200, 200, 200, 200, 200, 200}), Draw(*picture).bgr);
}

TEST(BmpReaderTest, DensityIsThePixelsPerMetre) {
  const struct {
    // 118.11 pixels a centimetre are 11811 a metre, and 100 an inch are 100 / 0.0254, which rounds
    // to 3937. Without a density the file holds 0, and the reader passes that on.
    const char* convert_options;
    Resolution expected;
  } cases[] = {
      {"-units PixelsPerCentimeter -density 118.11x50", {Resolution::Unit::kMetre, 11811, 5000}},
      {"-type Palette -colors 4 -units PixelsPerInch -density 100", {Resolution::Unit::kMetre, 3937, 3937}},
      {"", {Resolution::Unit::kMetre, 0, 0}},
  };
  TempTree folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.convert_options);
    // The BMP3: prefix has ImageMagick write the older 40-byte info header and not a longer one.
    RunTool("convert -size 5x4 plasma: " + std::string(c.convert_options) + " BMP3:" +
            folder.Path("page.bmp"));
    const Resolution density = ReadBmp(ReadText(folder.Path("page.bmp")))->Density();
    EXPECT_EQ(c.expected, density);
  }
}

// Each failure says what is wrong with the file.
TEST(BmpReaderTest, FailuresSayTheirCause) {
  // A good file of 58 bytes, from which the broken ones below are made by changing or cutting
  // bytes.
  const std::string k24Bit = Bmp({.width = 1, .height = 1}, Bytes({1, 2, 3, 0}));
  std::string bad_signature = k24Bit;
  bad_signature[1] = 'X';
  std::string info_16 = k24Bit;
  // Byte 14 is the low byte of the info header size, so this turns 40 into 16.
  info_16[14] = 16;
  // Four entries take 16 bytes, so the table ends at byte 70. The case that cuts it keeps 64 bytes
  // and so ends in the third entry.
  const std::string table = Bytes({10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 1, 2, 3, 0});
  const std::string with_table =
      Bmp({.width = 1, .height = 1, .bits = 8, .colours_used = 4}, table + Bytes({0, 0, 0, 0}));
  const std::string kNotValid = "Bitmap image is not valid\n";
  const std::string kCutShort = "Stream read error\nthe file ends after ";
  const struct {
    const char* name;
    std::string bytes;
    std::string failure;
  } cases[] = {
      {"bad signature", bad_signature, kNotValid + "not a BMP file: starts with 0x42 0x58"},
      {"info header of no known size", info_16,
       kNotValid + "an info header of 16 bytes; a BMP's is 12 (OS/2) or 40 or more (Windows)"},
      {"two planes", Bmp({.planes = 2}, Bytes({1, 2, 3, 0})),
       kNotValid + "2 colour planes, where a BMP has 1"},
      {"2 bits per pixel", Bmp({.bits = 2}, std::string(20, '\0')),
       kNotValid + "2 bits per pixel; only 1, 4, 8, 16, 24 and 32 are read"},
      {"RLE8 with 4 bits", Bmp({.bits = 4, .compression = 1}, std::string(80, '\0')),
       kNotValid + "compression 1 (RLE8) at 4 bits per pixel; 4-bit pixels are read only "
                   "uncompressed or as RLE4"},
      {"negative width", Bmp({.width = -1}, Bytes({1, 2, 3, 0})),
       kNotValid + "a negative width of -1 pixels"},
      {"pixel offset inside the headers", Bmp({.pixel_offset = 20}, Bytes({1, 2, 3, 0})),
       kNotValid + "the pixel data begin at byte 20, inside the headers, which end at byte 54"},
      {"file header cut", k24Bit.substr(0, 10),
       kCutShort + "10 bytes, before the end of its file header at byte 14"},
      {"info header cut", k24Bit.substr(0, 30),
       kCutShort + "30 bytes, before the end of its info header of 40 bytes at byte 54"},
      {"colour table cut", with_table.substr(0, 54 + 10),
       kCutShort + "64 bytes, before the end of its colour table of 4 entries at byte 70"},
      {"bit-field masks cut", Bmp({.bits = 16, .compression = 3}, Bytes({0, 0xF8, 0, 0})),
       kCutShort + "58 bytes, before the end of its bit-field masks at byte 66"},
      {"huge 24-bit image", Bmp({.width = 100000, .height = 100000}, ""),
       "Out of system resources\nthe image is 100000 x 100000 pixels; a picture of 100000 "
       "pixels a row may have at most 3579 rows (1 GiB of 24-bit pixels)"},
  };
  for (const auto& c : cases) {
    // FailureText gives the message and the cause on a line each, so both are compared.
    EXPECT_EQ(c.failure, testing::FailureText([&] { ReadBmp(c.bytes); })) << c.name;
  }
  // The counterpart to the cut table: the same file uncut has to load, so the failure above comes
  // from the cut alone.
  EXPECT_EQ("(no error)", ErrorMessage([&] { ReadBmp(with_table); })) << "the whole colour table";
}

// ---- BMP suite -------------------------------------------------------------------------------

// Red, green, blue, alpha bytes of a reference rendering, decoded by ImageMagick once.
const std::string& ReferenceRgba(const std::string& png) {
  static std::map<std::string, std::string> decoded;
  // Several suite files share one reference, so each is decoded once and kept. try_emplace adds an
  // empty string only for a new name. The reference returned stays good as others are added, since
  // a map does not move its elements.
  auto [at, added] = decoded.try_emplace(png);
  if (added) at->second = RunTool("convert '" + kSuite + "reference/" + png + "' -depth 8 rgba:-");
  return at->second;
}

constexpr const char* kLoads = "";
// The strings that kSuiteCases is built from have to stand above it: objects of one source file
// are initialised in the order they are defined.
const std::string kNotValid = "Bitmap image is not valid\n";
const std::string kOtherCompression =
    "; pixels are read only uncompressed, as RLE4, as RLE8 or as bit fields";
const std::string kOtherDepth = " bits per pixel; only 1, 4, 8, 16, 24 and 32 are read";

// One suite file and what must come of it. Where `error` is given, only that text is checked and
// `reference` goes unused.
struct SuiteCase {
  const char* file;
  // The reference rendering the pixels must match; kLoads when there is none and the file only
  // has to load and draw.
  const char* reference;
  // The exception's message and cause for a file we refuse; "" for one that loads.
  std::string error = "";
  // Largest difference per channel: references of channels wider or stranger than 5, 6 or 8 bits
  // round differently from one rendering to the next.
  int tolerance = 0;
};

// Skipped run-length pixels and an index beyond the colour table: index 0 and black; the "-0"
// references show skipped pixels as colour 0.
const SuiteCase kSuiteCases[] = {
    {"g/pal1.bmp", "pal1.png"},
    {"g/pal1bg.bmp", "pal1bg.png"},
    {"g/pal1wb.bmp", "pal1.png"},
    {"g/pal4.bmp", "pal4.png"},
    {"g/pal4gs.bmp", "pal4gs.png"},
    {"g/pal4rle.bmp", "pal4.png"},
    {"g/pal8-0.bmp", "pal8.png"},
    {"g/pal8.bmp", "pal8.png"},
    {"g/pal8gs.bmp", "pal8gs.png"},
    {"g/pal8nonsquare.bmp", "pal8nonsquare-e.png"},
    {"g/pal8os2.bmp", "pal8.png"},
    {"g/pal8rle.bmp", "pal8.png"},
    {"g/pal8topdown.bmp", "pal8.png"},
    {"g/pal8v4.bmp", "pal8.png"},
    {"g/pal8v5.bmp", "pal8.png"},
    {"g/pal8w124.bmp", "pal8w124.png"},
    {"g/pal8w125.bmp", "pal8w125.png"},
    {"g/pal8w126.bmp", "pal8w126.png"},
    {"g/rgb16-565.bmp", "rgb16-565.png"},
    {"g/rgb16-565pal.bmp", "rgb16-565.png"},
    {"g/rgb16.bmp", "rgb16.png"},
    {"g/rgb16bfdef.bmp", "rgb16.png"},
    {"g/rgb24.bmp", "rgb24.png"},
    {"g/rgb24pal.bmp", "rgb24.png"},
    {"g/rgb32.bmp", "rgb24.png"},
    {"g/rgb32bf.bmp", "rgb24.png"},
    {"g/rgb32bfdef.bmp", "rgb24.png"},

    {"q/pal1huffmsb.bmp", kLoads,
     kNotValid +
         "compression 3 (Huffman 1D) at 1 bit per pixel; 1-bit pixels are read only uncompressed"},
    {"q/pal1p1.bmp", "pal1p1.png"},
    {"q/pal2.bmp", kLoads, kNotValid + "2" + kOtherDepth},
    {"q/pal2color.bmp", kLoads, kNotValid + "2" + kOtherDepth},
    {"q/pal4rlecut.bmp", "pal4rlecut-0.png"},
    {"q/pal4rletrns.bmp", "pal4rletrns-0.png"},
    {"q/pal8offs.bmp", "pal8.png"},
    {"q/pal8os2-hs.bmp", "pal8.png"},
    {"q/pal8os2-sz.bmp", "pal8.png"},
    {"q/pal8os2sp.bmp", "pal8.png"},
    {"q/pal8os2v2-16.bmp", kLoads,
     kNotValid + "an info header of 16 bytes; a BMP's is 12 (OS/2) or 40 or more (Windows)"},
    {"q/pal8os2v2-40sz.bmp", "pal8.png"},
    {"q/pal8os2v2-sz.bmp", "pal8.png"},
    {"q/pal8os2v2.bmp", "pal8.png"},
    {"q/pal8oversizepal.bmp", "pal8.png"},
    {"q/pal8rlecut.bmp", "pal8rlecut-0.png"},
    {"q/pal8rletrns.bmp", "pal8rletrns-0.png"},
    {"q/rgb16-231.bmp", "rgb16-231.png"},
    {"q/rgb16-3103.bmp", "rgb16-3103.png"},
    {"q/rgb16faketrns.bmp", "rgb16faketrns.png"},
    {"q/rgb24jpeg.bmp", kLoads, kNotValid + "compression 4 (JPEG)" + kOtherCompression},
    {"q/rgb24largepal.bmp", "rgb24.png"},
    {"q/rgb24lprof.bmp", "rgb24.png"},
    {"q/rgb24png.bmp", kLoads, kNotValid + "compression 5 (PNG)" + kOtherCompression},
    {"q/rgb24prof.bmp", "rgb24.png"},
    {"q/rgb24prof2.bmp", kLoads},
    {"q/rgb24rle24.bmp", kLoads, kNotValid + "compression 4 (RLE24)" + kOtherCompression},
    {"q/rgb32-111110.bmp", "rgb24.png", "", 1},
    {"q/rgb32-7187.bmp", "rgb32-7187.png", "", 1},
    {"q/rgb32-xbgr.bmp", "rgb24.png"},
    {"q/rgb32fakealpha.bmp", "rgb24.png"},
    {"q/rgb32h52.bmp", "rgb24.png"},
    {"q/rgba16-1924.bmp", "rgba16-1924.png"},
    {"q/rgba16-4444.bmp", "rgba16-4444.png"},
    {"q/rgba16-5551.bmp", "rgba16-5551.png"},
    {"q/rgba32-1.bmp", "rgba32.png"},
    {"q/rgba32-1010102.bmp", "rgba32-1010102.png"},
    {"q/rgba32-2.bmp", "rgba32.png"},
    {"q/rgba32-61754.bmp", "rgba32-61754.png", "", 1},
    {"q/rgba32-81284.bmp", "rgba32-81284.png", "", 1},
    {"q/rgba32abf.bmp", kLoads, kNotValid + "compression 6 (alpha bit fields)" + kOtherCompression},
    {"q/rgba32h56.bmp", "rgba32.png"},
    {"q/rgba64.bmp", kLoads, kNotValid + "64" + kOtherDepth},

    {"b/badbitcount.bmp", kLoads, kNotValid + "30000" + kOtherDepth},
    {"b/badbitssize.bmp", "pal1.png"},
    {"b/baddens1.bmp", "pal1.png"},
    {"b/baddens2.bmp", "pal1.png"},
    {"b/badfilesize.bmp", "pal1.png"},
    {"b/badheadersize.bmp", "pal1.png"},
    {"b/badpalettesize.bmp", kLoads,
     "Stream read error\nthe file ends after 9254 bytes, before the end of its colour table of "
     "305402420 entries at byte 1221609734"},
    {"b/badplanes.bmp", kLoads, kNotValid + "30000 colour planes, where a BMP has 1"},
    {"b/badrle.bmp", kLoads},
    {"b/badrle4.bmp", kLoads},
    {"b/badrle4bis.bmp", kLoads},
    {"b/badrle4ter.bmp", kLoads},
    {"b/badrlebis.bmp", kLoads},
    {"b/badrleter.bmp", kLoads},
    {"b/badwidth.bmp", kLoads, kNotValid + "a negative width of -127 pixels"},
    {"b/pal8badindex.bmp", kLoads},
    {"b/reallybig.bmp", kLoads,
     "Out of system resources\nthe image is 3000000 x 2000000 pixels; a picture of 3000000 "
     "pixels a row may have at most 119 rows (1 GiB of 24-bit pixels)"},
    {"b/rgb16-880.bmp", "rgb16-880.png"},
    {"b/rletopdown.bmp", "pal8.png"},
    {"b/shortfile.bmp", kLoads},
};

TEST(BmpReaderTest, SuiteFilesLoadAsListed) {
  for (const SuiteCase& c : kSuiteCases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadText(kSuite + c.file);
    // Empty bytes would load as an empty picture and pass in rows without a reference, so they
    // have to stop the test here.
    ASSERT_FALSE(bytes.empty());
    if (!c.error.empty()) {
      EXPECT_EQ(c.error, testing::FailureText([&] { ReadBmp(bytes); }));
      continue;
    }
    const auto picture = ReadBmp(bytes);
    // Drawn even where there is no reference to compare with, so damaged run-length data has to
    // get through decoding too and still give all its rows.
    const Drawing drawing = Draw(*picture);
    ASSERT_EQ(picture->Height(), drawing.rows);
    // kLoads is an empty C string, so its first character is looked at; comparing the pointers
    // would not be reliable.
    if (*c.reference == '\0') continue;

    const std::string& rgba = ReferenceRgba(c.reference);
    // The reference has 4 bytes a pixel and the drawing 3. The loop below indexes both by pixel,
    // so it must not start when the counts differ.
    ASSERT_EQ(rgba.size() / 4, drawing.bgr.size() / 3);
    int mismatches = 0;
    // Gives up on a file after about five wrong values, so that a picture that is wrong throughout
    // does not flood the output.
    for (std::size_t i = 0; i < rgba.size() / 4 && mismatches < 5; ++i) {
      // Transparent pixels of a reference carry no colour; we draw every pixel opaque.
      if (static_cast<std::uint8_t>(rgba[4 * i + 3]) != 255) continue;
      for (int channel = 0; channel < 3; ++channel) {
        const int expected = static_cast<std::uint8_t>(rgba[4 * i + channel]);
        // The reference has red first and the drawing blue first, so channel 0 is found in byte 2
        // of the pixel and channel 2 in byte 0.
        const int actual = drawing.bgr[3 * i + 2 - channel];
        if (std::abs(expected - actual) > c.tolerance) {
          ADD_FAILURE() << "pixel " << i % picture->Width() << "," << i / picture->Width()
                        << " channel "
                        << "RGB"[channel] << ": " << actual << " instead of " << expected;
          ++mismatches;
        }
      }
    }
  }
}

// The test above goes by the table alone, so a file put into a suite folder without a row would go
// unread and unnoticed. This one goes by the folders.
TEST(BmpReaderTest, SuiteTableListsEveryFile) {
  std::set<std::string> listed;
  for (const SuiteCase& c : kSuiteCases) listed.insert(c.file);
  for (const char* folder : {"g", "q", "b"}) {
    for (const auto& entry : std::filesystem::directory_iterator(kSuite + folder)) {
      EXPECT_TRUE(listed.count(std::string(folder) + "/" + entry.path().filename().string()))
          << entry.path();
    }
  }
}

// ---- Files read where needed -----------------------------------------------------------------

// What a picture gives: its size, its rows drawn whole, and the warnings after drawing them;
// or the failure of reading it.
struct Outcome {
  // The text ErrorMessage gives when nothing was thrown.
  std::string error = "(no error)";
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;
  std::string warnings;
  // Compares all fields, so one added later takes part in each comparison without further work.
  bool operator==(const Outcome&) const = default;
};

// Reads and draws inside one ErrorMessage call, so a failure while drawing counts just as one
// while reading does. The warnings are asked for last, because drawing can add to them when the
// file has shrunk since its headers were read.
template <typename Read>
Outcome OutcomeOf(const Read& read) {
  Outcome outcome;
  outcome.error = ErrorMessage([&] {
    const auto picture = read();
    outcome.width = picture->Width();
    outcome.height = picture->Height();
    outcome.bgr = Draw(*picture).bgr;
    outcome.warnings = picture->Warnings();
  });
  return outcome;
}

// Collects the window's columns of the window's rows; rows above the window are ignored.
class WindowSink : public RowSink {
 public:
  explicit WindowSink(const PictureWindow& window) : window_(window) {}
  void Row(int y, const std::uint8_t* bgr) override {
    // A picture may hand over rows above the window, as when it has to decode from the top, and
    // these are not counted.
    if (y < window_.row_begin) return;
    // Rows have to come in order, without a gap or a repeat. A row past the window's end would
    // pass here and is caught by the row count in ExpectWindowsOf.
    EXPECT_EQ(window_.row_begin + rows_, y);
    ++rows_;
    // `bgr` starts at column 0 of the picture whatever the window is. Pixels outside the window's
    // columns are not looked at, so their values are left open.
    bgr_.insert(bgr_.end(), bgr + 3 * window_.col_begin, bgr + 3 * window_.col_end);
  }
  int rows_ = 0;
  std::vector<std::uint8_t> bgr_;

 private:
  PictureWindow window_;
};

// Checks that windows drawn from `picture` hold the pixels of its whole drawing `full`,
// `width` pixels a row: windows at the edges and random ones.
void ExpectWindowsOf(Picture& picture, const std::vector<std::uint8_t>& full, int width) {
  const int height = picture.Height();
  // A fixed seed, so that a failing window comes again on the next run.
  std::mt19937 rng(7);
  // The whole picture, its first pixel and its last. The last needs at least one row and one
  // column, so callers leave out empty pictures.
  std::vector<PictureWindow> windows = {
      {0, height, 0, width}, {0, 1, 0, 1}, {height - 1, height, width - 1, width}};
  for (int i = 0; i < 12; ++i) {
    // Inside the picture, where a window gives its rows and columns.
    const PictureWindow random = jpeg_tools::RandomWindow(rng, width, height);
    // A random window may reach beyond the picture. Each end is clamped to no less than its
    // beginning, so a window can become empty but never runs backwards.
    const int row_begin = std::clamp(random.row_begin, 0, height);
    const int col_begin = std::clamp(random.col_begin, 0, width);
    windows.push_back({row_begin, std::clamp(random.row_end, row_begin, height), col_begin,
                       std::clamp(random.col_end, col_begin, width)});
  }
  for (const PictureWindow& window : windows) {
    SCOPED_TRACE(::testing::Message()
                 << "rows " << window.row_begin << ".." << window.row_end << ", columns "
                 << window.col_begin << ".." << window.col_end);
    WindowSink sink(window);
    picture.DrawWindow(window, sink);
    std::vector<std::uint8_t> expected;
    for (int y = window.row_begin; y < window.row_end; ++y) {
      // Widened before multiplying, so that the offset into a large picture does not overflow an
      // int.
      const auto row = full.begin() + 3 * static_cast<std::ptrdiff_t>(y) * width;
      expected.insert(expected.end(), row + 3 * window.col_begin, row + 3 * window.col_end);
    }
    EXPECT_EQ(window.row_end - window.row_begin, sink.rows_);
    // Compared inside EXPECT_TRUE, so a mismatch does not print both pixel vectors.
    EXPECT_TRUE(expected == sink.bgr_);
  }
}

TEST(BmpReaderTest, SuiteFilesReadFromTheFileAsFromTheirBytes) {
  for (const SuiteCase& c : kSuiteCases) {
    SCOPED_TRACE(c.file);
    const std::string path = kSuite + c.file;
    const std::string bytes = ReadText(path);
    const Outcome outcome = OutcomeOf([&] { return LoadPicture(path); });
    EXPECT_TRUE(OutcomeOf([&] { return ReadBmp(bytes); }) == outcome) << outcome.error;
    // Refused files have been compared by their message already, and an empty picture has no
    // pixels to take windows from.
    if (outcome.error != "(no error)" || outcome.width == 0) continue;
    // Opened afresh, so the windows are drawn from a picture that no whole drawing has gone
    // through before.
    const auto picture = LoadPicture(path);
    ExpectWindowsOf(*picture, outcome.bgr, outcome.width);
  }
}

// A file cut anywhere, in its headers, its colour table or its rows, reads from the file as
// from its bytes: the same failure, or the same pixels and warnings.
TEST(BmpReaderTest, FilesCutAnywhereReadFromTheFileAsFromTheirBytes) {
  TempTree folder;
  for (const char* file :
       {"g/pal8v5.bmp", "g/pal8os2.bmp", "g/rgb16bfdef.bmp", "g/pal4rle.bmp", "g/rgb24.bmp"}) {
    const std::string whole = ReadText(kSuite + file);
    folder.File("cut.bmp", whole);
    // Every size through the headers and colour table, then every few bytes of the rows; the
    // file is cut shorter and shorter in place.
    const std::size_t pixels = LeField(whole, 10, 4);
    // Counts down because the one file on disk is cut in place and can only lose bytes. The
    // decrement in the condition makes the first size the whole file and the last one 0.
    for (std::size_t size = whole.size() + 1; size-- > 0;) {
      // Sizes up to 8 bytes into the rows are all tried, beyond that only multiples of 53. As 53
      // is odd and rows are padded to multiples of 4, those cuts fall at varying places within a
      // row.
      if (size > pixels + 8 && size % 53 != 0) continue;
      SCOPED_TRACE(::testing::Message() << file << " cut to " << size << " bytes");
      ASSERT_EQ(0, ::truncate(folder.Path("cut.bmp").c_str(), static_cast<off_t>(size)));
      EXPECT_TRUE(OutcomeOf([&] { return LoadPicture(folder.Path("cut.bmp")); }) ==
                  OutcomeOf([&] { return ReadBmp(whole.substr(0, size)); }));
    }
  }
}

// The bytes of a file of which a source holds only the first `held`: a file that shrank after
// its size was taken.
class ShrunkBytes : public ByteSource {
 public:
  ShrunkBytes(std::string bytes, std::size_t held) : bytes_(std::move(bytes)), held_(held) {}
  // Still the full length, so the reader's checks against the size pass and the missing bytes show
  // up only in Read.
  std::uint64_t Size() const override { return bytes_.size(); }
  std::string_view Read(std::uint64_t at, std::size_t size, std::string&) override {
    // `at` is held to `held_` first, because substr throws when it starts past the end. With 600
    // bytes held, a read at 700 gives an empty view. The view points into `bytes_`, so the buffer
    // offered as third argument is not needed.
    return std::string_view(bytes_).substr(0, held_).substr(std::min<std::uint64_t>(at, held_),
                                                            size);
  }

 private:
  std::string bytes_;
  std::size_t held_;
};

TEST(BmpReaderTest, HeadersThatShrinkWhileReadFailAsCutShort) {
  const std::string whole = ReadText(kSuite + "g/pal8v5.bmp");
  // File header, info header size, info header, colour table.
  for (const std::size_t held : {0, 10, 16, 60, 600}) {
    // Only the message is compared here, not the cause. With 0 bytes held this still fails, unlike
    // a zero-byte file, because the source states its full size.
    EXPECT_EQ("Stream read error",
              ErrorMessage([&] { ReadBmp(std::make_unique<ShrunkBytes>(whole, held)); }))
        << held;
  }
}

// A 24-bit image `rows` tall of pseudo-random pixels, several bands of rows: its file (`rows`
// negative: top-down) and its pixels top row first.
struct LargeImage {
  std::string file;
  std::vector<std::uint8_t> bgr;
};

LargeImage MakeLargeImage(int width, int rows) {
  const int height = std::abs(rows);
  // Three bytes a pixel rounded up to a multiple of four; for 700 pixels that is 2100, with no
  // padding.
  const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
  // Seeded with the signed row count, so both row orders get pixels of their own, the same in each
  // run.
  std::mt19937 rng(static_cast<unsigned>(rows));
  LargeImage image;
  image.bgr.resize(3 * static_cast<std::size_t>(width) * height);
  for (std::uint8_t& value : image.bgr) value = static_cast<std::uint8_t>(rng());
  std::string pixels(stride * height, '\0');
  for (int y = 0; y < height; ++y) {
    // Where row y goes in the file: bottom-up, the top row of 1100 is stored as row 1099;
    // top-down, it stays row 0.
    const int stored = rows > 0 ? height - 1 - y : y;
    // Copies just the pixels, so any padding stays zero. The std::size_t{1} makes the offset be
    // worked out in that type and not in int.
    std::memcpy(pixels.data() + stride * stored, image.bgr.data() + 3 * std::size_t{1} * width * y,
                3 * static_cast<std::size_t>(width));
  }
  image.file = Bmp({.width = width, .height = rows}, pixels);
  return image;
}

// Rows of 2100 bytes: a band holds 499 of them. A file that shrinks once its headers are read
// reads as one that was always that short.
TEST(BmpReaderTest, LargeFilesAreDrawnBandByBandAndAsCutShortOnceTheyShrink) {
  TempTree folder;
  for (const int rows : {1100, -1100}) {
    SCOPED_TRACE(rows > 0 ? "bottom-up" : "top-down");
    // At 499 rows a band, 1100 rows take three bands, the last of them not full, so the seams
    // between bands are drawn in both row orders.
    const LargeImage image = MakeLargeImage(700, rows);
    folder.File("page.bmp", image.file);
    const auto picture = LoadPicture(folder.Path("page.bmp"));
    EXPECT_TRUE(image.bgr == Draw(*picture).bgr);
    ExpectWindowsOf(*picture, image.bgr, 700);
    EXPECT_EQ("", picture->Warnings());

    // 300 rows and 10 bytes of the next one are left.
    const std::size_t kept = 54 + 2100 * 300 + 10;
    // Cut in place while `picture` is in use, so the very file it reads from gets shorter: 630064
    // bytes stay. Its headers were read before and still promise 1100 rows.
    ASSERT_EQ(0, ::truncate(folder.Path("page.bmp").c_str(), static_cast<off_t>(kept)));
    const auto cut = ReadBmp(image.file.substr(0, kept));
    EXPECT_TRUE(Draw(*cut).bgr == Draw(*picture).bgr);
    // Only whole rows count, so the 10 bytes of the next one are not mentioned, and the height is
    // given without its sign for top-down files too.
    EXPECT_EQ("the pixel data ends after 300 of 1100 rows", picture->Warnings());
  }
}

TEST(BmpReaderTest, PipeIsReadWhole) {
  TempTree folder;
  const std::string path = folder.Path("pipe.bmp");
  // A pipe has no size to ask for and cannot be read at a chosen place, so its bytes have to be
  // taken in one pass from the start.
  ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
  const std::string bytes = Bmp({.width = 3, .height = 2}, kBottomRow + kTopRow);
  // Opening a pipe for writing blocks until someone opens it for reading, so the writer needs a
  // thread of its own.
  std::thread writer([&] { testing::WriteFile(path, bytes); });
  // The pipe gives its bytes once. A second LoadPicture on this path would wait for another
  // writer, so the outcome is kept and compared afterwards.
  const Outcome outcome = OutcomeOf([&] { return LoadPicture(path); });
  writer.join();
  EXPECT_TRUE(OutcomeOf([&] { return ReadBmp(bytes); }) == outcome) << outcome.error;
  // Checked against known pixels as well, since two readings that fail alike would pass the
  // comparison above.
  EXPECT_EQ(kThreeByTwo, outcome.bgr);
}

}  // namespace
}  // namespace orvandel
