/*
 * Checks what is read from the fields of a page, from drawing to result. Pages are drawn by
 * ImageMagick, with barcodes made by zint, and staged by a Cutter that was given a FieldPlan; the
 * readings come back with the staged image, in the order of the plan's fields. Two tests judge
 * whether text and check fields hold ink, first without and then with a reference page, and the
 * last one decodes barcodes. Both tools must be installed for the tests to run.
 */
#include "split/field_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regions/coordinate_file.h"
#include "regions/region_list.h"
#include "split/cutter.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

// A text field (a box of 160 × 60 whose printed line lies 2 pixels inside the region) and a
// check field (a box of 40 × 40, likewise), on a white page of 300 × 200.
const std::vector<Region> kRegions = {{20, 20, 180, 80}, {200, 20, 240, 60}};
// ImageMagick's settings stay in force for later draws. The -fill none here keeps a tick that sets
// only its stroke an open line; with the default black fill its inside would be painted too.
const char* const kBoxes =
    "-fill none -stroke black -strokewidth 2 -draw 'rectangle 22,22 177,77' "
    "-draw 'rectangle 202,22 237,57' ";
// Lies inside the text field and clear of its box lines, so leaving out the field's border does
// not remove it; only a reference page that has it can.
const char* const kLabel = "-fill black -stroke none -draw 'rectangle 26,26 60,36' ";

// Draws a page with ImageMagick: the boxes, then `marks`; BMP, so that the pixels are exact.
std::string DrawPage(const TempTree& tree, const std::string& name, const std::string& marks) {
  // The extension in `name` selects the format that ImageMagick writes. A page of the same name is
  // overwritten, so each case replaces the one before.
  const std::string path = tree.Path(name);
  RunTool("convert -size 300x200 xc:white " + std::string(kBoxes) + marks + " -type truecolor " +
          path);
  return path;
}

// Stages one page as a run would, with the regions set by hand in place of a coordinate file. The
// cutter gets the address of `plan`, which belongs to the caller and so outlives it.
std::vector<FieldReading> Read(const std::string& page, const FieldPlan& plan,
                               const TempTree& tree) {
  RegionList list;
  list.regions = kRegions;
  Cutter cutter(list);
  cutter.MeasureFields(&plan);
  StagedImage staged = cutter.StageImageFile(page, tree.Path("out-"));
  // A failure is carried in the result, not thrown. Rethrowing it shows its own message in the
  // test, where otherwise only the number of readings would look wrong.
  if (staged.failure) std::rethrow_exception(staged.failure);
  return staged.readings;
}

// The marks are drawn over the boxes. `text_inked` is expected of the first region and
// `check_inked` of the second, so each case also shows that a mark in one field leaves the other
// alone.
struct StateCase {
  const char* name;
  std::string marks;
  bool text_inked;
  bool check_inked;
};

// Without a reference page the border of each field is left out.
TEST(FieldReadingTest, StatesOfFieldsWithoutAReference) {
  TempTree tree;
  const FieldPlan plan({{"name", FieldKind::kText}, {"married", FieldKind::kCheck}}, kRegions, "");
  // Darkness matters, not only size: a gray55 tick (about 140 of 255) 2 pixels wide counts, while
  // the wider strokes in gray80 and gray85 (about 204 and 217) do not. The dots are dark but have
  // a radius of 1 pixel. The handwriting starts at x = 20, the region's own edge, and crosses the
  // printed line at 22; the part further inside must still count.
  const StateCase cases[] = {
      {"empty boxes", "", false, false},
      {"a tick", "-stroke black -strokewidth 3 -draw 'polyline 208,40 216,50 232,28'", false, true},
      {"a faint tick", "-stroke gray55 -strokewidth 2 -draw 'polyline 208,40 216,50 232,28'", false,
       true},
      {"an erased mark",
       "-stroke gray85 -strokewidth 4 -draw 'polyline 208,40 216,50 232,28' "
       "-stroke gray80 -strokewidth 6 -draw 'line 40,50 150,55'",
       false, false},
      {"a stray dot", "-fill black -stroke none -draw 'circle 100,50 101,50' "
                      "-draw 'circle 220,40 221,40'",
       false, false},
      {"handwriting touching the border",
       "-fill none -stroke black -strokewidth 3 -draw 'bezier 20,70 60,30 90,75 130,35'", true,
       false},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<FieldReading> readings =
        Read(DrawPage(tree, "page.bmp", c.marks), plan, tree);
    ASSERT_EQ(2u, readings.size());
    EXPECT_EQ(c.text_inked, readings[0].inked) << readings[0].ink;
    EXPECT_EQ(c.check_inked, readings[1].inked) << readings[1].ink;
    EXPECT_EQ(kRegions[0], readings[0].placed);
    // Regions are numbered from 1, so the reading at index 1 is that of region 2.
    EXPECT_EQ(2, readings[1].region);
  }
  // The word depends on the kind as well as on the ink. A reading left at its defaults counts as
  // not inked.
  FieldReading inked;
  inked.inked = true;
  EXPECT_EQ("filled", StateOf(FieldKind::kText, inked));
  EXPECT_EQ("unmarked", StateOf(FieldKind::kCheck, {}));
}

