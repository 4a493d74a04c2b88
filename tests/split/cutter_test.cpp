/*
 * Cuts pictures with Cutter and compares the outputs with a reference made another way. A test
 * puts a source into a TempTree, turns its regions into a table with TableOf, gives the list from
 * ReadRegions to a Cutter and calls SplitImageFile; the usual reference is Crop of the whole
 * picture. BMP outputs are taken apart by ParseOutputBmp, JPEG outputs are compared byte for byte
 * with an encoding of the crop, and TIFF and PNG outputs are read back through ImageMagick. The
 * TIFF, PNG and PDF tests run convert, tiffcp and img2pdf, which have to be installed.
 */
#include "split/cutter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "base/exceptions.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_to_jpeg.h"
#include "support/image_tools.h"
#include "support/jpeg_tools.h"
#include "support/jpeg_variants.h"
#include "support/little_endian.h"
#include "support/run_program.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using testing::TempTree;
using testing::WriteFile;

using jpeg_tools::BitmapOf;
using testing::ErrorMessage;
using testing::FilesIn;
using testing::LeField;

using jpeg_tools::Cjpeg;
using jpeg_tools::DetailedImage;
using jpeg_tools::Djpeg;
using jpeg_tools::JpegSample;
using jpeg_tools::JpegVariant;
using jpeg_tools::kJpegVariants;
using jpeg_tools::MakeSample;
using jpeg_tools::ParsePnm;
using jpeg_tools::Ppm;
using jpeg_tools::RandomWindow;
using jpeg_tools::RgbImage;

using Row = std::array<std::string, 4>;

// Takes cells as text, so a test can put in one that does not convert, such as "" or "abc". The
// row count includes the heading row: three regions need four rows, and rows[0] goes to table row
// 1. The label column is left empty.
RegionTable TableOf(const std::vector<Row>& rows) {
  RegionTable table;
  table.SetRowCount(static_cast<int>(rows.size()) + 1);
  for (std::size_t k = 1; k <= rows.size(); ++k) {
    for (int c = 0; c < 4; ++c) {
      table.SetCell(RegionTable::kX1Col + c, static_cast<int>(k), rows[k - 1][c]);
    }
  }
  return table;
}

// Writes the numbers in decimal and goes through the text form, so the regions reach the cutter by
// way of the same conversion as cells from a file.
RegionTable TableOf(const std::vector<Region>& regions) {
  std::vector<Row> rows;
  for (const Region& r : regions) {
    rows.push_back(
        {std::to_string(r.X1), std::to_string(r.Y1), std::to_string(r.X2), std::to_string(r.Y2)});
  }
  return TableOf(rows);
}

// The rectangle of `image` that `region` covers, white where it lies outside the image; empty
// for a region of zero or negative width or height.
RgbImage Crop(const RgbImage& image, const Region& region) {
  const int w = region.X2 - region.X1;
  const int h = region.Y2 - region.Y1;
  // The empty image has width 0, which the tests take as the sign that the output file must have
  // no bytes.
  if (w <= 0 || h <= 0) return {};
  RgbImage crop{w, h, {}};
  for (int y = region.Y1; y < region.Y2; ++y) {
    for (int x = region.X1; x < region.X2; ++x) {
      // Tested for every pixel, so an image of no size gives a crop that is white throughout.
      const bool inside = x >= 0 && x < image.width && y >= 0 && y < image.height;
      for (int c = 0; c < 3; ++c) {
        crop.rgb.push_back(
            inside ? image.rgb[3 * (static_cast<std::size_t>(y) * image.width + x) + c] : 255);
      }
    }
  }
  return crop;
}

// Checks an output BMP's fixed header fields (the resolution is free) and returns its pixels.
RgbImage ParseOutputBmp(std::string_view bytes) {
  // 54 bytes are the 14 of the file header and the 40 of the information header; with fewer, the
  // fields below could not be read.
  if (bytes.size() < 54) {
    ADD_FAILURE() << "BMP of " << bytes.size() << " bytes";
    return {};
  }
  const int w = static_cast<int>(LeField(bytes, 18, 4));
  const int h = static_cast<int>(LeField(bytes, 22, 4));
  // BMP rows are padded to a multiple of four bytes: 7 pixels take 21 bytes, and (21 + 3) / 4 * 4
  // gives 24.
  const std::size_t stride = (3 * static_cast<std::size_t>(w) + 3) / 4 * 4;
  EXPECT_EQ("BM", bytes.substr(0, 2));
  EXPECT_EQ(bytes.size(), LeField(bytes, 2, 4));
  EXPECT_EQ(0u, LeField(bytes, 6, 4));
  EXPECT_EQ(54u, LeField(bytes, 10, 4));
  EXPECT_EQ(40u, LeField(bytes, 14, 4));
  EXPECT_EQ(1u, LeField(bytes, 26, 2));
  EXPECT_EQ(24u, LeField(bytes, 28, 2));
  EXPECT_EQ(0u, LeField(bytes, 30, 4));
  EXPECT_EQ(stride * h, LeField(bytes, 34, 4));
  EXPECT_EQ(0u, LeField(bytes, 46, 4));
  EXPECT_EQ(0u, LeField(bytes, 50, 4));
  // The EXPECTs above report a mismatch but do not stop, so this check keeps the loops from
  // reading past the end of the bytes.
  if (bytes.size() != 54 + stride * h) return {};
  RgbImage image{w, h, {}};
  for (int y = 0; y < h; ++y) {
    // BMP holds the bottom row first. With five rows, y = 0 is found four strides after the
    // headers.
    const std::size_t row = 54 + static_cast<std::size_t>(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      // A BMP pixel is blue, green, red; counting down gives the red, green, blue order of
      // RgbImage.
      for (int c = 2; c >= 0; --c) {
        image.rgb.push_back(static_cast<std::uint8_t>(bytes[row + 3 * x + c]));
      }
    }
  }
  return image;
}

