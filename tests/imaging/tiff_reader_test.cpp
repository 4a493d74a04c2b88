#include "imaging/tiff_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "imaging/picture.h"
#include "imaging/tiff_writer.h"
#include "support/image_tools.h"
#include "support/jpeg_tools.h"
#include "support/little_endian.h"
#include "support/row_sinks.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using jpeg_tools::DetailedImage;
using jpeg_tools::RgbImage;
using testing::TempTree;
using testing::WriteFile;

// The pixels ImageMagick reads from `path` (its page `page`), laid over white.
RgbImage OutsidePixels(const std::string& path, int page = 0) {
  return jpeg_tools::ParsePnm(RunTool("convert " + ShellQuote(path + "[" + std::to_string(page) + "]") +
                                      " -background white -alpha remove -alpha off -depth 8 ppm:-"));
}

// The largest difference of one sample between two pictures of the same size.
int MaxDifference(const RgbImage& a, const RgbImage& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  if (a.rgb.size() != b.rgb.size()) return 256;
  int largest = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) largest = std::max(largest, std::abs(a.rgb[i] - b.rgb[i]));
  return largest;
}

std::unique_ptr<Picture> Open(const std::string& path) {
  return ReadTiff(std::make_unique<MemoryBytes>(ReadText(path)));
}

