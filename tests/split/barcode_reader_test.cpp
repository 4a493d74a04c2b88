#include "split/barcode_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "align/reference_page.h"
#include "imaging/picture.h"
#include "regions/region_list.h"
#include "split/cutter.h"
#include "split/field_reading.h"
#include "split/page_cut.h"
#include "split/run_layout.h"
#include "support/form_pages.h"
#include "support/region_tables.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TableOf;
using testing::TempTree;
using Unit = Resolution::Unit;

TEST(BarcodeReaderTest, SizeOfTheSquaredField) {
  struct Case {
    const char* name;
    int width, height;
    Resolution resolution;
    bool stretched;
    int squared_width, squared_height;
    std::string refusal;
  };
  // clang-format off
  const Case cases[] = {
      {"unknown", 30, 20, {}, false, 30, 20, ""},
      {"square", 30, 20, {Unit::kInch, 200, 200}, false, 30, 20, ""},
      {"fax, rows coarser", 30, 20, {Unit::kInch, 204, 98}, true, 30, 42, ""},
      {"columns coarser", 30, 20, {Unit::kInch, 98, 204}, true, 62, 20, ""},
      {"fax in pixels per metre", 10, 10, {Unit::kMetre, 8031, 3858}, true, 10, 21, ""},
      {"fine fax", 50, 50, {Unit::kInch, 204, 196}, true, 50, 52, ""},
      {"a shape without a unit", 10, 10, {Unit::kNone, 1, 2}, true, 20, 10, ""},
      {"no shape without a unit", 10, 10, {Unit::kNone, 0, 5}, false, 10, 10, ""},
      // A bitmap's negative pixels per metre states no resolution.
      {"negative pixels per metre", 10, 10, {Unit::kMetre, 0xFFFFFF00u, 3858}, false, 10, 10, ""},
      {"a single pixel", 1, 1, {Unit::kInch, 150, 100}, true, 1, 2, ""},
      {"as uneven as taken", 4, 4, {Unit::kCentimetre, 80, 10}, true, 4, 32, ""},
      {"too uneven", 4, 4, {Unit::kInch, 900, 100}, false, 4, 4,
       "the page's resolution of 900 x 100 is too uneven to square its pixels"},
      {"too large", 1, 1 << 30, {Unit::kInch, 204, 98}, false, 1, 1 << 30,
       "the field is too large to square its pixels"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SquareSize size = SquareSizeOf(c.width, c.height, c.resolution);
    EXPECT_EQ(c.stretched, size.stretched);
    EXPECT_EQ(c.squared_width, size.width);
    EXPECT_EQ(c.squared_height, size.height);
    EXPECT_EQ(c.refusal, size.refusal);
  }
}

// Each squared pixel is the field's pixel nearest its centre; the padding at the end of the
// field's rows is never taken.
TEST(BarcodeReaderTest, SquaredPixelsAreTheNearest) {
  const std::vector<std::uint8_t> field = {1, 2, 3, 99,  //
                                           4, 5, 6, 99};
  const GrayPixels pixels{field.data(), 3, 2, 4};
  struct Case {
    const char* name;
    int width, height;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {"rows doubled", 3, 4, {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}},
      {"rows by 2.5", 3, 5, {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6}},
      {"columns doubled", 6, 2, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
      {"columns by 5/3", 5, 2, {1, 1, 2, 3, 3, 4, 4, 5, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out(c.expected.size(), 0);
    SquarePixels(pixels, c.width, c.height, out.data());
    EXPECT_EQ(c.expected, out);
  }
}

// A field of no pixels, or of a page too uneven to square, is refused with the reason.
TEST(BarcodeReaderTest, RefusalsSayWhy) {
  BarcodeReader reader;
  const std::vector<std::uint8_t> white(16, 0xFF);
  const BarcodeRead empty = reader.Read({white.data(), 0, 4, 4}, {});
  EXPECT_FALSE(empty.found);
  EXPECT_EQ("the field holds no pixels", empty.reason);
  const BarcodeRead uneven = reader.Read({white.data(), 4, 4, 4}, {Unit::kInch, 100, 900});
  EXPECT_FALSE(uneven.found);
  EXPECT_EQ("the page's resolution of 100 x 900 is too uneven to square its pixels", uneven.reason);
}

// A page of standard fax resolution (204 × 98 dpi) holding a barcode: printed at 204 dpi with
// modules of 2 × 2 pixels, scanned with each row the mean of two (box filter) and thresholded,
// so that a module is 2 pixels wide and about 1 tall. Written as `kind` stating `density`
// (ImageMagick's -density, in dots per inch).
std::string FaxPage(const TempTree& tree, const std::string& symbology, const std::string& data,
                    const std::string& kind, const std::string& density) {
  const std::string png = tree.Path("code.png");
  RunTool("zint --barcode=" + symbology + " --scale=2 -o " + png + " -d " + ShellQuote(data) +
          " >/dev/null");
  const std::string page = tree.Path("fax." + kind);
  const std::string encoding = kind == "tif"   ? "-monochrome -compress group4 "
                               : kind == "bmp" ? "-type truecolor "
                                               : "-quality 90 ";
  RunTool("convert -size 560x400 xc:white " + png + " -gravity center -composite " +
          "-colorspace gray -filter box -resize 100%x48.04% -threshold 50% " + encoding +
          "-units PixelsPerInch -density " + density + " " + page);
  return page;
}

// Reads the one barcode field that covers the whole page at `path`.
FieldReading ReadPage(const std::string& path, const TempTree& tree) {
  const std::vector<Region> regions = {{0, 0, 560, 192}};
  const FieldPlan plan({{"code", FieldKind::kBarcode}}, regions, "");
  RegionList list;
  list.regions = regions;
  Cutter cutter(list);
  cutter.MeasureFields(&plan);
  StagedImage staged = cutter.StageImageFile(path, tree.Path("out-"));
  if (staged.failure) std::rethrow_exception(staged.failure);
  EXPECT_EQ(1u, staged.readings.size());
  return staged.readings.at(0);
}

// The fax page's resolution reaches the reader from a TIFF's X/YResolution, a bitmap's pixels
// per metre and a JPEG's JFIF density, and its squared field reads; the same pixels stating
// square pixels give the Data Matrix's squashed modules to the decoder, which finds nothing.
TEST(BarcodeReaderTest, FaxPagesReadOnceSquared) {
  struct Symbol {
    const char* zint;
    const char* data;
  };
  const Symbol symbols[] = {{"DATAMATRIX", "A123456789001"}, {"CODE128", "A123456789"}};
  TempTree tree;
  for (const Symbol& symbol : symbols) {
    for (const char* kind : {"tif", "bmp", "jpg"}) {
      SCOPED_TRACE(std::string(symbol.zint) + " " + kind);
      const std::string page = FaxPage(tree, symbol.zint, symbol.data, kind, "204x98");
      const Resolution stated = LoadPicture(page)->Density();
      EXPECT_EQ(204u, DotsPerInch(stated, &Resolution::x));
      EXPECT_EQ(98u, DotsPerInch(stated, &Resolution::y));
      const FieldReading reading = ReadPage(page, tree);
      EXPECT_TRUE(reading.inked) << reading.unread;
      EXPECT_EQ(symbol.data, reading.value);
    }
  }
  for (const char* kind : {"tif", "bmp", "jpg"}) {
    SCOPED_TRACE(kind);
    const FieldReading reading =
        ReadPage(FaxPage(tree, "DATAMATRIX", "A123456789001", kind, "204x204"), tree);
    EXPECT_FALSE(reading.inked);
    EXPECT_EQ("no barcode found", reading.unread);
  }
}

// Aligned plainly, a fax page is cut from its own pixels, whose resolution still reaches the
// reader: a printed form at 204 dpi with a patch of paper that a Data Matrix is stamped on,
// sent as a Group 4 fax at 204 × 98 dpi, and the form itself sent alike as the reference. The
// symbol starts on an odd row, so that its module rows straddle the fax's rows: unsquared, the
// decoder finds nothing there.
TEST(BarcodeReaderTest, AnAlignedFaxPageReadsOnceSquared) {
  TempTree tree;
  forms::Page form(1200, 1700);
  forms::DrawLayout(form, 1);
  forms::Soften(form);
  tree.File("form.jpg", forms::Jpeg(form, 95));
  RunTool("zint --barcode=DATAMATRIX --scale=2 -o " + tree.Path("code.png") +
          " -d A123456789001 >/dev/null");
  const std::string paper = "-fill white -draw 'rectangle 20,1540 180,1690' ";
  const std::string fax =
      "-colorspace gray -filter box -resize 100%x48.04% -threshold 50% -monochrome "
      "-compress group4 -units PixelsPerInch -density 204x98 ";
  RunTool("convert " + tree.Path("form.jpg") + " " + paper + fax + tree.Path("reference.tif"));
  RunTool("convert " + tree.Path("form.jpg") + " " + paper + tree.Path("code.png") +
          " -geometry +70+1583 -composite " + fax + tree.Path("page.tif"));
  std::shared_ptr<const ReferencePage> reference = ReferencePage::Load(tree.Path("reference.tif"));
  // The patch of paper as the fax has it, rows 1540 … 1690 at 98 / 204.
  const std::vector<Region> regions = {{20, 740, 180, 812}};
  const FieldPlan plan({{"code", FieldKind::kBarcode}}, regions, "");
  PageCut cut(RunLayout::Plain(TableOf(regions), reference, tree.Path("reference.tif")), "", {},
              false);
  cut.MeasureFields(&plan);
  StagedImage staged = cut.AlignAndCut(tree.Path("page.tif"), tree.Path("out-"));
  if (staged.failure) std::rethrow_exception(staged.failure);
  ASSERT_EQ(1u, staged.readings.size());
  EXPECT_TRUE(staged.readings[0].inked) << staged.readings[0].unread;
  EXPECT_EQ("A123456789001", staged.readings[0].value);
}

}  // namespace
}  // namespace orvandel