void ExpectSameImage(const RgbImage& expected, const RgbImage& actual) {
  EXPECT_EQ(expected.width, actual.width);
  EXPECT_EQ(expected.height, actual.height);
  // Comparing inside EXPECT_TRUE keeps the pixel values out of the failure text.
  EXPECT_TRUE(expected.rgb == actual.rgb);
}

// Pads to at least three digits and lets longer numbers grow: 7 gives "007" and 1000 gives "1000".
std::string Numbered(const std::string& base, int k, const char* suffix) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", k);
  return base + number + suffix;
}

// ---- Bitmap sources --------------------------------------------------------------------------

TEST(CutterTest, BitmapOutputsHoldTheRegionAndWhiteOutsideTheImage) {
  TempTree folder;
  const RgbImage source = DetailedImage(7, 5);
  // The mixed case of the extension is deliberate input: the file must still be taken as a bitmap,
  // and its outputs end in ".BMP".
  folder.File("page.Bmp", BitmapOf(source).BmpFile());
  std::filesystem::create_directory(folder.Path("out"));

  // Against the 7 × 5 source, {-2, -3, 9, 8} asks for 11 × 11 pixels: two white columns on the
  // left and on the right, and three white rows above and below the picture.
  const std::vector<Region> regions = {
      {0, 0, 7, 5},      // the whole image
      {0, 0, 1, 1},      // the top-left pixel
      {-2, -3, 9, 8},    // beyond every side
      {2, 1, 6, 4},      // inside
      {3, 1, 3, 4},      // zero width
      {5, 3, 10, 10},    // beyond the right and bottom edges
      {1, 2, 4, 2},      // zero height
      {4, 4, 2, 2},      // negative size
      {10, 10, 12, 12},  // wholly outside
      {-4, -4, -1, -1},  // wholly outside, above and left
  };
  Cutter(ReadRegions(TableOf(regions)))
      .SplitImageFile(folder.Path("page.Bmp"), folder.Path("out/"));

  std::set<std::string> expected_files;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const std::string name = Numbered("page", static_cast<int>(i) + 1, ".BMP");
    SCOPED_TRACE(name);
    expected_files.insert(name);
    const RgbImage expected = Crop(source, regions[i]);
    const std::string bytes = ReadText(folder.Path("out/" + name));
    // A region without area still gets its file, with no bytes in it, so the numbers of the
    // regions after it do not shift.
    if (expected.width == 0) {
      EXPECT_EQ("", bytes);
    } else {
      ExpectSameImage(expected, ParseOutputBmp(bytes));
    }
  }
  // Comparing the whole set of names also finds files that should not have been written.
  EXPECT_EQ(expected_files, FilesIn(folder.Path("out")));
}

TEST(CutterTest, ZeroByteBitmapGivesWhiteOutputs) {
  TempTree folder;
  // A bitmap file of no bytes counts as a picture without pixels and not as a failure. For JPEG it
  // is an error, as the failure cases below show.
  folder.File("blank.bmp", "");
  const std::vector<Region> regions = {{0, 0, 3, 2}, {-1, -1, 1, 1}};
  Cutter(ReadRegions(TableOf(regions))).SplitImageFile(folder.Path("blank.bmp"), folder.Path(""));
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const std::string name = Numbered("blank", static_cast<int>(i) + 1, ".BMP");
    ExpectSameImage(Crop(RgbImage{}, regions[i]), ParseOutputBmp(ReadText(folder.Path(name))));
  }
}

// ---- One cutter, many images -------------------------------------------------------------