// A detailed picture written by ImageMagick and recoded by libtiff's tiffcp: every kind of
// sample and compression reads as ImageMagick reads it.
TEST(TiffReader, ReadsWhatOutsideToolsWrite) {
  struct Case {
    const char* name;
    const char* convert;  // options to ImageMagick, writing the TIFF
    const char* tiffcp;   // "" or options to tiffcp, recoding it; or "tiff2rgba", the oracle
    int tolerance;
    bool bilevel;
  };
  const Case cases[] = {
      {"none", "-compress none", "", 0, false},
      {"lzw", "-compress lzw", "", 0, false},
      {"deflate", "-compress zip", "", 0, false},
      {"packbits gray", "-colorspace gray", "-c packbits", 0, false},
      {"jpeg ycbcr", "-compress jpeg -quality 90", "", 3, false},
      {"tiled lzw", "-compress none", "-c lzw -t -w 32 -l 16", 0, false},
      {"group 4", "-threshold 50% -monochrome -compress group4", "", 0, true},
      {"group 3", "-threshold 50% -monochrome -compress fax", "", 0, true},
      {"tiled group 4", "-threshold 50% -monochrome -compress group4", "-c g4 -t -w 32 -l 16", 0,
       true},
      {"group 4 min-is-black",
       "-threshold 50% -monochrome -define quantum:polarity=min-is-black -compress group4", "",
       0, true},
      // ImageMagick reads its own 8-bit min-is-white files back unchanged, where libtiff inverts
      // them; libtiff's tiff2rgba is the outside reader of this case.
      {"8-bit min-is-white", "-colorspace gray -define quantum:polarity=min-is-white", "tiff2rgba", 0,
       false},
      {"4-bit gray", "-colorspace gray -depth 4", "", 0, false},
      // The 16-bit colour map as high bytes, which ImageMagick rounds.
      {"palette", "-colors 13 -type palette", "", 1, false},
      {"16-bit rgb", "-depth 16 -compress zip", "", 1, false},
      {"16-bit gray", "-colorspace gray -depth 16", "", 1, false},
      {"alpha", "-alpha set -channel A -fx i/w +channel", "", 1, false},
      {"premultiplied alpha",
       "-alpha set -channel A -fx i/w +channel -define tiff:alpha=associated", "", 1, false},
  };
  const TempTree folder;
  WriteFile(folder.Path("in.ppm"), jpeg_tools::Ppm(DetailedImage(97, 61)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Path("case.tif");
    RunTool("convert " + ShellQuote(folder.Path("in.ppm")) + " " + c.convert + " " +
            ShellQuote(path));
    std::string oracle = path;
    if (std::string(c.tiffcp) == "tiff2rgba") {
      oracle = folder.Path("rgba.tif");
      RunTool("tiff2rgba " + ShellQuote(path) + " " + ShellQuote(oracle));
    } else if (*c.tiffcp) {
      RunTool(std::string("tiffcp ") + c.tiffcp + " " + ShellQuote(path) + " " +
              ShellQuote(folder.Path("recoded.tif")));
      std::filesystem::rename(folder.Path("recoded.tif"), path);
    }
    const std::unique_ptr<Picture> picture = Open(path);
    EXPECT_EQ(picture->Bilevel(), c.bilevel);
    EXPECT_TRUE(picture->IsLastPage());
    EXPECT_LE(MaxDifference(testing::Draw(*picture).Rgb(), OutsidePixels(oracle)), c.tolerance);
  }
}

// A window of a tiled picture holds the pixels of a full drawing in its columns, and drawing
// stops after its last row.
TEST(TiffReader, WindowsOfTilesAndStrips) {
  const TempTree folder;
  WriteFile(folder.Path("in.ppm"), jpeg_tools::Ppm(DetailedImage(150, 90)));
  RunTool("convert " + ShellQuote(folder.Path("in.ppm")) + " " + ShellQuote(folder.Path("s.tif")));
  RunTool("tiffcp -c lzw -t -w 32 -l 16 " + ShellQuote(folder.Path("s.tif")) + " " +
          ShellQuote(folder.Path("t.tif")));
  for (const char* name : {"s.tif", "t.tif"}) {
    SCOPED_TRACE(name);
    const std::unique_ptr<Picture> picture = Open(folder.Path(name));
    const testing::Drawing whole = testing::Draw(*picture);
    struct Rows : RowSink {
      std::vector<int> ys;
      std::vector<std::uint8_t> window;
      void Row(int y, const std::uint8_t* bgr) override {
        ys.push_back(y);
        window.insert(window.end(), bgr + 3 * 40, bgr + 3 * 75);
      }
    } rows;
    picture->DrawWindow(PictureWindow{20, 37, 40, 75}, rows);
    ASSERT_FALSE(rows.ys.empty());
    EXPECT_EQ(rows.ys.back(), 36);
    for (std::size_t i = 0; i < rows.ys.size(); ++i) {
      const int y = rows.ys[i];
      const auto* expected = whole.bgr.data() + 3 * (static_cast<std::size_t>(y) * 150 + 40);
      EXPECT_TRUE(std::equal(expected, expected + 3 * 35, rows.window.data() + 3 * 35 * i))
          << "row " << y;
    }
  }
}

// Every page of a multi-page file, each with its own size and resolution (a fax's 204 x 196).
TEST(TiffReader, TurnsThroughThePages) {
  const TempTree folder;
  WriteFile(folder.Path("a.ppm"), jpeg_tools::Ppm(DetailedImage(40, 30)));
  WriteFile(folder.Path("b.ppm"), jpeg_tools::Ppm(DetailedImage(25, 50)));
  RunTool("convert " + ShellQuote(folder.Path("a.ppm")) +
          " -threshold 50% -monochrome -compress group4 -units PixelsPerInch -density 204x196 " +
          ShellQuote(folder.Path("a.tif")));
  RunTool("convert " + ShellQuote(folder.Path("b.ppm")) + " -compress lzw -units PixelsPerCentimeter -density 118 " +
          ShellQuote(folder.Path("b.tif")));
  const std::string path = folder.Path("pages.tif");
  RunTool("tiffcp " + ShellQuote(folder.Path("a.tif")) + " " + ShellQuote(folder.Path("b.tif")) +
          " " + ShellQuote(folder.Path("a.tif")) + " " + ShellQuote(path));
  const std::unique_ptr<Picture> picture = Open(path);
  const Resolution fax{Resolution::Unit::kInch, 204, 196};
  const Resolution metric{Resolution::Unit::kCentimetre, 118, 118};
  const Resolution expected[] = {fax, metric, fax};
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    if (page > 0) picture->TurnPage();
    EXPECT_EQ(picture->IsLastPage(), page == 2);
    EXPECT_EQ(picture->Density(), expected[page]);
    EXPECT_EQ(picture->Bilevel(), page != 1);
    EXPECT_EQ(MaxDifference(testing::Draw(*picture).Rgb(), OutsidePixels(path, page)), 0);
  }
}

