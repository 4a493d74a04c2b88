#include "imaging/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "base/exceptions.h"
#include "imaging/bmp_reader.h"
#include "imaging/jpeg_reader.h"
#include "imaging/picture.h"
#include "imaging/picture_context.h"
#include "support/jpeg_tools.h"
#include "support/jpeg_variants.h"
#include "support/row_sinks.h"
#include "support/run_program.h"
#include "support/temp_tree.h"
#include "support/picture_bytes.h"

namespace orvandel {
namespace {

using jpeg_tools::DetailedImage;
using jpeg_tools::JpegSample;
using jpeg_tools::JpegVariant;
using jpeg_tools::kJpegVariants;
using jpeg_tools::MakeSample;
using jpeg_tools::Ppm;
using jpeg_tools::RandomWindow;
using jpeg_tools::RgbImage;
using testing::TempTree;

std::string Describe(const PictureWindow& w) {
  std::ostringstream text;
  text << "rows " << w.row_begin << ".." << w.row_end << " columns " << w.col_begin << ".."
       << w.col_end;
  return text.str();
}

// Checks drawn rows against a full decode: each row of the window once, in order, none past
// its end, and the window's columns exact. Rows above the window are allowed.
class WindowChecker : public RowSink {
 public:
  // Clips the window to the image, as tests pass windows that reach past it: {-3, 1, -3, 1}
  // becomes row 0 and column 0. col_end_ is clamped from col_begin_, so col_begin_ has to stay
  // declared before it; members are initialised in declaration order.
  WindowChecker(const RgbImage& full, const PictureWindow& window)
      : full_(full),
        row_begin_(std::max(window.row_begin, 0)),
        row_end_(std::min(window.row_end, full.height)),
        col_begin_(std::clamp(window.col_begin, 0, full.width)),
        col_end_(std::clamp(window.col_end, col_begin_, full.width)) {}

  void Row(int y, const std::uint8_t* bgr) override {
    // Starting last_row_ at -1 lets row 0 through, while a repeated or backward row is counted. A
    // skipped row is not noticed here; the row count in Verify finds it if it belongs to the
    // window.
    if (y <= last_row_ || y >= row_end_) ++misplaced_rows_;
    last_row_ = y;
    if (y < row_begin_ || y >= row_end_) return;
    ++window_rows_;
    // The cast comes before the width is multiplied in, so the offset is computed in std::size_t
    // and not in int.
    const std::uint8_t* rgb = &full_.rgb[3 * static_cast<std::size_t>(y) * full_.width];
    for (int x = col_begin_; x < col_end_; ++x) {
      // Drawn rows hold blue first and the reference holds red first, so byte 3x of one is
      // compared with byte 3x + 2 of the other.
      if (bgr[3 * x] != rgb[3 * x + 2] || bgr[3 * x + 1] != rgb[3 * x + 1] ||
          bgr[3 * x + 2] != rgb[3 * x]) {
        ++wrong_pixels_;
      }
    }
  }

  void Verify(const std::string& what) const {
    EXPECT_EQ(0, misplaced_rows_) << what;
    // A window wholly below the image leaves row_end_ under row_begin_; the maximum turns that
    // negative count into zero expected rows.
    EXPECT_EQ(std::max(row_end_ - row_begin_, 0), window_rows_) << what;
    EXPECT_EQ(0, wrong_pixels_) << what;
  }

 private:
  // Held by reference, so the sample has to outlive the checker.
  const RgbImage& full_;
  const int row_begin_, row_end_, col_begin_, col_end_;
  int last_row_ = -1;
  int misplaced_rows_ = 0;
  int window_rows_ = 0;
  int wrong_pixels_ = 0;
};

// Uses a new checker for each draw, because the counters are never reset. Verify has to come after
// DrawWindow: before it, no row has been counted.
void ExpectWindow(Picture& picture, const JpegSample& sample, const PictureWindow& window) {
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
  // The fixed seed starts the generator in the same state on every run, so a failure can be
  // repeated.
  std::mt19937 rng(20240611);
  for (const JpegVariant& kind : kJpegVariants) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      const JpegSample sample = MakeSample(kind, size.width, size.height);
      const std::unique_ptr<Picture> picture = ReadJpeg(sample.jpeg, decoder);
      ASSERT_EQ(size.width, picture->Width());
      ASSERT_EQ(size.height, picture->Height());
      ExpectWindow(*picture, sample, {0, size.height, 0, size.width});
      // The bottom right pixel, with the row end past the page. For 97x83 this asks for rows
      // 82..88 and column 96, of which the checker expects one row and one pixel.
      ExpectWindow(*picture, sample,
                   {size.height - 1, size.height + 5, size.width - 1, size.width});
      ExpectWindow(*picture, sample, {-3, 1, -3, 1});
      // Narrow windows everywhere along the top rows.
      for (int column = 0; column < size.width; ++column) {
        for (const int columns : {1, 2, 3}) {
          // The remainder moves the first row through 0 to 39 as the column advances. At the right
          // edge the window may pass the page: column 96 of 97 with three columns asks for 96..99,
          // and one column is compared.
          ExpectWindow(*picture, sample, {column % 40, column % 40 + 20, column, column + columns});
        }
      }
      for (int i = 0; i < size.windows; ++i) {
        ExpectWindow(*picture, sample, RandomWindow(rng, size.width, size.height));
      }
    }
  }
}