// A cutter keeps its bitmaps, encoders and buffers from one image to the next: whatever came
// before, an image's outputs are those of a cutter that cuts it alone.
TEST(CutterTest, OneCutterCutsImagesInTurnAsFreshCuttersDo) {
  // The order of the images matters. Sizes shrink, vanish and grow again, bitmaps and JPEGs
  // alternate, and a broken file comes in between, so anything left over from one image would show
  // in the next one's outputs.
  TempTree tree;
  tree.Image("in/big.bmp", 1, 30, 20);
  tree.Image("in/small.bmp", 2, 7, 5);
  tree.File("in/empty.bmp", "");
  tree.Image("in/tall.bmp", 3, 9, 40);
  tree.Image("in/colour.jpg", 4, 30, 20);
  tree.File("in/broken.bmp", "BMxx");
  tree.Image("in/other.bmp", 5, 30, 20);
  tree.Image("in/small.jpg", 6, 7, 5);
  tree.Image("in/last.jpg", 7, 30, 20);
  tree.Folder("one");
  tree.Folder("fresh");
  const RegionTable table = TableOf(std::vector<Region>{
      {0, 0, 30, 20},    // the whole of the large images
      {5, 3, 12, 9},     // inside them
      {-3, -2, 8, 6},    // beyond the top and left edges
      {20, 10, 40, 30},  // beyond the bottom and right edges
      {2, 2, 2, 5},      // zero width
      {50, 50, 60, 60},  // outside every image
  });

  // Lives through the whole loop, while the reference side builds a new Cutter for each image.
  Cutter one(ReadRegions(table));
  for (const char* name : {"big.bmp", "small.bmp", "empty.bmp", "tall.bmp", "colour.jpg",
                           "broken.bmp", "other.bmp", "small.jpg", "last.jpg"}) {
    SCOPED_TRACE(name);
    const std::string source = tree.Path(std::string("in/") + name);
    // Compares the failures too: broken.bmp must give the same message from both cutters, and the
    // other images the same lack of one.
    EXPECT_EQ(ErrorMessage(
                  [&] { Cutter(ReadRegions(table)).SplitImageFile(source, tree.Path("fresh/")); }),
              ErrorMessage([&] { one.SplitImageFile(source, tree.Path("one/")); }));
  }
  const auto expected = tree.Contents("fresh");
  // Eight images with six regions each; broken.bmp leaves no files. Without this count two empty
  // folders would pass as equal.
  EXPECT_EQ(48u, expected.size());
  EXPECT_TRUE(expected == tree.Contents("one"));
}

// ---- JPEG sources: the outputs are cjpeg -quality 90 of the crop of djpeg's full decode ------

TEST(CutterTest, JpegOutputsEncodeTheCropOfTheFullDecode) {
  // base_name is what the output names begin with. The last four characters of the file name are
  // dropped, so "page.jpg" gives "page" but "scan.jpeg" gives "scan." and its first output is
  // "scan.001.JPG". djpeg_options apply to the reference decode alone.
  struct Source {
    const char* name;
    std::string file_name;
    std::string base_name;
    std::string cjpeg_options;
    bool truncated;
    std::string djpeg_options;
  };
  const Source sources[] = {
      {"colour 4:2:0", "page.jpg", "page", "-quality 75", false, ""},
      {"progressive", "scan.jpeg", "scan.", "-progressive", false, ""},
      {"truncated", "cut.JPG", "cut", "-quality 85", true, ""},
      {"grayscale", "gray.jpg", "gray", "-grayscale", false, "-colors 236"},
  };
  // The second table needs only the top rows, so decoding stops early.
  const std::vector<Region> tables[] = {
      {{0, 0, 61, 45},
       {0, 0, 1, 1},
       {-3, -2, 10, 9},
       {50, 30, 70, 50},
       {20, 10, 37, 29},
       {5, 5, 5, 9},
       {-5, 40, 3, 47}},
      {{0, 0, 61, 3}, {10, 1, 20, 8}},
  };
  const RgbImage picture = DetailedImage(61, 45);
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    TempTree folder;
    std::string bytes = Cjpeg(source.cjpeg_options, Ppm(picture));
    // Keeps three fifths of the bytes, so the picture data breaks off. The reference decodes the
    // same shortened bytes, and the cutter has to fill the missing part just as djpeg does.
    if (source.truncated) bytes.resize(bytes.size() * 3 / 5);
    folder.File(source.file_name, bytes);
    const RgbImage full = ParsePnm(Djpeg(source.djpeg_options, bytes));

    // Both tables write to the same names, so the outputs are compared before the next table
    // replaces them.
    for (const std::vector<Region>& regions : tables) {
      Cutter(ReadRegions(TableOf(regions)))
          .SplitImageFile(folder.Path(source.file_name), folder.Path(""));
      for (std::size_t i = 0; i < regions.size(); ++i) {
        const std::string name = Numbered(source.base_name, static_cast<int>(i) + 1, ".JPG");
        SCOPED_TRACE(name);
        const RgbImage crop = Crop(full, regions[i]);
        // A crop without area has nothing to encode; its file is expected to be empty.
        const std::string expected = crop.width == 0 ? "" : Cjpeg("-quality 90", Ppm(crop));
        // Checked apart from the content, because for a region without area the expected content
        // is empty as well.
        ASSERT_TRUE(std::filesystem::exists(folder.Path(name)));
        const std::string actual = ReadText(folder.Path(name));
        // Gives the two sizes in the failure text, which the comparison of the bytes does not.
        EXPECT_EQ(expected.size(), actual.size());
        EXPECT_TRUE(expected == actual);
      }
    }
  }
}