// Little-endian TIFF of one G4 strip of `width`-pixel rows: `data_size` bytes that code white
// rows, whatever number of rows the header claims.
std::string FaxBomb(std::uint32_t claimed_rows, std::uint32_t width = 2480,
                    std::uint32_t data_size = 64) {
  const auto Put16 = [](std::string& bytes, std::uint32_t value) { testing::PutLe(bytes, value, 2); };
  const auto Put32 = [](std::string& bytes, std::uint32_t value) { testing::PutLe(bytes, value, 4); };
  std::string file = "II*";
  file.push_back('\0');
  Put32(file, 8);
  const std::uint32_t data_at = 8 + 2 + 9 * 12 + 4;
  Put16(file, 9);
  const auto entry = [&file, Put16, Put32](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    Put16(file, tag);
    Put16(file, type);
    Put32(file, 1);
    if (type == 3) {
      Put16(file, static_cast<std::uint16_t>(value));
      Put16(file, 0);
    } else {
      Put32(file, value);
    }
  };
  entry(256, 4, width);         // width
  entry(257, 4, claimed_rows);  // length
  entry(258, 3, 1);             // bits per sample
  entry(259, 3, 4);             // Group 4
  entry(262, 3, 0);             // min-is-white
  entry(273, 4, data_at);       // strip offset
  entry(277, 3, 1);             // samples per pixel
  entry(278, 4, claimed_rows);  // rows per strip
  entry(279, 4, data_size);     // strip byte count
  Put32(file, 0);
  // Each 1 bit is a vertical-0 code: a white row like the one above.
  file.append(data_size, '\xFF');
  return file;
}

// A strip that claims 10^9 rows holds memory to a row: the rows asked for come at once.
TEST(TiffReader, ClaimedRowsCostNothingUntilDrawn) {
  const std::unique_ptr<Picture> picture =
      ReadTiff(std::make_unique<MemoryBytes>(FaxBomb(1000000000)));
  EXPECT_EQ(picture->Height(), 1000000000);
  const testing::Drawing top = testing::Draw(*picture, 100);
  EXPECT_EQ(top.rows, 100);
  EXPECT_TRUE(std::all_of(top.bgr.begin(), top.bgr.end(), [](std::uint8_t v) { return v == 255; }));
}

// Counts the rows drawn and holds none.
struct RowCount : RowSink {
  long long rows = 0;
  void Row(int, const std::uint8_t*) override { ++rows; }
};

// A strip whose coded data end before the rows it claims fails the page where they end, as a
// strip the file cuts short does: a claim of 2^31 - 1 rows over 64 bytes costs what 64 bytes
// code, never a white row per claimed row.
TEST(TiffReader, CodedDataThatEndBeforeTheRowsFailThePage) {
  const std::unique_ptr<Picture> picture =
      ReadTiff(std::make_unique<MemoryBytes>(FaxBomb(2147483647)));
  RowCount rows;
  try {
    picture->Draw(picture->Height(), rows);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TIFF image is not valid");
    EXPECT_EQ(e.Cause(), "page 1: the coded data end after 512 of 2147483647 rows");
  }
  EXPECT_EQ(rows.rows, 512);
  // A window below the data fails as soon as they end, without a row drawn.
  RowCount bottom;
  EXPECT_THROW(picture->DrawWindow(PictureWindow{2147483000, 2147483647, 0, 2480}, bottom),
               EInvalidGraphic);
  EXPECT_EQ(bottom.rows, 0);
}