// A sink that needs only some bands of rows: each needed row comes once, in order, with the
// full decode's pixels; rows it does not need may come or not, and are counted.
class BandChecker : public RowSink {
 public:
  // Bands of rows begin … end − 1, top first, none overlapping.
  using Bands = std::vector<std::pair<int, int>>;
  BandChecker(const RgbImage& full, const Bands& bands) : full_(full), bands_(bands) {}

  int NextNeededRow(int y) const override {
    for (const auto& [begin, end] : bands_) {
      if (y < end) return std::max(y, begin);
    }
    return INT_MAX;
  }

  void Row(int y, const std::uint8_t* bgr) override {
    if (y <= last_row_) ++misplaced_rows_;
    last_row_ = y;
    if (NextNeededRow(y) != y) {
      ++unneeded_rows_;
      return;
    }
    ++needed_rows_;
    const std::uint8_t* rgb = &full_.rgb[3 * static_cast<std::size_t>(y) * full_.width];
    for (int x = 0; x < full_.width; ++x) {
      if (bgr[3 * x] != rgb[3 * x + 2] || bgr[3 * x + 1] != rgb[3 * x + 1] ||
          bgr[3 * x + 2] != rgb[3 * x]) {
        ++wrong_pixels_;
      }
    }
  }

  // Draws the bands' window of `picture` and checks what came; returns the number of rows
  // that came though not needed.
  int Verify(Picture& picture, const std::string& what) {
    picture.DrawWindow({bands_.front().first, bands_.back().second, 0, full_.width}, *this);
    int needed = 0;
    for (const auto& [begin, end] : bands_) needed += end - begin;
    EXPECT_EQ(0, misplaced_rows_) << what;
    EXPECT_EQ(needed, needed_rows_) << what;
    EXPECT_EQ(0, wrong_pixels_) << what;
    return unneeded_rows_;
  }

 private:
  const RgbImage& full_;
  const Bands& bands_;
  int last_row_ = -1;
  int misplaced_rows_ = 0, needed_rows_ = 0, unneeded_rows_ = 0, wrong_pixels_ = 0;
};

std::string Describe(const BandChecker::Bands& bands) {
  std::ostringstream text;
  text << "rows";
  for (const auto& [begin, end] : bands) text << " " << begin << ".." << end;
  return text.str();
}

// Rows that the sink does not need, between the bands it needs as above them, are skipped in
// colour files, and the needed rows are those of a full decode: bands that abut, that leave
// one row between them, that begin one row after a gap, on and beside the edges of 8- and
// 16-row blocks, near the bottom; and, after each first band, a second one of four rows at
// every start over two block rows. Grayscale files, whose error diffusion runs over every row,
// and files cut short, where a skip would fill in missing data otherwise, decode every row.
TEST(JpegWindowTest, RowsNoSinkNeedsAreSkippedAndTheRestAreAFullDecodes) {
  constexpr int kWidth = 97;
  constexpr int kHeight = 150;
  std::vector<BandChecker::Bands> cases = {
      {{10, 20}, {21, 40}},
      {{10, 30}, {30, 50}},
      {{0, 1}, {2, 3}, {4, 5}},
      {{0, 16}, {33, 48}},
      {{15, 17}, {47, 49}, {95, 96}},
      {{7, 9}, {40, 41}, {41, 42}, {120, 136}},
      {{0, 5}, {kHeight - 1, kHeight}},
      {{31, 32}, {64, 65}, {96, 97}, {128, 130}, {146, kHeight}},
  };
  for (int first_end = 1; first_end <= 17; first_end += 8) {
    for (int start = first_end + 1; start <= first_end + 33; ++start) {
      cases.push_back({{first_end - 1, first_end}, {start, start + 4}});
    }
  }
  std::mt19937 rng(35);
  for (int i = 0; i < 20; ++i) {
    BandChecker::Bands bands;
    for (int y = std::uniform_int_distribution(0, 20)(rng); y < kHeight;) {
      const int end = std::min(y + std::uniform_int_distribution(1, 20)(rng), kHeight);
      bands.emplace_back(y, end);
      y = end + std::uniform_int_distribution(0, 40)(rng);
    }
    cases.push_back(bands);
  }
  JpegDecoder decoder;
  for (const JpegVariant& kind : kJpegVariants) {
    SCOPED_TRACE(kind.name);
    const JpegSample sample = MakeSample(kind, kWidth, kHeight);
    const bool every_row =
        kind.kept < 1 || std::string(kind.djpeg_options) == jpeg_tools::kDithered;
    const std::unique_ptr<Picture> picture = ReadJpeg(sample.jpeg, decoder);
    for (const BandChecker::Bands& bands : cases) {
      BandChecker checker(sample.full, bands);
      const int unneeded = checker.Verify(*picture, Describe(bands));
      if (!every_row) {
        EXPECT_EQ(0, unneeded) << Describe(bands);
      }
    }
  }
}

