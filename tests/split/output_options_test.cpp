#include "split/output_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/bmp_writer.h"
#include "imaging/picture.h"
#include "split/cutter.h"
#include "split/split_run.h"
#include "support/region_tables.h"
#include "support/image_tools.h"
#include "support/jpeg_tools.h"
#include "support/little_endian.h"
#include "support/row_sinks.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using image_tools::Identify;
using image_tools::MagickPixels;
using image_tools::Pngcheck;
using image_tools::Storage;
using image_tools::Tiffinfo;
using jpeg_tools::BitmapOf;
using jpeg_tools::Cjpeg;
using jpeg_tools::DetailedImage;
using jpeg_tools::Djpeg;
using jpeg_tools::ParsePnm;
using jpeg_tools::Ppm;
using jpeg_tools::RgbImage;
using testing::LeField;
using testing::TableOf;
using testing::TempTree;

// Sets a JFIF file's density (unit 1: per inch, 2: per centimetre) in the APP0 segment that
// cjpeg writes first.
std::string WithDensity(std::string jpeg, int unit, int x, int y) {
  jpeg[13] = static_cast<char>(unit);
  jpeg[14] = static_cast<char>(x >> 8);
  jpeg[15] = static_cast<char>(x);
  jpeg[16] = static_cast<char>(y >> 8);
  jpeg[17] = static_cast<char>(y);
  return jpeg;
}

// A 24-bit BMP file stating x × y pixels per metre.
std::string BmpWithDensity(const RgbImage& image, std::uint32_t x, std::uint32_t y) {
  Bitmap bitmap = BitmapOf(image);
  std::string bytes(bitmap.BmpFile());
  for (int i = 0; i < 4; ++i) {
    bytes[38 + i] = static_cast<char>(x >> (8 * i));
    bytes[42 + i] = static_cast<char>(y >> (8 * i));
  }
  return bytes;
}

// An 8-bit BMP of the image's green levels, with a gray colour table.
std::string GrayBmp(const RgbImage& image, const Resolution& resolution) {
  BmpWriter writer;
  writer.Start(image.width, image.height, PixelLayout::kGray, resolution);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      row[x] = image.rgb[3 * (static_cast<std::size_t>(y) * image.width + x) + 1];
    }
    writer.WriteRow(row.data());
  }
  return writer.Finish();
}

struct Source {
  const char* name;
  std::string file_name;
  std::string base_name;
  std::string bytes;
  bool gray;
};

// The four kinds of source, each stating a resolution.
std::vector<Source> Sources() {
  const RgbImage picture = DetailedImage(61, 45);
  return {
      {"colour JPEG", "colour.jpg", "colour",
       WithDensity(Cjpeg("-quality 75", Ppm(picture)), 1, 300, 200), false},
      {"gray JPEG", "gray.jpg", "gray",
       WithDensity(Cjpeg("-grayscale", Ppm(picture)), 2, 118, 118), true},
      {"24-bit BMP", "page.bmp", "page", BmpWithDensity(picture, 11811, 7874), false},
      {"8-bit BMP", "levels.bmp", "levels",
       GrayBmp(picture, {Resolution::Unit::kMetre, 3937, 3937}), true},
  };
}

// The pixels every cut starts from: the source as the engine decodes it.
RgbImage Decoded(const std::string& path) {
  const std::unique_ptr<Picture> picture = LoadPicture(path);
  return testing::Draw(*picture).Rgb();
}

// The rectangle of `image` that x, y, w, h covers, white outside the image.
RgbImage Crop(const RgbImage& image, int x0, int y0, int w, int h) {
  RgbImage crop{w, h, {}};
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const bool inside = x >= 0 && x < image.width && y >= 0 && y < image.height;
      for (int c = 0; c < 3; ++c) {
        crop.rgb.push_back(
            inside ? image.rgb[3 * (static_cast<std::size_t>(y) * image.width + x) + c] : 255);
      }
    }
  }
  return crop;
}