// A white fax row of any width codes in one bit, so a page's width costs what its data hold: up
// to 65536 columns a page reads whatever its data, a wider one only over a bit of coded data
// per column and per 65536 pixels. Blank faxes and wide plotter scans read; a claim of 2^24
// columns over a few bytes fails at once, before anything the size of a row is held.
TEST(TiffReader, AFaxPageWiderThanItsDataCanHoldFailsAtOnce) {
  // A plotter scan wider than ImageMagick makes, of specks, as libtiff codes it.
  constexpr int kPlotterWidth = 70000, kPlotterRows = 16;
  std::vector<std::vector<std::uint8_t>> specks;
  TiffWriter writer;
  writer.Start(kPlotterWidth, kPlotterRows, PixelLayout::kBilevel);
  for (int y = 0; y < kPlotterRows; ++y) {
    specks.emplace_back((kPlotterWidth + 7) / 8);
    for (std::size_t i = 0; i < specks[y].size(); ++i) specks[y][i] = static_cast<std::uint8_t>(i * 37 + y * 11) & 0x91;
    writer.WriteRow(specks[y].data());
  }
  const std::string plotter = writer.Finish();
  const struct {
    const char* name;
    std::string file;
    const char* cause;  // "" when the page reads, white but for the plotter scan
  } cases[] = {
      {"a blank A4 fax at 200 dpi", FaxBomb(2200, 1728, 275), ""},
      {"a blank A3 fax at 400 dpi", FaxBomb(6614, 4677, 827), ""},
      {"a blank plotter scan of 65536 columns", FaxBomb(8, 65536, 1), ""},
      {"a plotter scan of 70000 columns", plotter, ""},
      {"2^24 columns over 16 bytes", FaxBomb(1000, 1u << 24, 16),
       "page 1: a fax page of 16777216 x 1000 pixels over 16 bytes of coded data"},
      {"one row of 2^24 columns over 16 bytes", FaxBomb(1, 1u << 24, 16),
       "page 1: a fax page of 16777216 x 1 pixels over 16 bytes of coded data"},
      {"65537 columns over a bit a row", FaxBomb(64, 65537, 8),
       "page 1: a fax page of 65537 x 64 pixels over 8 bytes of coded data"},
      // A bit per column, yet rows that the data could not hold at a bit per 65536 pixels.
      {"a bit per column but too many rows", FaxBomb(1000000, 1u << 20, 1u << 17),
       "page 1: a fax page of 1048576 x 1000000 pixels over 131072 bytes of coded data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const std::unique_ptr<Picture> picture = ReadTiff(std::make_unique<MemoryBytes>(c.file));
      const testing::Drawing drawing = testing::Draw(*picture);
      EXPECT_EQ(c.cause, std::string());
      for (int y = 0; y < drawing.rows; ++y) {
        for (int x = 0; x < drawing.width; x += 7) {
          const bool black = c.file == plotter && (specks[y][x / 8] >> (7 - x % 8) & 1);
          ASSERT_EQ(drawing.bgr[3 * (static_cast<std::size_t>(y) * drawing.width + x)], black ? 0 : 255)
              << x << ", " << y;
        }
      }
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "TIFF image is not valid");
      EXPECT_EQ(e.Cause(), c.cause);
    }
  }
}

// A little-endian TIFF of 8-bit gray pages of `side` x `side` pixels over `data`, which
// follows the header: each page in pieces (strips of equal rows, or tiles of 16 x 16 pixels)
// that begin where `pieces` says in `data`.
struct GrayPage {
  std::uint32_t side;
  bool tiled;
  std::vector<std::uint32_t> pieces;

  std::uint32_t PieceBytes() const {
    return tiled ? 16 * 16 : side * side / static_cast<std::uint32_t>(pieces.size());
  }
  // The level of pixel (x, y) in `data`.
  char Pixel(const std::string& data, std::uint32_t x, std::uint32_t y) const {
    if (!tiled) return data[pieces[0] + y * side + x];
    return data[pieces[y / 16 * (side / 16) + x / 16] + y % 16 * 16 + x % 16];
  }
};
std::string GrayTiff(const std::string& data, const std::vector<GrayPage>& pages) {
  std::string file = "II*";
  file.push_back('\0');
  testing::PutLe(file, 0, 4);
  file += data;
  std::size_t link_at = 4;
  for (const GrayPage& page : pages) {
    // The value of the entry: the one value itself, else where the values lie.
    const auto array_of = [&](bool offsets) {
      const auto at = static_cast<std::uint32_t>(file.size());
      for (const std::uint32_t piece : page.pieces) {
        testing::PutLe(file, offsets ? 8 + piece : page.PieceBytes(), 4);
      }
      if (page.pieces.size() > 1) return at;
      const std::uint32_t value = offsets ? 8 + page.pieces[0] : page.PieceBytes();
      file.resize(at);
      return value;
    };
    const std::uint32_t offsets = array_of(true), counts = array_of(false);
    const auto directory = static_cast<std::uint32_t>(file.size());
    for (int i = 0; i < 4; ++i) file[link_at + i] = static_cast<char>(directory >> (8 * i));
    const auto n = static_cast<std::uint32_t>(page.pieces.size());
    std::vector<std::array<std::uint32_t, 4>> entries = {
        {256, 4, 1, page.side}, {257, 4, 1, page.side}, {258, 3, 1, 8},
        {259, 3, 1, 1},         {262, 3, 1, 1},         {277, 3, 1, 1}};
    if (page.tiled) {
      entries.insert(entries.end(), {{322, 3, 1, 16}, {323, 3, 1, 16}, {324, 4, n, offsets},
                                     {325, 4, n, counts}});
    } else {
      entries.insert(entries.begin() + 5, {273, 4, n, offsets});
      entries.insert(entries.end(), {{278, 4, 1, page.side / n}, {279, 4, n, counts}});
    }
    testing::PutLe(file, static_cast<std::uint32_t>(entries.size()), 2);
    for (const auto& [tag, type, count, value] : entries) {
      testing::PutLe(file, tag, 2);
      testing::PutLe(file, type, 2);
      testing::PutLe(file, count, 4);
      testing::PutLe(file, value, 4);
    }
    link_at = file.size();
    testing::PutLe(file, 0, 4);
  }
  return file;
}