// JPEG outputs are encoded while the rows are decoded, so the white rows above the image come
// before the first decoded row and those below after the last, around 16-row bands.
TEST(CutterTest, JpegOutputsHoldWhiteRowsAboveAndBelowTheImage) {
  // The picture has 45 rows. The first region is 80 rows high: 20 white, 45 from the picture, 15
  // white. Its first picture row is thus the fifth row of the second 16-row band, so one band has
  // to be put together from white and decoded rows.
  const std::vector<Region> regions = {
      {-4, -20, 65, 60},  // beyond every side, taller than the image
      {3, -17, 40, 9},    // above, ending inside
      {20, 30, 50, 63},   // starting inside, below
      {61, 0, 70, 45},    // right of the image, beside every row
      {10, -9, 20, 0},    // wholly above
      {0, 45, 5, 50},     // wholly below
      {5, 16, 37, 32},    // one band inside, between the others
  };
  const RgbImage picture = DetailedImage(61, 45);
  // Runs the same regions over a colour and a grayscale source; the reference for the grayscale
  // one needs its own djpeg option, as in the test above.
  for (const char* options : {"-quality 75", "-grayscale"}) {
    SCOPED_TRACE(options);
    TempTree folder;
    const std::string bytes = Cjpeg(options, Ppm(picture));
    folder.File("page.jpg", bytes);
    const RgbImage full =
        ParsePnm(Djpeg(std::string(options) == "-grayscale" ? "-colors 236" : "", bytes));

    Cutter(ReadRegions(TableOf(regions))).SplitImageFile(folder.Path("page.jpg"), folder.Path(""));
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const std::string name = Numbered("page", static_cast<int>(i) + 1, ".JPG");
      SCOPED_TRACE(name);
      EXPECT_TRUE(Cjpeg("-quality 90", Ppm(Crop(full, regions[i]))) == ReadText(folder.Path(name)));
    }
  }
}

// A region libjpeg cannot encode fails when its file is written, as a whole bitmap's encoding
// would: the files before it are written, and none under its own name.
TEST(CutterTest, JpegEncodingFailureEndsTheCallAtItsRegion) {
  TempTree folder;
  const std::string bytes = Cjpeg("", Ppm(DetailedImage(30, 20)));
  folder.File("page.jpg", bytes);
  std::filesystem::create_directory(folder.Path("out"));
  // The second region is one pixel wider than libjpeg allows but a single row high, so it fails by
  // its width and not for want of memory. The third is valid and must still not be written, since
  // the call ends at the second.
  const std::vector<Region> regions = {
      {0, 0, 9, 7}, {0, 5, JPEG_MAX_DIMENSION + 1, 6}, {2, 2, 9, 9}};

  // The number in the message is libjpeg's own error code, taken from jerror.h so that the test
  // follows the library it is built with.
  EXPECT_EQ("JPEG error #" + std::to_string(JERR_IMAGE_TOO_BIG), ErrorMessage([&] {
              Cutter(ReadRegions(TableOf(regions)))
                  .SplitImageFile(folder.Path("page.jpg"), folder.Path("out/"));
            }));
  // The failed region leaves no file under its name.
  EXPECT_EQ((std::set<std::string>{"page001.JPG"}), FilesIn(folder.Path("out")));
  const RgbImage full = ParsePnm(Djpeg("", bytes));
  EXPECT_TRUE(Cjpeg("-quality 90", Ppm(Crop(full, regions[0]))) ==
              ReadText(folder.Path("out/page001.JPG")));
}

TEST(CutterTest, ThousandRegionsNumberTheLastWithFourDigits) {
  TempTree folder;
  const std::string bytes = Cjpeg("", Ppm(DetailedImage(40, 25)));
  folder.File("page.jpg", bytes);
  std::filesystem::create_directory(folder.Path("out"));
  std::vector<Region> regions;
  // One region for each pixel of the 40 × 25 picture, row by row: i = 999 gives column 39 and row
  // 24, the bottom right pixel.
  for (int i = 0; i < 1000; ++i) regions.push_back({i % 40, i / 40, i % 40 + 1, i / 40 + 1});

  Cutter(ReadRegions(TableOf(regions)))
      .SplitImageFile(folder.Path("page.jpg"), folder.Path("out/"));

  std::set<std::string> expected_files;
  for (int k = 1; k <= 1000; ++k) expected_files.insert(Numbered("page", k, ".JPG"));
  EXPECT_EQ(expected_files, FilesIn(folder.Path("out")));
  const RgbImage full = ParsePnm(Djpeg("", bytes));
  // Compares the content of the last output, which shows that number 1000 still goes with region
  // 1000.
  EXPECT_TRUE(Cjpeg("-quality 90", Ppm(Crop(full, regions[999]))) ==
              ReadText(folder.Path("out/page1000.JPG")));
}

