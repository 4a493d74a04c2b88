// Alignment on pages that people outside the project scanned (tests/data/realscans): a blank
// exam form rendered at 300 dpi as the reference, and three filled-in copies of a later print
// of it scanned at 200 dpi. The print differs from the blank a little (words set in another
// weight, a table a few tenths of a per cent narrower, digit boxes a pixel wider or narrower),
// so the page's fit alone misses the table's cells by up to two pixels, and each field must be
// found by its own surroundings or refused.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "align/page_alignment.h"
#include "align/reference_page.h"
#include "base/exceptions.h"
#include "imaging/picture.h"

namespace orvandel {
namespace {

std::string RealScan(const std::string& name) {
  return std::string(ORVANDEL_TESTDATA_DIR) + "/realscans/" + name;
}

// The cells of the examiner's table (question and marks, header to total) and the seven digit
// boxes of the student number, on the blank.
const std::vector<Region> kFields = {
    {1535, 1967, 1759, 2052}, {1766, 1967, 2165, 2052}, {1535, 2059, 1759, 2152},
    {1766, 2059, 2165, 2152}, {1535, 2159, 1759, 2252}, {1766, 2159, 2165, 2252},
    {1535, 2259, 1759, 2353}, {1766, 2259, 2165, 2353}, {1535, 2360, 1759, 2453},
    {1766, 2360, 2165, 2453}, {1535, 2460, 1759, 2553}, {1766, 2460, 2165, 2553},
    {1535, 2560, 1759, 2653}, {1766, 2560, 2165, 2653}, {1684, 1208, 1728, 1283},
    {1734, 1208, 1777, 1283}, {1783, 1208, 1827, 1283}, {1833, 1208, 1876, 1283},
    {1882, 1208, 1926, 1283}, {1932, 1208, 1976, 1283}, {1982, 1208, 2025, 1283}};

// Where each field's top-left pixel lies on each page, measured without the program: the
// centres of the printed lines around the field found on the page (darkness profiles across
// each line beside its crossings) and on the blank, the cell's four crossings giving an
// affine map of the cell (a digit box: the two crossings below it, the page's scale), checked
// by eye on crops of the pages.
struct Page {
  const char* name;
  std::vector<Point> truth;
  // The field the page is refused at (1-based; 0: none), and the refusal's cause. On the first
  // copy the fifth digit box is printed about two pixels narrower than on the blank: the lines
  // beside it lie half a pixel right and one and a half left of where the page's fit puts
  // them, its top corners sit on the header's long lower edge, where a second match almost as
  // good lies a few pixels along; and of the places nearest it, the header's corners on
  // either side miss the fit by 1.00 and 0.84 pixels (the row of boxes is narrower) and the
  // third, the "t" of the title's "Sheet" set in another weight, by 1.11.
  int refused = 0;
  const char* cause = "";
};
const Page kPages[] = {
    {"sample_roll_01.jpg",
     {{1021.4, 1306.1}, {1175.2, 1305.5}, {1021.9, 1367.5}, {1175.5, 1367.2}, {1022.2, 1434.5},
      {1175.8, 1433.8}, {1022.6, 1501.0}, {1176.2, 1500.6}, {1023.4, 1568.3}, {1177.0, 1567.7},
      {1024.0, 1635.3}, {1177.5, 1634.7}, {1024.3, 1702.1}, {1177.8, 1701.5}, {1117.3, 798.7},
      {1150.4, 798.7}, {1182.6, 798.6}, {1215.6, 798.5}, {1247.1, 798.5}, {1279.5, 798.5},
      {1313.1, 798.4}},
     19,
     "region 19 (1882,1208,1926,1283) cannot be placed surely: of the 4 places of the print "
     "around it 2 are found on the page, 2 are ambiguous (a second match almost as good within "
     "the search) and 0 do not match; no two of those found agree within 1 pixel; and the 3 "
     "places of the reference page nearest it (74, 147 and 546 reference pixels away) miss the "
     "page's fit by up to 1.11 pixels, more than 1"},
    {"sample_roll_02.jpg",
     {{1022.2, 1303.7}, {1175.8, 1303.1}, {1022.5, 1365.2}, {1176.3, 1364.4}, {1023.4, 1432.0},
      {1177.0, 1431.2}, {1024.1, 1498.7}, {1177.6, 1497.9}, {1024.6, 1565.9}, {1178.2, 1565.0},
      {1025.6, 1632.8}, {1179.1, 1631.9}, {1026.2, 1699.6}, {1179.6, 1698.8}, {1117.1, 796.5},
      {1150.2, 796.4}, {1182.3, 796.2}, {1215.2, 796.0}, {1246.8, 795.9}, {1279.5, 795.7},
      {1313.0, 795.5}}},
    {"sample_roll_03.jpg",
     {{1021.8, 1315.9}, {1174.4, 1315.7}, {1022.0, 1377.4}, {1174.8, 1377.2}, {1022.2, 1444.3},
      {1175.3, 1444.0}, {1022.5, 1510.9}, {1175.6, 1510.8}, {1023.2, 1578.1}, {1175.8, 1577.8},
      {1023.6, 1645.1}, {1176.1, 1644.9}, {1024.0, 1711.7}, {1176.5, 1711.4}, {1118.1, 808.9},
      {1151.0, 809.0}, {1183.4, 809.0}, {1216.5, 808.9}, {1248.2, 808.9}, {1280.6, 808.9},
      {1314.0, 808.9}}},
};

// A field is cut right when its top-left lies within this many page pixels of the measured one.
constexpr double kWithin = 1;

// Every copy is aligned surely (not weakly) and cut on its printed fields, but for a field
// whose print does not confirm where it lies: the page is refused naming it, and without that
// field it is cut right.
TEST(RealScanTest, FilledCopiesAreCutOnTheirPrintedFieldsOrRefusedWithTheReason) {
  const std::unique_ptr<ReferencePage> reference =
      ReferencePage::Load(RealScan("blank-300dpi.png"));
  // Deskewing, the report's placements are each field's own transform at its top-left,
  // unrounded; plainly they are the pixel cut, which must land as near.
  for (const bool deskew : {true, false}) {
    PageAlignment alignment(*reference, deskew);
    for (const Page& page : kPages) {
      const std::string path = RealScan(page.name);
      const std::string what = std::string(page.name) + (deskew ? " deskewed" : " plain");
      std::vector<Region> regions = kFields;
      std::vector<Point> truth = page.truth;
      if (page.refused > 0) {
        try {
          alignment.Prepare(LoadPicture(path), path, regions);
          ADD_FAILURE() << what << " is cut";
        } catch (const EAlignError& error) {
          EXPECT_EQ("Cannot align " + path + " to the reference page", std::string(error.what()))
              << what;
          EXPECT_EQ(page.cause, error.Cause()) << what;
        }
        regions = kFields;
        regions.erase(regions.begin() + (page.refused - 1));
        truth.erase(truth.begin() + (page.refused - 1));
      }
      alignment.Prepare(LoadPicture(path), path, regions);
      const Placement& placement = alignment.Motion().placement;
      EXPECT_FALSE(placement.weak) << what;
      ASSERT_EQ(regions.size(), placement.placements.size()) << what;
      // A plain cut starts at the pixel that the field's edge, half a reference pixel before
      // its first pixel centre, falls in: up to two thirds of a page pixel more.
      const double within = deskew ? kWithin : kWithin + 0.7;
      for (std::size_t k = 0; k < regions.size(); ++k) {
        EXPECT_LE(std::abs(placement.placements[k].x - truth[k].x), within) << what << ", " << k;
        EXPECT_LE(std::abs(placement.placements[k].y - truth[k].y), within) << what << ", " << k;
      }
    }
  }
}

// A phone photograph of a filled-in answer sheet flattened by a scanning app, against another
// such copy as the reference. The sheet is bent: no affine map fits it within a pixel
// everywhere, and the page at large is matched on too few places to be sure. Fields at the
// top of the sheet are registered on that band of it; a field beyond where the band's places
// confirm the fit (the right "J" box, whose own print the reference does not mark, lies right
// of every place found, where the fit drifts two and a half pixels; the places' misses grow
// towards it) must be refused.
struct CamField {
  Region region;
  // Where the field's top-left pixel and its centre lie on the page, measured without the
  // program: each field's patch matched by an affine fit of its own (a target's turn taken from
  // a perspective map through all the fields, as a circle fixes none), checked against the
  // centres of the printed lines beside it and by eye on crops of both pages.
  Point top_left, centre;
};
const CamField kCamFields[] = {
    {{82, 189, 138, 245}, {52.18, 194.84}, {81.13, 223.08}},     // the upper left target
    {{959, 196, 1015, 252}, {955.00, 194.88}, {983.19, 222.76}},  // the upper right target
    {{322, 55, 470, 118}, {299.82, 53.78}, {376.12, 85.42}},      // "Tech" of the title
    {{258, 240, 372, 262}, {235.82, 246.12}, {294.36, 256.38}},   // "Roll Number"
    {{935, 72, 1008, 148}, {929.12, 67.91}, {965.96, 106.17}},    // the right "J" box
};

TEST(RealScanTest, FlattenedPhotoIsCutOnItsFieldsOrRefusedNamingTheField) {
  const std::unique_ptr<ReferencePage> reference =
      ReferencePage::Load(RealScan("camscanner-1.jpg"));
  const std::string path = RealScan("camscanner-2.jpg");
  for (const bool deskew : {true, false}) {
    const std::string what = deskew ? "deskewed" : "plain";
    PageAlignment alignment(*reference, deskew);
    std::vector<Region> regions;
    for (const CamField& field : kCamFields) regions.push_back(field.region);
    try {
      alignment.Prepare(LoadPicture(path), path, regions);
      ADD_FAILURE() << what << " is cut";
    } catch (const EAlignError& error) {
      EXPECT_EQ("region 5 (935,72,1008,148) cannot be placed surely: the reference page shows "
                "no print around it; and the misses of the places of the reference page near it "
                "that agree with the page's fit grow towards it, to 2.59 pixels at its corners, "
                "more than 1",
                error.Cause())
          << what;
    }
    regions.pop_back();
    alignment.Prepare(LoadPicture(path), path, regions);
    const Placement& placement = alignment.Motion().placement;
    EXPECT_FALSE(placement.weak) << what;
    ASSERT_EQ(regions.size(), placement.placements.size()) << what;
    for (std::size_t k = 0; k < regions.size(); ++k) {
      // A plain cut keeps the field's size at this scale (3 % larger) and moves it with its
      // centre, so its centre is what must land; up to half a pixel more for the whole pixel.
      const Region& r = regions[k];
      const Point got = deskew ? placement.placements[k]
                               : Point{placement.placements[k].x + (r.X2 - r.X1 - 1) / 2.0,
                                       placement.placements[k].y + (r.Y2 - r.Y1 - 1) / 2.0};
      const Point want = deskew ? kCamFields[k].top_left : kCamFields[k].centre;
      const double within = deskew ? kWithin : kWithin + 0.7;
      EXPECT_LE(std::abs(got.x - want.x), within) << what << ", " << k;
      EXPECT_LE(std::abs(got.y - want.y), within) << what << ", " << k;
    }
  }
  // Fields lower on the sheet are placed by the page at large, which is refused.
  PageAlignment alignment(*reference, true);
  std::vector<Region> regions = {{186, 603, 370, 625}, {820, 608, 918, 630}};
  try {
    alignment.Prepare(LoadPicture(path), path, regions);
    ADD_FAILURE() << "the lower fields are cut";
  } catch (const EAlignError& error) {
    EXPECT_EQ("alignment is weak: 10 of 33 places of the reference page agree, 14 are needed to "
              "be sure (--accept-weak cuts such pages with a warning)",
              error.Cause());
  }
}

}  // namespace
}  // namespace orvandel