// A whole file damaged between the bands: the skip that meets the damage is undone, so the
// rows below it and the warnings are those of a full decode.
TEST(JpegWindowTest, DamageInSkippedRowsDecodesAsAFullDecode) {
  JpegSample sample{jpeg_tools::Cjpeg("-sample 2x2 -restart 1", Ppm(DetailedImage(97, 160))), {}};
  // The sixth restart marker, in the rows between the bands, is made another.
  std::size_t at = 0;
  for (int markers = 0; markers < 6 && ++at + 1 < sample.jpeg.size();) {
    const auto next = static_cast<unsigned char>(sample.jpeg[at + 1]);
    if (sample.jpeg[at] == '\xFF' && next >= JPEG_RST0 && next <= JPEG_RST0 + 7) ++markers;
  }
  ASSERT_LT(at + 1, sample.jpeg.size());
  sample.jpeg[at + 1] = static_cast<char>(static_cast<unsigned char>(sample.jpeg[at + 1]) ^ 2);
  sample.full = jpeg_tools::ParsePnm(jpeg_tools::Djpeg("", sample.jpeg));
  JpegDecoder decoder;
  const std::unique_ptr<Picture> picture = ReadJpeg(sample.jpeg, decoder);
  testing::Draw(*picture);
  const std::string full_warnings = picture->Warnings();
  ASSERT_NE("", full_warnings);
  const BandChecker::Bands bands = {{0, 10}, {150, 160}};
  BandChecker checker(sample.full, bands);
  checker.Verify(*picture, Describe(bands));
  EXPECT_EQ(full_warnings, picture->Warnings());
}

// A file on disk is read a chunk at a time: files of many chunks, whole and cut short, give
// the pixels and the warnings of the same bytes in memory, drawn whole and from low on the
// page (where rows above are skipped).
TEST(JpegWindowTest, AFileReadInChunksDrawsAsItsBytesInMemory) {
  PictureContext context;
  TempTree folder;
  for (const JpegVariant& kind : kJpegVariants) {
    SCOPED_TRACE(kind.name);
    const JpegSample sample = MakeSample(kind, 1200, 1000);
    // The test needs a file that spans many chunks, so these kinds must exceed 1 << 17 = 131072
    // bytes; kinds with another value of kept are exempt.
    if (kind.kept == 1) {
      ASSERT_GT(sample.jpeg.size(), std::size_t{1} << 17);
    }
    folder.File("page.jpg", sample.jpeg);
    const std::unique_ptr<Picture> in_memory = ReadJpeg(sample.jpeg);
    const std::unique_ptr<Picture> on_disk =
        LoadPicture(folder.Path("page.jpg"), context);
    for (const PictureWindow window : {PictureWindow{0, 1000, 0, 1200}, {850, 1000, 100, 300}}) {
      ExpectWindow(*on_disk, sample, window);
      // Each picture is asked for its warnings after drawing the same window, so both texts cover
      // the same work.
      const std::string warnings = on_disk->Warnings();
      ExpectWindow(*in_memory, sample, window);
      EXPECT_EQ(in_memory->Warnings(), warnings);
    }
  }
}