// Strips or tiles that share the file's bytes would decode them again and again (rows growing
// with the square of the file's size): the pages read may claim no more bytes than the file
// holds. Pieces of their own read, as a TIFF writer lays them out.
TEST(TiffReader, StripsOrTilesThatShareTheFilesBytesAreRefused) {
  std::string data(64 * 64, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  std::vector<std::uint32_t> own_rows, own_tiles;
  for (std::uint32_t i = 0; i < 64; ++i) own_rows.push_back(64 * i);
  for (std::uint32_t i = 0; i < 16; ++i) own_tiles.push_back(256 * i);
  const struct {
    const char* name;
    std::vector<GrayPage> pages;
    std::size_t data_bytes;
    const char* cause;  // "" when every page reads
  } cases[] = {
      {"strips of their own", {{64, false, own_rows}}, 4096, ""},
      {"tiles of their own", {{64, true, own_tiles}}, 4096, ""},
      {"two pages of their own strips", {{32, false, {0, 512}}, {32, false, {1024, 1536}}}, 2048, ""},
      {"every strip the same row", {{64, false, std::vector<std::uint32_t>(64, 0)}}, 64,
       "page 1: the strips claim 4096 bytes of a file of"},
      {"every tile the same tile", {{64, true, std::vector<std::uint32_t>(16, 0)}}, 256,
       "page 1: the tiles claim 4096 bytes of a file of"},
      {"a page over the strips of the page before", {{64, false, own_rows}, {64, false, own_rows}},
       4096, "page 2: the strips of pages 1 to 2 claim 8192 bytes of a file of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = data.substr(0, c.data_bytes);
    const std::string file = GrayTiff(bytes, c.pages);
    std::string failure;
    try {
      const std::unique_ptr<Picture> picture = ReadTiff(std::make_unique<MemoryBytes>(file));
      for (std::size_t i = 0; i < c.pages.size(); ++i) {
        if (i > 0) picture->TurnPage();
        const GrayPage& page = c.pages[i];
        std::vector<std::uint8_t> expected;
        for (std::uint32_t y = 0; y < page.side; ++y) {
          for (std::uint32_t x = 0; x < page.side; ++x) {
            expected.insert(expected.end(), 3, static_cast<std::uint8_t>(page.Pixel(bytes, x, y)));
          }
        }
        EXPECT_EQ(testing::Draw(*picture).bgr, expected) << "page " << i + 1;
      }
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "TIFF image is not valid");
      failure = e.Cause();
    }
    EXPECT_EQ(failure, *c.cause == '\0' ? std::string()
                                         : c.cause + (" " + std::to_string(file.size())) +
                                               ": they share its data");
  }
}

// A first page that cannot be read, after its directory was, fails alone when another
// directory follows, as a later page does; every way in but LoadPages fails with it.
TEST(TiffReader, AFirstPageThatCannotBeReadFailsAlone) {
  const std::string data = "\x10\x20\x30\x40\x50\x60\x70\x80";
  const std::string file =
      GrayTiff(data, {{64, false, std::vector<std::uint32_t>(64, 0)}, {2, false, {4}}});
  const std::unique_ptr<Picture> picture = ReadTiff(std::make_unique<MemoryBytes>(file));
  const std::string cause = "page 1: the strips claim 4096 bytes of a file of " +
                            std::to_string(file.size()) + ": they share its data";
  try {
    ASSERT_NE(picture->FirstPageFailure(), nullptr);
    std::rethrow_exception(picture->FirstPageFailure());
  } catch (const Exception& e) {
    EXPECT_EQ(e.Cause(), cause);
  }
  ASSERT_FALSE(picture->IsLastPage());
  picture->TurnPage();
  EXPECT_EQ(testing::Draw(*picture).bgr,
            (std::vector<std::uint8_t>{0x50, 0x50, 0x50, 0x60, 0x60, 0x60, 0x70, 0x70, 0x70,
                                       0x80, 0x80, 0x80}));
  try {
    ReadPicture(PictureReader::kTiff, std::make_unique<MemoryBytes>(file));
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Cause(), cause);
  }
}