// With a reference page its own print (box lines, a label, even a page a pixel off) is left
// out, and only what was added counts.
TEST(FieldReadingTest, TheReferencesOwnInkIsLeftOut) {
  TempTree tree;
  const std::string reference = DrawPage(tree, "reference.bmp", kLabel);
  const FieldPlan plan({{"name", FieldKind::kText}, {"married", FieldKind::kCheck}}, kRegions,
                       reference);
  // The second box runs one pixel right of and below the printed one, which thickens the line by a
  // rim that the reference lacks and that must still pass as print. The short stroke is about 50
  // pixels long and 1 wide in a field of 160 × 60 = 9600 pixels, hence the 5 per mille. The
  // handwriting starts at x = 70, beyond the label's end at 60.
  const StateCase cases[] = {
      {"a printed label only", kLabel, false, false},
      {"the page a pixel off", std::string(kLabel) + "-fill none -stroke black -strokewidth 2 "
                                                     "-draw 'rectangle 23,23 178,78'",
       false, false},
      {"handwriting beside the label",
       std::string(kLabel) + "-fill none -stroke black -strokewidth 3 "
                             "-draw 'bezier 70,60 90,35 120,70 150,40'",
       true, false},
      {"a faint tick", std::string(kLabel) + "-stroke gray55 -strokewidth 2 "
                                             "-draw 'polyline 208,40 216,50 232,28'",
       false, true},
      // About 5 per mille of the text field: filled, though a check field needs more.
      {"a short thin stroke", std::string(kLabel) + "-fill none -stroke gray35 -strokewidth 1 "
                                                    "-draw 'line 90,55 140,48'",
       true, false},
      {"a stray dot",
       std::string(kLabel) +
           "-fill black -stroke none -draw 'circle 100,50 101,50' -draw 'circle 220,40 221,40'",
       false, false},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<FieldReading> readings =
        Read(DrawPage(tree, "page.bmp", c.marks), plan, tree);
    ASSERT_EQ(2u, readings.size());
    EXPECT_EQ(c.text_inked, readings[0].inked) << readings[0].ink;
    EXPECT_EQ(c.check_inked, readings[1].inked) << readings[1].ink;
  }
}

// A barcode of every symbology read, each made by an outside encoder (zint), on a colour JPEG
// and on a Group 4 TIFF page.
TEST(FieldReadingTest, BarcodesOfEverySymbology) {
  // `data` goes to the encoder and `text` is what the reader must return. They differ where the
  // encoder adds a check digit: for 590123412345 the weighted sum is 17 + 3 × 22 = 83, and 7 more
  // make a multiple of ten, so 5901234123457 is read.
  struct Symbol {
    const char* zint;
    const char* data;
    const char* text;
  };
  const Symbol symbols[] = {
      {"QRCODE", "姓名 A123456789", "姓名 A123456789"},
      {"DATAMATRIX", "A123456789001", "A123456789001"},
      {"PDF417", "A123456789", "A123456789"},
      {"CODE128", "A123456789", "A123456789"},
      {"CODE39", "A1234567", "A1234567"},
      {"C25INTER", "12345678", "12345678"},
      {"EANX", "590123412345", "5901234123457"},
      {"EANX", "9638507", "96385074"},
      {"UPCA", "03600029145", "036000291452"},
      {"UPCE", "0123456", "01234565"},
  };
  TempTree tree;
  const std::vector<Region> regions = {{0, 0, 640, 360}};
  const FieldPlan plan({{"code", FieldKind::kBarcode}}, regions, "");
  RegionList list;
  list.regions = regions;
  // One cutter stages all the pages, 10 symbols in 2 formats and then the blank one, so nothing
  // read from one page may show up in the next.
  Cutter cutter(list);
  cutter.MeasureFields(&plan);
  for (const Symbol& symbol : symbols) {
    SCOPED_TRACE(symbol.zint + std::string(" ") + symbol.data);
    const std::string png = tree.Path("code.png");
    // The quoting keeps data with a blank in it, as in the QR code, a single argument.
    RunTool("zint --barcode=" + std::string(symbol.zint) + " --scale=2 -o " + png + " -d " +
            ShellQuote(symbol.data) + " >/dev/null");
    for (const char* kind : {"jpg", "tif"}) {
      const std::string page = tree.Path(std::string("page.") + kind);
      RunTool("convert -size 640x360 xc:white " + png + " -gravity center -composite " +
              (std::string(kind) == "tif" ? "-monochrome -compress group4 " : "-quality 90 ") +
              page);
      StagedImage staged = cutter.StageImageFile(page, tree.Path("out-"));
      ASSERT_FALSE(staged.failure);
      // An assertion that ends the test, since the lines below index the first reading.
      ASSERT_EQ(1u, staged.readings.size());
      EXPECT_TRUE(staged.readings[0].inked) << kind << ": " << staged.readings[0].unread;
      EXPECT_EQ(symbol.text, staged.readings[0].value) << kind;
    }
  }
  // Staged last, after pages that did hold barcodes. For a barcode field `inked` goes with a
  // decoded value, and `unread` gives the reason when there is none.
  RunTool("convert -size 640x360 xc:white " + tree.Path("blank.jpg"));
  StagedImage staged = cutter.StageImageFile(tree.Path("blank.jpg"), tree.Path("out-"));
  ASSERT_EQ(1u, staged.readings.size());
  EXPECT_FALSE(staged.readings[0].inked);
  EXPECT_EQ("no barcode found", staged.readings[0].unread);
}

}  // namespace
}  // namespace orvandel