TEST(JpegWindowTest, DecoderServesTheNextFileAfterAFailure) {
  const JpegSample good = MakeSample(kJpegVariants[0], 97, 83);
  TempTree folder;
  folder.File("in.ppm", Ppm(DetailedImage(40, 30)));
  // libjpeg reads the header of a CMYK file but has no conversion from it to RGB, so this file
  // loads and then fails when drawn.
  const std::string cmyk =
      RunTool("convert " + (folder.Path("in.ppm")) + " -colorspace CMYK jpg:-");

  struct SinkFailure {};
  class ThrowingSink : public RowSink {
   public:
    void Row(int y, const std::uint8_t*) override {
      // Row 20 lies inside the window 10..60 used below, so the exception leaves the decode
      // unfinished.
      if (y == 20) throw SinkFailure();
    }
  };

  JpegDecoder decoder;
  const PictureWindow window{10, 60, 20, 70};
  // Each kind of failure in this test is followed by a good draw through the same decoder: first
  // headers that cannot be read, then a refused colour conversion, then an exception from the
  // sink.
  EXPECT_THROW(decoder.ReadHeader(""), EJPEG);
  EXPECT_THROW(decoder.ReadHeader(good.jpeg.substr(0, 100)), EJPEG);
  ExpectWindow(*ReadJpeg(good.jpeg, decoder), good, window);

  const std::unique_ptr<Picture> unconvertible = ReadJpeg(cmyk, decoder);
  ThrowingSink throwing;
  EXPECT_THROW(unconvertible->DrawWindow(window, throwing), EJPEG);
  ExpectWindow(*ReadJpeg(good.jpeg, decoder), good, window);

  const std::unique_ptr<Picture> picture = ReadJpeg(good.jpeg, decoder);
  // SinkFailure derives from nothing, so this also shows that the sink's own exception reaches the
  // caller unchanged instead of becoming an EJPEG. The picture itself is then drawn again without
  // being read anew.
  EXPECT_THROW(picture->DrawWindow(window, throwing), SinkFailure);
  ExpectWindow(*picture, good, window);
}

// A grayscale file is quantized, and libjpeg frees its quantizer with the file but keeps
// pointing at it; a colour file drawn next from low on the page, where rows above are
// skipped, must not reach that freed memory. The fault corrupts the heap without failing at
// once, so this test also runs under valgrind (tests/CMakeLists.txt).
TEST(JpegWindowTest, AColourFileAfterAGrayOneSkipsRowsAsAFreshDecoderDoes) {
  const JpegSample gray = MakeSample(kJpegVariants[10], 97, 83);
  ASSERT_STREQ(kJpegVariants[10].name, "grayscale");
  JpegDecoder decoder;
  for (const JpegVariant& kind : kJpegVariants) {
    if (kind.kept < 1 || std::string(kind.name) == "grayscale") continue;
    SCOPED_TRACE(kind.name);
    const JpegSample colour = MakeSample(kind, 97, 83);
    ExpectWindow(*ReadJpeg(gray.jpeg, decoder), gray, {0, 83, 0, 97});
    ExpectWindow(*ReadJpeg(colour.jpeg, decoder), colour, {40, 83, 0, 97});
  }
}

// One decoder keeps nothing of a file for the next. A file without Huffman tables is decoded
// with the standard ones, as djpeg decodes it, and one without quantization tables fails as it
// fails first in a decoder, whatever file came before and whether it is drawn whole or from
// low on the page.
TEST(JpegWindowTest, EveryFileDecodesAsTheDecodersFirst) {
  const std::vector<jpeg_tools::TableVariant> kinds = jpeg_tools::MakeTableVariants(97, 83);
  ASSERT_EQ(jpeg_tools::Djpeg("", kinds[1].jpeg),
            jpeg_tools::Djpeg("", jpeg_tools::Cjpeg("-quality 90", Ppm(DetailedImage(97, 83)))));
  std::vector<JpegSample> samples;
  for (const jpeg_tools::TableVariant& kind : kinds) {
    samples.push_back({kind.jpeg, kind.djpeg_options == nullptr
                                      ? RgbImage{}
                                      : jpeg_tools::ParsePnm(
                                            jpeg_tools::Djpeg(kind.djpeg_options, kind.jpeg))});
  }
  const std::string no_quantization_table =
      std::string(JpegError(JERR_NO_QUANT_TABLE).what()) +
      " (Quantization table 0x00 was not defined)";
  std::vector<std::size_t> order(kinds.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (const bool reversed : {false, true}) {
    if (reversed) std::reverse(order.begin(), order.end());
    JpegDecoder decoder;
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::size_t i : order) {
        SCOPED_TRACE(std::string(kinds[i].name) + (reversed ? " reversed" : ""));
        if (kinds[i].djpeg_options == nullptr) {
          try {
            testing::Draw(*ReadJpeg(kinds[i].jpeg, decoder));
            ADD_FAILURE() << "decoded";
          } catch (const EJPEG& error) {
            EXPECT_EQ(no_quantization_table, std::string(error.what()) + " (" + error.Cause() + ")");
          }
          continue;
        }
        const std::unique_ptr<Picture> picture = ReadJpeg(kinds[i].jpeg, decoder);
        ExpectWindow(*picture, samples[i], pass == 0 ? PictureWindow{0, 83, 0, 97}
                                                     : PictureWindow{50, 83, 10, 90});
      }
    }
  }
}