// Gray levels by the weights the options document (0.299 R + 0.587 G + 0.114 B, rounded), as
// equal red, green, blue.
RgbImage Gray(RgbImage image) {
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    const auto level = static_cast<std::uint8_t>(
        (19595 * image.rgb[i] + 38470 * image.rgb[i + 1] + 7471 * image.rgb[i + 2] + 32768) >> 16);
    image.rgb[i] = image.rgb[i + 1] = image.rgb[i + 2] = level;
  }
  return image;
}

struct Format {
  OutputKind kind;
  const char* suffix;
  const char* magick;  // identify's name of the format
};
const Format kFormats[] = {{OutputKind::kJpeg, ".JPG", "JPEG"},
                           {OutputKind::kPng, ".PNG", "PNG"},
                           {OutputKind::kTiff, ".TIF", "TIFF"},
                           {OutputKind::kBmp, ".BMP", "BMP3"}};

TEST(OutputOptionsTest, EveryFormatHoldsTheRegionsPixelsAsOutsideToolsReadThem) {
  // The whole image, a region beyond the top left, one beyond the bottom right, an empty one.
  const RegionTable regions = TableOf("0,0,61,45\n-3,-2,10,9\n50,30,70,50\n5,5,5,9\n");
  const struct {
    int x, y, w, h;
  } rects[] = {{0, 0, 61, 45}, {-3, -2, 13, 11}, {50, 30, 20, 20}};
  TempTree folder;
  for (const Source& source : Sources()) {
    folder.File(source.file_name, source.bytes);
    const RgbImage full = Decoded(folder.Path(source.file_name));
    for (const Format& format : kFormats) {
      for (const bool gray : {false, true}) {
        SCOPED_TRACE(std::string(source.name) + " to " + format.magick + (gray ? ", gray" : ""));
        OutputOptions options;
        options.format = format.kind;
        options.gray = gray;
        options.quality = 60;
        Cutter(ReadRegions(regions), options)
            .SplitImageFile(folder.Path(source.file_name), folder.Path("out-"));
        for (int k = 1; k <= 3; ++k) {
          const std::string path =
              folder.Path("out-" + source.base_name + "00" + std::to_string(k) + format.suffix);
          SCOPED_TRACE(path);
          EXPECT_EQ(std::string(format.magick) + (gray ? " gray" : " srgb"),
                    Storage(path));
          const auto& r = rects[k - 1];
          RgbImage expected = Crop(full, r.x, r.y, r.w, r.h);
          if (gray) expected = Gray(expected);
          if (format.kind != OutputKind::kJpeg) {
            EXPECT_TRUE(expected.rgb == MagickPixels(path).rgb);
            continue;
          }
          // Lossy: the same pixels as libjpeg's own encoding of the region at that quality.
          const std::string reference =
              Cjpeg(std::string("-quality 60") + (gray ? " -grayscale" : ""), Ppm(expected));
          EXPECT_TRUE(ParsePnm(Djpeg("", reference)).rgb == ParsePnm(Djpeg("", ReadText(path))).rgb);
        }
        EXPECT_EQ("", ReadText(folder.Path("out-" + source.base_name + "004" + format.suffix)));
      }
    }
  }
}

TEST(OutputOptionsTest, GraySourcesKeepTheirDecodedLevels) {
  TempTree folder;
  for (const Source& source : Sources()) {
    if (!source.gray) continue;
    SCOPED_TRACE(source.name);
    folder.File(source.file_name, source.bytes);
    OutputOptions options;
    options.format = OutputKind::kPng;
    options.gray = true;
    Cutter(ReadRegions(TableOf("0,0,61,45\n")), options)
        .SplitImageFile(folder.Path(source.file_name), folder.Path("out-"));
    EXPECT_TRUE(Decoded(folder.Path(source.file_name)).rgb ==
                MagickPixels(folder.Path("out-" + source.base_name + "001.PNG")).rgb);
  }
}

