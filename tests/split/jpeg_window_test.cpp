/*
 * Checks that decoding only a window of a JPEG gives the pixels of a full decode, with djpeg's
 * output as the reference. MakeSample pairs a file with that reference, and WindowChecker receives
 * the rows of DrawWindow and counts deviations from it. Random windows cover the decoder, a second
 * test reuses one decoder after failures, and the last one compares the files a Cutter writes with
 * encoded crops of the reference. The kinds in kKinds drive the first and last tests, so a new
 * entry is tested in both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "base/exceptions.h"
#include "imaging/bitmap.h"
#include "imaging/jpeg_writer.h"
#include "split/cutter.h"
#include "split/jpeg_decoder.h"
#include "split/jpeg_reader.h"
#include "support/jpeg_tools.h"

namespace orvandel {
namespace {

using jpeg_tools::Cjpeg;
using jpeg_tools::DetailedImage;
using jpeg_tools::Djpeg;
using jpeg_tools::ParsePnm;
using jpeg_tools::Ppm;
using jpeg_tools::RgbImage;
using jpeg_tools::TempFolder;

// Every kind of file the readers meet; truncated files end part-way through their data.
struct Kind {
  const char* name;
  const char* cjpeg_options;
  // Must make djpeg treat the colours as the reader does, or the reference differs for reasons
  // unrelated to windows.
  const char* djpeg_options;
  double kept = 1;  // the share of the file's bytes kept
};

constexpr const char* kDithered = "-colors 236 -onepass -dither fs";

// The entry at index 0 is also the good file of the test on failures, so it has to stay a complete
// file.
const Kind kKinds[] = {
    {"sampled_420", "-sample 2x2", ""},
    {"sampled_422", "-sample 2x1", ""},
    {"sampled_440", "-sample 1x2", ""},
    {"sampled_444", "-sample 1x1", ""},
    {"sampled_411", "-sample 4x1", ""},
    {"rgb_components", "-rgb", ""},
    {"progressive", "-progressive", ""},
    {"restart_markers", "-restart 1", ""},
    {"restart_every_block", "-sample 2x2 -restart 1b", ""},
    {"arithmetic", "-arithmetic", ""},
    {"grayscale", "-grayscale", kDithered},
    {"truncated", "-sample 2x2", "", 0.6},
    {"truncated_progressive", "-progressive", "", 0.6},
    {"truncated_progressive_early", "-progressive", "", 0.3},
    {"truncated_grayscale", "-grayscale", kDithered, 0.6},
};

struct Sample {
  std::string jpeg;
  RgbImage full;  // djpeg's decode of the whole file
};

Sample MakeSample(const Kind& kind, int width, int height) {
  Sample sample{Cjpeg(kind.cjpeg_options, Ppm(DetailedImage(width, height))), {}};
  // The file is cut before djpeg reads it, so the reference includes djpeg's own filling of the
  // missing part. The byte count is rounded down.
  if (kind.kept < 1) sample.jpeg.resize(static_cast<std::size_t>(sample.jpeg.size() * kind.kept));
  sample.full = ParsePnm(Djpeg(kind.djpeg_options, sample.jpeg));
  return sample;
}

std::string Describe(const PictureWindow& w) {
  std::ostringstream text;
  text << "rows " << w.row_begin << ".." << w.row_end << " columns " << w.col_begin << ".."
       << w.col_end;
  return text.str();
}

// A coordinate along a side of `size` pixels: anywhere, often on or beside a block edge, now
// and then beyond the image.
int RandomCoordinate(std::mt19937& rng, int size) {
  // Both ends are included.
  auto between = [&rng](int low, int high) { return std::uniform_int_distribution(low, high)(rng); };
  switch (between(0, 3)) {
    case 0:
      return between(-4, size + 4);
    case 1:
      // For a side of 97 this gives 8 × 0 … 8 × 13, each moved by -1, 0 or 1, so values from -1 to
      // 105.
      return 8 * between(0, size / 8 + 1) + between(-1, 1);
    case 2:
      // Within two pixels of either edge: 0 to 2 or, for a side of 97, 95 to 97.
      return between(0, 1) == 0 ? between(0, 2) : size - between(0, 2);
    default:
      return between(0, size);
  }
}

PictureWindow RandomWindow(std::mt19937& rng, int width, int height) {
  const int r1 = RandomCoordinate(rng, height), r2 = RandomCoordinate(rng, height);
  const int c1 = RandomCoordinate(rng, width), c2 = RandomCoordinate(rng, width);
  // Sorting the ends keeps begin ≤ end. Equal ends are possible and give an empty window, which is
  // tested as well.
  return {std::min(r1, r2), std::max(r1, r2), std::min(c1, c2), std::max(c1, c2)};
}

// Checks drawn rows against a full decode: each row of the window once, in order, none past
// its end, and the window's columns exact. Rows above the window are allowed.
class WindowChecker : public RowSink {
 public:
  // Keeps the part of the window inside the image: rows 82..88 and columns 96..97 of a 97 × 83
  // image become rows 82..83 and the same columns. The row range can end up reversed when the
  // window lies outside, which Verify counts as no rows. The checker only refers to the full
  // image, which must outlive it.
  WindowChecker(const RgbImage& full, const PictureWindow& window)
      : full_(full),
        row_begin_(std::max(window.row_begin, 0)),
        row_end_(std::min(window.row_end, full.height)),
        col_begin_(std::clamp(window.col_begin, 0, full.width)),
        col_end_(std::clamp(window.col_end, col_begin_, full.width)) {}

  void Row(int y, const std::uint8_t* bgr) override {
    // A row that repeats or goes back is misplaced, and so is one at or past the end. Rows above
    // the window pass as long as they ascend.
    if (y <= last_row_ || y >= row_end_) ++misplaced_rows_;
    last_row_ = y;
    if (y < row_begin_ || y >= row_end_) return;
    ++window_rows_;
    const std::uint8_t* rgb = &full_.rgb[3 * static_cast<std::size_t>(y) * full_.width];
    for (int x = col_begin_; x < col_end_; ++x) {
      if (bgr[3 * x] != rgb[3 * x + 2] || bgr[3 * x + 1] != rgb[3 * x + 1] ||
          bgr[3 * x + 2] != rgb[3 * x]) {
        ++wrong_pixels_;
      }
    }
  }

  void Verify(const std::string& what) const {
    EXPECT_EQ(0, misplaced_rows_) << what;
    // Together with the strictly ascending order, the right number of rows means that no row of
    // the window is missing or doubled.
    EXPECT_EQ(std::max(row_end_ - row_begin_, 0), window_rows_) << what;
    EXPECT_EQ(0, wrong_pixels_) << what;
  }

 private:
  const RgbImage& full_;
  // col_end_ is clamped with col_begin_ as its lower bound, and members are initialized in the
  // order declared here, so col_begin_ has to come first.
  const int row_begin_, row_end_, col_begin_, col_end_;
  // Lets row 0 pass as the first row.
  int last_row_ = -1;
  int misplaced_rows_ = 0;
  int window_rows_ = 0;
  int wrong_pixels_ = 0;
};

void ExpectWindow(Picture& picture, const Sample& sample, const PictureWindow& window) {
  WindowChecker checker(sample.full, window);
  picture.DrawWindow(window, checker);
  checker.Verify(Describe(window));
}

TEST(JpegWindowTest, RandomWindowsGiveTheFullDecodesPixels) {
  struct Size {
    int width, height, windows;
  };
  const Size sizes[] = {{97, 83, 200}, {300, 200, 25}};
  // One decoder for every file, as a worker uses it.
  JpegDecoder decoder;
  // One generator runs through all kinds and sizes, so adding a kind or changing a window count
  // changes the windows of the kinds after it.
  std::mt19937 rng(20240611);
  for (const Kind& kind : kKinds) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      const Sample sample = MakeSample(kind, size.width, size.height);
      const std::unique_ptr<Picture> picture = ReadJpeg(sample.jpeg, decoder);
      // Stops the test on a wrong size, since the windows below are laid out for the expected one.
      ASSERT_EQ(size.width, picture->Width());
      ASSERT_EQ(size.height, picture->Height());
      ExpectWindow(*picture, sample, {0, size.height, 0, size.width});
      // The bottom right pixel alone, asked for with five rows too many; the next window does the
      // same for the top left pixel with negative starts.
      ExpectWindow(*picture, sample, {size.height - 1, size.height + 5, size.width - 1, size.width});
      ExpectWindow(*picture, sample, {-3, 1, -3, 1});
      // Narrow windows everywhere along the top rows.
      for (int column = 0; column < size.width; ++column) {
        for (const int columns : {1, 2, 3}) {
          // The first row cycles through 0 to 39, so column 45 starts at row 5. The last columns
          // reach past the right edge: 96 + 3 = 99 in an image 97 wide.
          ExpectWindow(*picture, sample, {column % 40, column % 40 + 20, column, column + columns});
        }
      }
      for (int i = 0; i < size.windows; ++i) {
        ExpectWindow(*picture, sample, RandomWindow(rng, size.width, size.height));
      }
    }
  }
}

TEST(JpegWindowTest, DecoderServesTheNextFileAfterAFailure) {
  const Sample good = MakeSample(kKinds[0], 97, 83);
  jpeg_tools::TempFolder folder;
  jpeg_tools::WriteFile(folder / "in.ppm", Ppm(DetailedImage(40, 30)));
  const std::string cmyk =
      jpeg_tools::RunTool("convert " + (folder / "in.ppm") + " -colorspace CMYK jpg:-");

  // Unrelated to the program's own exceptions, so catching it shows that the sink's exception
  // leaves the decoder unchanged in type.
  struct SinkFailure {};
  class ThrowingSink : public RowSink {
   public:
    void Row(int y, const std::uint8_t*) override {
      // Row 20 lies inside the window of rows 10 to 60, so the exception interrupts a decode in
      // progress.
      if (y == 20) throw SinkFailure();
    }
  };

  JpegDecoder decoder;
  const PictureWindow window{10, 60, 20, 70};
  EXPECT_THROW(decoder.ReadHeader(""), EJPEG);
  EXPECT_THROW(decoder.ReadHeader(good.jpeg.substr(0, 100)), EJPEG);
  ExpectWindow(*ReadJpeg(good.jpeg, decoder), good, window);

  const std::unique_ptr<Picture> unconvertible = ReadJpeg(cmyk, decoder);
  ThrowingSink throwing;
  // The picture is 30 rows high, so a decode that got as far as row 20 would throw SinkFailure.
  // EJPEG shows that the conversion was refused before that.
  EXPECT_THROW(unconvertible->DrawWindow(window, throwing), EJPEG);
  ExpectWindow(*ReadJpeg(good.jpeg, decoder), good, window);

  const std::unique_ptr<Picture> picture = ReadJpeg(good.jpeg, decoder);
  EXPECT_THROW(picture->DrawWindow(window, throwing), SinkFailure);
  // The same picture is drawn again, without a new ReadJpeg, after its drawing was broken off.
  ExpectWindow(*picture, good, window);
}

// ---- Cutter: outputs equal the encoding of the full decode's crop -----------------------------

// The part of `full` that `region` covers, white outside the image.
Bitmap CropOf(const RgbImage& full, const Region& region) {
  // Only the overlap with the image is copied below; the white around it is what a new Bitmap
  // holds. With X1 = -2, column 0 of the image lands in column 2 of the crop.
  Bitmap crop(region.X2 - region.X1, region.Y2 - region.Y1);
  for (int y = std::max(region.Y1, 0); y < std::min(region.Y2, full.height); ++y) {
    for (int x = std::max(region.X1, 0); x < std::min(region.X2, full.width); ++x) {
      const std::uint8_t* rgb = &full.rgb[3 * (static_cast<std::size_t>(y) * full.width + x)];
      std::uint8_t* bgr = crop.Row(y - region.Y1) + 3 * static_cast<std::size_t>(x - region.X1);
      bgr[0] = rgb[2];
      bgr[1] = rgb[1];
      bgr[2] = rgb[0];
    }
  }
  return crop;
}

RegionTable TableOf(const std::vector<Region>& regions) {
  RegionTable table;
  // Row 0 is left unset: the regions start at row 1 and their coordinates at column 1, hence the
  // extra row and regions[k - 1].
  table.SetRowCount(static_cast<int>(regions.size()) + 1);
  for (std::size_t k = 1; k <= regions.size(); ++k) {
    const Region& r = regions[k - 1];
    const int row = static_cast<int>(k);
    table.SetCell(1, row, std::to_string(r.X1));
    table.SetCell(2, row, std::to_string(r.Y1));
    table.SetCell(3, row, std::to_string(r.X2));
    table.SetCell(4, row, std::to_string(r.Y2));
  }
  return table;
}

TEST(JpegWindowTest, CutterOutputsEqualTheFullDecodesCrops) {
  constexpr int kWidth = 97;
  constexpr int kHeight = 83;
  constexpr int kSets = 50;
  TempFolder folder;
  std::vector<RgbImage> full_decodes;
  for (const Kind& kind : kKinds) {
    Sample sample = MakeSample(kind, kWidth, kHeight);
    jpeg_tools::WriteFile(folder / (std::string(kind.name) + ".jpg"), sample.jpeg);
    // Added in the order of kKinds, because the comparison below finds the decode by the same
    // index k.
    full_decodes.push_back(std::move(sample.full));
  }
  std::mt19937 rng(7);
  for (int s = 0; s < kSets; ++s) {
    std::vector<Region> regions(std::uniform_int_distribution(1, 6)(rng));
    for (Region& region : regions) {
      const PictureWindow w = RandomWindow(rng, kWidth, kHeight);
      // A window lists its rows first and a region its columns, so the order changes here.
      region = {w.col_begin, w.row_begin, w.col_end, w.row_end};
    }
    // One cutter for every file, as a worker uses it.
    const RegionTable table = TableOf(regions);
    Cutter cutter(table);
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
      const std::string base_name = kKinds[k].name;
      // The sources end in .jpg, while the outputs carry a number and end in .JPG, so cutting does
      // not overwrite a source that later sets still need.
      cutter.SplitImageFile(folder / (base_name + ".jpg"), folder / "");
      for (std::size_t i = 0; i < regions.size(); ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%03zu", i + 1);
        const std::string name = base_name + number + ".JPG";
        const Region& r = regions[i];
        // Whole files are compared, so the cutter has to match this encoding byte for byte and not
        // merely in its decoded pixels.
        const std::string expected = EncodeJpeg(CropOf(full_decodes[k], r));
        EXPECT_TRUE(expected == jpeg_tools::ReadFile(folder / name))
            << name << " of region " << r.X1 << "," << r.Y1 << "," << r.X2 << "," << r.Y2;
      }
    }
  }
}

}  // namespace
}  // namespace orvandel