// Grayscale files are quantized to 236 levels with error diffusion exactly as libjpeg's
// one-pass quantizer does it, drawn whole and from low on the page, where the rows above
// decide the window's pixels through the errors they carry.
TEST(JpegDecoderTest, GrayscaleIsDitheredAsDjpegDithers) {
  // Black and white with noise, so that samples plus errors pass 255.
  const auto saturated = [](int width, int height) {
    RgbImage image = DetailedImage(width, height);
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
      const int x = static_cast<int>(i / 3 % width);
      image.rgb[i] = static_cast<std::uint8_t>(
          std::clamp((x * 4 / width % 2 == 0 ? 0 : 255) + image.rgb[i] / 8 - 16, 0, 255));
    }
    return image;
  };
  struct Case {
    const char* name;
    const char* cjpeg_options;
    int width, height;
    double kept = 1;
    bool saturated = false;
  };
  const Case cases[] = {
      {"baseline", "-grayscale", 97, 83},
      {"progressive", "-grayscale -progressive", 97, 83},
      {"restart_markers", "-grayscale -restart 1", 120, 70},
      {"restart_every_block", "-grayscale -restart 1b", 61, 45},
      {"arithmetic", "-grayscale -arithmetic", 64, 64},
      {"odd_size", "-grayscale -quality 50", 33, 17},
      {"one_pixel", "-grayscale", 1, 1},
      {"one_column", "-grayscale", 1, 40},
      {"one_row", "-grayscale", 200, 1},
      {"saturated", "-grayscale -quality 100", 300, 40, 1, true},
      {"truncated", "-grayscale", 300, 200, 0.6},
      {"truncated_progressive", "-grayscale -progressive", 300, 200, 0.4},
  };
  JpegDecoder decoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegSample sample{jpeg_tools::Cjpeg(c.cjpeg_options,
                                        Ppm(c.saturated ? saturated(c.width, c.height)
                                                        : DetailedImage(c.width, c.height))),
                      {}};
    sample.jpeg.resize(static_cast<std::size_t>(static_cast<double>(sample.jpeg.size()) * c.kept));
    sample.full = jpeg_tools::ParsePnm(jpeg_tools::Djpeg(jpeg_tools::kDithered, sample.jpeg));
    const std::unique_ptr<Picture> picture = ReadJpeg(sample.jpeg, decoder);
    EXPECT_TRUE(testing::Draw(*picture).Rgb().rgb == sample.full.rgb);
    ExpectWindow(*picture, sample,
                 {c.height / 2, c.height, c.width / 3, std::max(2 * c.width / 3, 1)});
  }
}

// A reduced decode is libjpeg's scaled decode with its fast settings, colour and gray alike,
// each side divided rounding up.
TEST(JpegDecoderTest, ReducedDecodeEqualsDjpegScaledFast) {
  // Neither side divides evenly by 2, 4 or 8, so the rounding shows: at 1/8 the sides are (101 +
  // 7) / 8 = 13 and (67 + 7) / 8 = 9.
  const std::string ppm = Ppm(DetailedImage(101, 67));
  for (const char* kind : {"-quality 90", "-grayscale -quality 90"}) {
    const std::string jpeg = jpeg_tools::Cjpeg(kind, ppm);
    for (const int denominator : {2, 4, 8}) {
      SCOPED_TRACE(std::string(kind) + " 1/" + std::to_string(denominator));
      // The pixels are compared for equality, so the options given to djpeg must match the
      // decoder's: the fast integer DCT and plain chroma upsampling without smoothing.
      const RgbImage expected = jpeg_tools::ParsePnm(jpeg_tools::Djpeg(
          "-scale 1/" + std::to_string(denominator) + " -dct fast -nosmooth", jpeg));
      EXPECT_EQ(expected.width, (101 + denominator - 1) / denominator);
      EXPECT_EQ(expected.height, (67 + denominator - 1) / denominator);
      JpegDecoder decoder;
      testing::CollectingSink sink(expected.width);
      decoder.DrawReduced(jpeg, denominator, sink);
      EXPECT_EQ(sink.drawing().rows, expected.height);
      EXPECT_TRUE(sink.drawing().Rgb().rgb == expected.rgb);
    }
  }
}

}  // namespace
}  // namespace orvandel