TEST(CutterTest, ReplacesLongerExistingOutputs) {
  for (const char* source_name : {"page.bmp", "page.jpg"}) {
    SCOPED_TRACE(source_name);
    TempTree folder;
    const bool bitmap = std::string(source_name) == "page.bmp";
    const RgbImage picture = DetailedImage(20, 20);
    folder.File(source_name,
                bitmap ? std::string(BitmapOf(picture).BmpFile()) : Cjpeg("", Ppm(picture)));
    const std::string output = bitmap ? "page001.BMP" : "page001.JPG";
    std::filesystem::create_directory(folder.Path("fresh"));
    std::filesystem::create_directory(folder.Path("old"));
    // Much longer than the output that replaces it; if the old file were written over without
    // being shortened, its tail would remain and the comparison below would fail.
    folder.File("old/" + output, std::string(100000, 'z'));

    const RegionTable table = TableOf(std::vector<Region>{{2, 2, 9, 7}});
    Cutter(ReadRegions(table)).SplitImageFile(folder.Path(source_name), folder.Path("fresh/"));
    Cutter(ReadRegions(table)).SplitImageFile(folder.Path(source_name), folder.Path("old/"));
    const std::string fresh = ReadText(folder.Path("fresh/" + output));
    // Rules out that the two outputs are equal because both are empty.
    EXPECT_LT(0u, fresh.size());
    EXPECT_TRUE(fresh == ReadText(folder.Path("old/" + output)));
  }
}

// ---- Failures --------------------------------------------------------------------------------

TEST(CutterTest, FailuresGiveTheirTextAfterTheFilesBefore) {
  const std::string bmp(BitmapOf(DetailedImage(4, 3)).BmpFile());
  const Row small = {"0", "0", "2", "2"};
  // Each case names the message that ends the call and the files that must be in the output folder
  // afterwards, so it fixes both the failure and the point where it happens.
  struct FailureCase {
    const char* name;
    std::string source_name;
    // An empty string makes a file of no bytes, which is a different case from no file at all.
    std::optional<std::string> source_bytes;  // none: the source does not exist
    std::vector<Row> rows;
    std::string read_only_output;  // an existing output without write bits
    bool output_folder_exists;
    std::string message;  // "@" stands for the test's folder and "/"
    std::set<std::string> files;
  };
  // The cases pin down the order of the work. The extension is judged by name, so BMP bytes in
  // "page.gif" are refused. A bad cell in region 1 is reported before a missing source is noticed,
  // while one in region 3 lets the first two files be written. A region of 100000 × 100000 pixels
  // would need 30,000,000,000 bytes, and one from -2147483648 to 2147483647 has a width beyond
  // 32-bit signed numbers; both end as "Out of system resources".
  const FailureCase cases[] = {
      {"unknown extension",
       "page.gif",
       bmp,
       {small},
       "",
       true,
       "Unknown picture file extension (.gif)",
       {}},
      {"missing source",
       "missing.jpg",
       std::nullopt,
       {small},
       "",
       true,
       "Cannot open file @missing.jpg",
       {}},
      {"zero-byte JPEG",
       "empty.jpg",
       "",
       {small},
       "",
       true,
       "JPEG error #" + std::to_string(JERR_INPUT_EMPTY),
       {}},
      {"not a bitmap",
       "page.bmp",
       std::string(64, 'x'),
       {small},
       "",
       true,
       "Bitmap image is not valid",
       {}},
      {"output folder missing",
       "page.bmp",
       bmp,
       {small},
       "",
       false,
       "Cannot create file @out/page001.BMP",
       {}},
      {"read-only output",
       "page.bmp",
       bmp,
       {small, small, small},
       "page002.BMP",
       true,
       "Cannot create file @out/page002.BMP",
       {"page001.BMP", "page002.BMP"}},
      {"empty cell in region 3",
       "page.bmp",
       bmp,
       {small, small, {"0", "0", "", "2"}, small},
       "",
       true,
       "'' is not a valid integer value",
       {"page001.BMP", "page002.BMP"}},
      {"regions are read before the source is opened",
       "missing.jpg",
       std::nullopt,
       {{"abc", "0", "2", "2"}},
       "",
       true,
       "'abc' is not a valid integer value",
       {}},
      {"no regions: the source is not opened",
       "missing.jpg",
       std::nullopt,
       {},
       "",
       true,
       "(no error)",
       {}},
      {"region too large to hold",
       "page.bmp",
       bmp,
       {small, small, {"0", "0", "100000", "100000"}, small},
       "",
       true,
       "Out of system resources",
       {"page001.BMP", "page002.BMP"}},
      {"region wider than any bitmap",
       "page.bmp",
       bmp,
       {{"-2147483648", "0", "2147483647", "1"}},
       "",
       true,
       "Out of system resources",
       {}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree folder;
    const std::string root = folder.Path("");
    if (c.source_bytes) folder.File(c.source_name, *c.source_bytes);
    if (c.output_folder_exists) std::filesystem::create_directory(folder.Path("out"));
    // The file has to exist before its write bits are taken away. It stays in place when the
    // cutter fails on it, which is why page002.BMP is among the expected files and page003.BMP is
    // not.
    if (!c.read_only_output.empty()) {
      folder.File("out/" + c.read_only_output, "old");
      ::chmod(folder.Path("out/" + c.read_only_output).c_str(), 0444);
    }
    std::string expected = c.message;
    // The folder's path differs from run to run, so it is put in here. One replacement is enough,
    // as no message holds more than one "@".
    if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, root);

    const RegionTable table = TableOf(c.rows);
    EXPECT_EQ(expected, ErrorMessage([&] {
                Cutter(ReadRegions(table))
                    .SplitImageFile(folder.Path(c.source_name), folder.Path("out/"));
              }));
    // In the case without an output folder this relies on FilesIn giving an empty set for a folder
    // that does not exist.
    EXPECT_EQ(c.files, FilesIn(folder.Path("out")));
  }
}