// What the outside tools say of an output's resolution: identify for JPEG, pngcheck's pHYs
// line for PNG, tiffinfo's for TIFF, and the two header fields (pixels per metre) for BMP.
std::string ResolutionOf(const std::string& path, OutputKind kind) {
  // The line of the report that holds `what`, without its indentation.
  auto line_with = [](const std::string& report, const std::string& what) {
    const std::size_t at = report.find(what);
    if (at == std::string::npos) return std::string("none");
    const std::size_t begin = report.find_first_not_of(' ', report.rfind('\n', at) + 1);
    return report.substr(begin, report.find('\n', at) - begin);
  };
  switch (kind) {
    case OutputKind::kJpeg:
      return Identify(path, "%x %y %U");
    case OutputKind::kPng: {
      // "chunk pHYs at offset …, length 9: X×Y pixels/meter"
      const std::string line = line_with(Pngcheck(path), "pHYs");
      return line == "none" ? line : line.substr(line.rfind(": ") + 2);
    }
    case OutputKind::kTiff:
      return line_with(Tiffinfo(path), "Resolution:");
    case OutputKind::kBmp:
      break;
  }
  const std::string bytes = ReadText(path);
  return std::to_string(LeField(bytes, 38, 4)) + " " + std::to_string(LeField(bytes, 42, 4));
}

TEST(OutputOptionsTest, OutputsStateTheSourcesResolution) {
  const struct {
    const char* source;
    const char* jpeg;
    const char* png;
    const char* tiff;
    const char* bmp;
  } cases[] = {
      {"colour JPEG", "300 200 PixelsPerInch", "11811x7874 pixels/meter",
       "Resolution: 300, 200 pixels/inch", "11811 7874"},
      {"gray JPEG", "118 118 PixelsPerCentimeter", "11800x11800 pixels/meter (300 dpi)",
       "Resolution: 118, 118 pixels/cm", "11800 11800"},
      {"24-bit BMP", "300 200 PixelsPerInch", "11811x7874 pixels/meter",
       "Resolution: 118.11, 78.74 pixels/cm", "11811 7874"},
      {"8-bit BMP", "100 100 PixelsPerInch", "3937x3937 pixels/meter (100 dpi)",
       "Resolution: 39.37, 39.37 pixels/cm", "3937 3937"},
  };
  TempTree folder;
  const std::vector<Source> sources = Sources();
  for (const auto& c : cases) {
    const Source& source = *std::find_if(sources.begin(), sources.end(),
                                         [&](const Source& s) { return s.name == std::string(c.source); });
    folder.File(source.file_name, source.bytes);
    const char* expected[] = {c.jpeg, c.png, c.tiff, c.bmp};
    for (int f = 0; f < 4; ++f) {
      SCOPED_TRACE(std::string(c.source) + " to " + kFormats[f].magick);
      OutputOptions options;
      options.format = kFormats[f].kind;
      Cutter(ReadRegions(TableOf("1,1,9,7\n")), options)
          .SplitImageFile(folder.Path(source.file_name), folder.Path("out-"));
      EXPECT_EQ(expected[f], ResolutionOf(folder.Path("out-" + source.base_name + "001" +
                                                      kFormats[f].suffix),
                                          kFormats[f].kind));
    }
  }
}