// A little-endian TIFF file of one-pixel gray pages, page `loop_from`'s directory pointing
// back to page `loop_to`'s (both counted from 0) where asked.
std::string OnePixelPages(int pages, int loop_from = -1, int loop_to = -1) {
  constexpr std::uint32_t kDirectory = 2 + 9 * 12 + 4;
  std::string file = "II*";
  file.push_back('\0');
  testing::PutLe(file, 8, 4);
  const auto directory_at = [](int page) {
    return 8 + static_cast<std::uint32_t>(page) * (kDirectory + 2);
  };
  for (int page = 0; page < pages; ++page) {
    const std::uint32_t at = directory_at(page);
    testing::PutLe(file, 9, 2);
    const std::uint32_t entries[][3] = {{256, 4, 1}, {257, 4, 1}, {258, 3, 8},
                                        {259, 3, 1}, {262, 3, 1}, {273, 4, at + kDirectory},
                                        {277, 3, 1}, {278, 4, 1}, {279, 4, 1}};
    for (const auto& entry : entries) {
      testing::PutLe(file, entry[0], 2);
      testing::PutLe(file, entry[1], 2);
      testing::PutLe(file, 1, 4);
      testing::PutLe(file, entry[2], 4);
    }
    const std::uint32_t next = page == loop_from  ? directory_at(loop_to)
                               : page + 1 < pages ? directory_at(page + 1)
                                                  : 0;
    testing::PutLe(file, next, 4);
    file.push_back(static_cast<char>(page * 40));
    file.push_back('\0');
  }
  return file;
}

// A directory chain that leads back to a page read before ends with the page that would
// repeat one, saying so; the pages before it read.
TEST(TiffReader, ADirectoryChainThatLoopsSaysSo) {
  for (const int loop_to : {0, 1}) {
    SCOPED_TRACE(loop_to);
    const std::unique_ptr<Picture> picture =
        ReadTiff(std::make_unique<MemoryBytes>(OnePixelPages(2, 1, loop_to)));
    picture->TurnPage();
    EXPECT_EQ(testing::Draw(*picture).Rgb().rgb, (std::vector<std::uint8_t>(3, 40)));
    ASSERT_FALSE(picture->IsLastPage());
    try {
      picture->TurnPage();
      FAIL() << "no error";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "TIFF image is not valid");
      EXPECT_EQ(e.Cause(), "page 3: the directory chain loops");
    }
  }
  const std::unique_ptr<Picture> sound = ReadTiff(std::make_unique<MemoryBytes>(OnePixelPages(3)));
  sound->TurnPage();
  sound->TurnPage();
  EXPECT_TRUE(sound->IsLastPage());
}

TEST(TiffReader, RefusesWhatItCannotRead) {
  std::string truncated = FaxBomb(10);
  truncated.resize(20);
  try {
    ReadTiff(std::make_unique<MemoryBytes>(truncated));
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TIFF image is not valid");
    EXPECT_EQ(e.Cause().rfind("page 1: ", 0), 0u) << e.Cause();
  }
}

TEST(TiffReader, Signature) {
  EXPECT_TRUE(IsTiffSignature(std::string("II*\0\x08\0\0\0", 8)));
  EXPECT_TRUE(IsTiffSignature(std::string("MM\0*", 4)));
  EXPECT_TRUE(IsTiffSignature(std::string("II+\0", 4)));
  EXPECT_FALSE(IsTiffSignature("\x89PNG"));
  EXPECT_FALSE(IsTiffSignature("II"));
}

}  // namespace
}  // namespace orvandel