// ---- Every kind of JPEG source: outputs equal the encoding of the full decode's crop ---------

TEST(JpegWindowTest, CutterOutputsEqualTheFullDecodesCrops) {
  constexpr int kWidth = 97;
  constexpr int kHeight = 83;
  constexpr int kSets = 50;
  TempTree folder;
  std::vector<RgbImage> full_decodes;
  // Makes and decodes every kind of source once, before the sets of regions. full_decodes keeps
  // the order of kJpegVariants, so index k below means the same kind in both.
  for (const JpegVariant& kind : kJpegVariants) {
    JpegSample sample = MakeSample(kind, kWidth, kHeight);
    folder.File(std::string(kind.name) + ".jpg", sample.jpeg);
    full_decodes.push_back(std::move(sample.full));
  }
  // A fixed seed, so a failing region turns up again on the next run.
  std::mt19937 rng(7);
  for (int s = 0; s < kSets; ++s) {
    std::vector<Region> regions(std::uniform_int_distribution(1, 6)(rng));
    for (Region& region : regions) {
      const PictureWindow w = RandomWindow(rng, kWidth, kHeight);
      // The window gives columns and rows as begin and end; a region wants X1, Y1, X2, Y2, with
      // the end column and end row outside the cut.
      region = {w.col_begin, w.row_begin, w.col_end, w.row_end};
    }
    // One cutter for every file, as a worker uses it.
    const RegionTable table = TableOf(regions);
    Cutter cutter(ReadRegions(table));
    for (std::size_t k = 0; k < std::size(kJpegVariants); ++k) {
      const std::string base_name = kJpegVariants[k].name;
      // Each set writes over the outputs of the set before, so they are compared right after the
      // cut.
      cutter.SplitImageFile(folder.Path(base_name + ".jpg"), folder.Path(""));
      for (std::size_t i = 0; i < regions.size(); ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%03zu", i + 1);
        const std::string name = base_name + number + ".JPG";
        const Region& r = regions[i];
        // The reference goes through EncodeJpeg on the crop of the full decode and not through
        // cjpeg. A difference therefore points to how the cutter decodes its windows or feeds its
        // encoder.
        const std::string expected = EncodeJpeg(BitmapOf(Crop(full_decodes[k], r)));
        EXPECT_TRUE(expected == ReadText(folder.Path(name)))
            << name << " of region " << r.X1 << "," << r.Y1 << "," << r.X2 << "," << r.Y2;
      }
    }
  }
}

// ---- TIFF and PNG sources --------------------------------------------------------------------

// Page `page` of `path` as ImageMagick reads it, laid over white.
RgbImage OutsidePage(const std::string& path, int page) {
  // ImageMagick counts pages from 0 in the brackets, while output names count them from 1, so
  // callers pass the page less one. The brackets are quoted with the path because the shell gives
  // them a meaning of its own. Eight bits a channel make a 16-bit source comparable with its cuts.
  return ParsePnm(RunTool("convert " + ShellQuote(path + "[" + std::to_string(page) + "]") +
                          " -background white -alpha remove -alpha off -depth 8 ppm:-"));
}