TEST(OutputOptionsTest, KeepDpiAloneKeepsTheDefaultKindsAndNoOptionStatesNone) {
  TempTree folder;
  const std::vector<Source> sources = Sources();
  const struct {
    bool keep_dpi;
    const char* jpeg;  // the colour JPEG's output
    const char* bmp;   // the 24-bit BMP's output
  } cases[] = {
      {true, "300 200 PixelsPerInch", "11811 7874"},
      // JFIF's own default (no unit, square pixels), which identify reports as 72 × 72.
      {false, "72 72 Undefined", "0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep_dpi);
    OutputOptions options;
    options.keep_dpi = c.keep_dpi;
    for (const Source& source : {sources[0], sources[2]}) {
      folder.File(source.file_name, source.bytes);
      Cutter(ReadRegions(TableOf("1,1,9,7\n")), options)
          .SplitImageFile(folder.Path(source.file_name), folder.Path("out-"));
    }
    EXPECT_EQ(c.jpeg, ResolutionOf(folder.Path("out-colour001.JPG"), OutputKind::kJpeg));
    EXPECT_EQ(c.bmp, ResolutionOf(folder.Path("out-page001.BMP"), OutputKind::kBmp));
  }
}

// A source without a resolution, or with one of 0 or less or beyond 100,000 dots per inch on an
// axis, gives outputs without one in every format.
TEST(OutputOptionsTest, ASourceWithoutResolutionGivesOutputsWithout) {
  TempTree folder;
  const RgbImage picture = DetailedImage(20, 10);
  const std::uint32_t kNegative = static_cast<std::uint32_t>(-3000);
  const struct {
    const char* file_name;
    std::string bytes;
  } sources[] = {
      {"plain.jpg", Cjpeg("", Ppm(picture))},
      {"negative.bmp", BmpWithDensity(picture, kNegative, kNegative)},
      {"negative_x.bmp", BmpWithDensity(picture, kNegative, 11811)},
      {"zero_y.bmp", BmpWithDensity(picture, 11811, 0)},
      {"fine.bmp", BmpWithDensity(picture, 4'000'000, 4'000'000)},
      {"fine.jpg", WithDensity(Cjpeg("", Ppm(picture)), 2, 65535, 300)},
  };
  const char* expected[] = {"72 72 Undefined", "none", "none", "0 0"};
  for (const auto& source : sources) {
    folder.File(source.file_name, source.bytes);
    const std::string name = source.file_name;
    const std::string base = name.substr(0, name.find('.'));
    for (int f = 0; f < 4; ++f) {
      SCOPED_TRACE(name + " to " + kFormats[f].magick);
      OutputOptions options;
      options.format = kFormats[f].kind;
      Cutter(ReadRegions(TableOf("1,1,9,7\n")), options)
          .SplitImageFile(folder.Path(source.file_name), folder.Path("out-"));
      EXPECT_EQ(expected[f],
                ResolutionOf(folder.Path("out-" + base + "001" + kFormats[f].suffix),
                             kFormats[f].kind));
    }
  }
}

// The outputs of images of the same name in different folders collide in a flat output
// folder, whatever the format: the later image in walk order wins, and the run says so.
TEST(OutputOptionsTest, CollidingOutputsKeepTheLaterImageInEveryFormat) {
  const RegionTable regions = TableOf("0,0,20,20\n");
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.magick);
    TempTree tree, only_last;
    for (int i = 0; i < 4; ++i) tree.Image("in/f" + std::to_string(i) + "/p.jpg", i);
    tree.Image("in/f4/p.bmp", 4);
    only_last.Image("in/p.bmp", 4);
    SplitSummary summaries[2];
    int i = 0;
    for (TempTree* t : {&tree, &only_last}) {
      t->Folder("out");
      SplitRunOptions options;
      options.walk.top = t->Path("in");
      options.walk.output = t->Path("out");
      options.walk.subfolders = true;
      options.jobs = 4;
      options.output.format = format.kind;
      SplitObserver observer;
      summaries[i++] = RunSplit(RunLayout::Plain(regions), options, observer);
    }
    EXPECT_EQ(only_last.Contents("out"), tree.Contents("out"));
    EXPECT_EQ(std::set<std::string>{std::string("p001") + format.suffix},
              testing::FilesIn(tree.Path("out")));
    EXPECT_EQ(4, summaries[0].replaced);
  }
}

}  // namespace
}  // namespace orvandel