// Each page of a multi-page TIFF is cut as an image of its own under its page's names; a
// bilevel page's cuts stay bilevel (Group 4), a colour page's are lossless TIFF.
TEST(CutterTest, MultiPageTiffCutsEveryPageUnderItsNames) {
  const TempTree tree;
  WriteFile(tree.Path("a.ppm"), Ppm(DetailedImage(60, 45)));
  WriteFile(tree.Path("b.ppm"), Ppm(DetailedImage(50, 70)));
  RunTool("convert " + ShellQuote(tree.Path("a.ppm")) +
          " -threshold 50% -monochrome -compress group4 " + ShellQuote(tree.Path("a.tif")));
  RunTool("convert " + ShellQuote(tree.Path("b.ppm")) + " -compress lzw " +
          ShellQuote(tree.Path("b.tif")));
  const std::string source = tree.Path("in/scan.tif");
  tree.Folder("in");
  tree.Folder("out");
  // tiffcp joins the files in the order given: page 1 is the bilevel picture of 60 × 45, page 2
  // the colour one of 50 × 70.
  RunTool("tiffcp " + ShellQuote(tree.Path("a.tif")) + " " + ShellQuote(tree.Path("b.tif")) + " " +
          ShellQuote(source));
  // The second region runs over the left edge and the bottom of both pages, so white has to be
  // added in a bilevel cut as well as in a colour one.
  const std::vector<Region> regions = {{5, 5, 30, 20}, {-3, 10, 15, 80}};
  const RegionTable table = TableOf(regions);
  Cutter(ReadRegions(table)).SplitImageFile(source, tree.Path("out/"));
  // With more than one page the names carry the page in four digits and the region in three, both
  // counted from 1.
  EXPECT_EQ(FilesIn(tree.Path("out")),
            (std::set<std::string>{"scan.p0001.001.pg.TIF", "scan.p0001.002.pg.TIF",
                                   "scan.p0002.001.pg.TIF", "scan.p0002.002.pg.TIF"}));
  for (int page = 1; page <= 2; ++page) {
    const RgbImage whole = OutsidePage(source, page - 1);
    for (int k = 1; k <= 2; ++k) {
      SCOPED_TRACE("page " + std::to_string(page) + " region " + std::to_string(k));
      const std::string output =
          tree.Path("out/scan.p000" + std::to_string(page) + ".00" + std::to_string(k) + ".pg.TIF");
      const std::string info = image_tools::Tiffinfo(output);
      // Group 4 is carried over from the source page. The LZW of page 2 is not: its cuts come out
      // as Deflate, which is lossless too, so the pixels can still be compared exactly.
      EXPECT_NE(info.find(page == 1 ? "CCITT Group 4" : "AdobeDeflate"), std::string::npos) << info;
      ExpectSameImage(Crop(whole, regions[k - 1]), OutsidePage(output, 0));
    }
  }
  // One page cut in memory gives that page's files; a page the file lacks is refused.
  Cutter memory(ReadRegions(table));
  // Pages count from 1 here, and the result holds one string for each region in table order, equal
  // byte for byte to the files written before.
  EXPECT_EQ(memory.CutToMemory(source, 2),
            (std::vector<std::string>{ReadText(tree.Path("out/scan.p0002.001.pg.TIF")),
                                      ReadText(tree.Path("out/scan.p0002.002.pg.TIF"))}));
  EXPECT_EQ(ErrorMessage([&] { memory.CutToMemory(source, 3); }),
            "There is no page 3 in " + source);
}

// A file of one page keeps the names of today's sources; a PNG's cuts are PNG files, and an
// explicit format is written from any source.
TEST(CutterTest, OnePageTiffAndPngSources) {
  const TempTree tree;
  WriteFile(tree.Path("a.ppm"), Ppm(DetailedImage(60, 45)));
  // Gives a PNG with a palette, so the cutter has to look up colours and not just copy samples.
  RunTool("convert " + ShellQuote(tree.Path("a.ppm")) + " -colors 20 -type palette " + ShellQuote(tree.Path("p.png")));
  RunTool("convert " + ShellQuote(tree.Path("a.ppm")) + " -compress jpeg " +
          ShellQuote(tree.Path("t.tif")));
  const std::vector<Region> regions = {{5, 5, 30, 20}};
  const RegionTable table = TableOf(regions);
  tree.Folder("out");
  Cutter(ReadRegions(table)).SplitImageFile(tree.Path("p.png"), tree.Path("out/"));
  Cutter(ReadRegions(table)).SplitImageFile(tree.Path("t.tif"), tree.Path("out/"));
  OutputOptions jpeg;
  // Asks for BMP whatever the source is. The same TIFF is then cut a second time, and t001.BMP
  // lands beside t001.TIF.
  jpeg.format = OutputKind::kBmp;
  Cutter(ReadRegions(table), jpeg).SplitImageFile(tree.Path("t.tif"), tree.Path("out/"));
  EXPECT_EQ(FilesIn(tree.Path("out")), (std::set<std::string>{"p001.PNG", "t001.TIF", "t001.BMP"}));
  ExpectSameImage(Crop(OutsidePage(tree.Path("p.png"), 0), regions[0]),
                  OutsidePage(tree.Path("out/p001.PNG"), 0));
  // Compares the two cuts with each other: the output format must not change the pixels. How the
  // JPEG data inside the TIFF is decoded is not checked against an outside reader here.
  ExpectSameImage(OutsidePage(tree.Path("out/t001.TIF"), 0),
                  OutsidePage(tree.Path("out/t001.BMP"), 0));
}

// Files as other tools write them: every cut holds the region as ImageMagick reads the source,
// white beyond its edges.
TEST(CutterTest, OutsideToolsFilesCutAsImageMagickReadsThem) {
  const struct {
    const char* name;
    const char* convert;  // options to convert from the picture
    const char* tiffcp;   // "" or options to tiffcp, recoding the file
    const char* suffix;
  } cases[] = {
      {"tiled.tif", "-compress none", "-c lzw -t -w 16 -l 16", ".TIF"},
      {"tiled-g4.tif", "-threshold 50% -monochrome -compress group4", "-c g4 -t -w 16 -l 16",
       ".TIF"},
      {"black.tif",
       "-threshold 50% -monochrome -define quantum:polarity=min-is-black -compress group4", "",
       ".TIF"},
      {"raw-black.tif",
       "-threshold 50% -monochrome -define quantum:polarity=min-is-black -compress none", "",
       ".TIF"},
      {"deep.png", "-depth 16", "", ".PNG"},
  };
  // The picture is 60 × 45. The first region crosses the edges of the 16 × 16 tiles. The third
  // starts at column 13, within a byte of a bilevel row, and ends one column beyond the right
  // edge.
  const std::vector<Region> regions = {{5, 5, 30, 20}, {-3, 10, 15, 80}, {13, 2, 61, 33}};
  const RegionTable table = TableOf(regions);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempTree tree;
    WriteFile(tree.Path("a.ppm"), Ppm(DetailedImage(60, 45)));
    const std::string source = tree.Path(c.name);
    // Cases with tiffcp options take two steps: convert writes made.tif, and tiffcp recodes it
    // into the tiled source. The others let convert write the source itself.
    const std::string made = *c.tiffcp ? tree.Path("made.tif") : source;
    RunTool("convert " + ShellQuote(tree.Path("a.ppm")) + " " + c.convert + " " + ShellQuote(made));
    if (*c.tiffcp) RunTool(std::string("tiffcp ") + c.tiffcp + " " + made + " " + ShellQuote(source));
    tree.Folder("out");
    Cutter(ReadRegions(table)).SplitImageFile(source, tree.Path("out/"));
    const RgbImage whole = OutsidePage(source, 0);
    // Everything before the first dot, as in "tiled-g4" for "tiled-g4.tif". These sources have one
    // page, so their outputs carry plain region numbers.
    const std::string base = std::string(c.name).substr(0, std::string(c.name).find('.'));
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE(k);
      ExpectSameImage(Crop(whole, regions[k - 1]),
                      OutsidePage(tree.Path("out/" + Numbered(base, k, c.suffix)), 0));
    }
  }
}

// A PDF as img2pdf writes a batch: a Group 4 page's cuts hold its region as ImageMagick reads
// the fax; a JPEG page's cuts are, byte for byte, those of the same JPEG as a file.
TEST(CutterTest, PdfOfFaxAndJpegPagesCutsEachPage) {
  const TempTree tree;
  WriteFile(tree.Path("a.ppm"), Ppm(DetailedImage(60, 45)));
  WriteFile(tree.Path("b.ppm"), Ppm(DetailedImage(50, 70)));
  RunTool("convert " + ShellQuote(tree.Path("a.ppm")) +
          " -threshold 50% -monochrome -compress group4 " + ShellQuote(tree.Path("fax.tif")));
  RunTool("convert " + ShellQuote(tree.Path("b.ppm")) + " -quality 90 " +
          ShellQuote(tree.Path("photo.jpg")));
  // The order of the arguments is the order of the pages: the fax becomes page 1 and the photo
  // page 2.
  RunTool("img2pdf " + ShellQuote(tree.Path("fax.tif")) + " " + ShellQuote(tree.Path("photo.jpg")) +
          " -o " + ShellQuote(tree.Path("scan.pdf")));
  const std::vector<Region> regions = {{5, 5, 30, 20}, {-3, 10, 15, 80}, {13, 2, 61, 33}};
  const RegionTable table = TableOf(regions);
  tree.Folder("out");
  Cutter(ReadRegions(table)).SplitImageFile(tree.Path("scan.pdf"), tree.Path("out/"));
  // Cuts the JPEG as a file of its own, which gives the reference for page 2 of the PDF.
  Cutter(ReadRegions(table)).SplitImageFile(tree.Path("photo.jpg"), tree.Path("out/"));
  // The reference for page 1 is the TIFF that went into the PDF, so no rendering of the PDF itself
  // is involved.
  const RgbImage fax = OutsidePage(tree.Path("fax.tif"), 0);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    // Gives "001" to "003", used both in the PDF's names and in those of the single JPEG.
    const std::string region = Numbered("", k, "");
    const std::string first = tree.Path("out/scan.p0001." + region + ".pg.TIF");
    // The fax page has to come out as Group 4 TIFF; equal pixels alone would not show that.
    EXPECT_NE(image_tools::Tiffinfo(first).find("CCITT Group 4"), std::string::npos);
    ExpectSameImage(Crop(fax, regions[k - 1]), OutsidePage(first, 0));
    // Compares bytes and not pixels, so the page's JPEG has to be decoded and encoded exactly as
    // the file on its own.
    EXPECT_EQ(ReadText(tree.Path("out/photo" + region + ".JPG")),
              ReadText(tree.Path("out/scan.p0002." + region + ".pg.JPG")));
  }
}

}  // namespace
}  // namespace orvandel
