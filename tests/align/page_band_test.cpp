#include "align/page_band.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvandel {
namespace {

// A4 at 300 dpi: the band reaches 366 rows beyond the regions (a twentieth of the height, a
// 4° turn over half the width, the medium template's search), its places half as far.
constexpr int kWidth = 2480, kHeight = 3508;

TEST(PageBandTest, TheBandHoldsTheRegionsRowsAndTheSearchsReach) {
  struct Case {
    const char* name;
    std::vector<Region> regions;
    ReferenceBand band;
  };
  const Case cases[] = {
      {"at the top", {{150, 100, 1100, 300}, {200, 560, 1200, 680}}, {{0, 1046}, {0, 863}}},
      {"a little below the top", {{150, 1100, 1100, 1300}}, {{734, 1666}, {917, 1483}}},
      // A band further from the page's top than it is high: the record of where the page
      // landed would be an extrapolation from it.
      {"in the middle", {{150, 1500, 1100, 1700}}, {}},
      {"at the bottom", {{150, 2850, 1100, 3440}}, {}},
      // Regions without area say nothing of where to look.
      {"an empty region aside", {{150, 100, 1100, 300}, {5, 3000, 5, 3100}}, {{0, 666}, {0, 483}}},
      {"over most of the page", {{150, 100, 1100, 300}, {150, 2400, 1100, 2700}}, {}},
      {"no area", {{10, 10, 10, 500}}, {}},
      {"beyond the page", {{10, 4000, 500, 4100}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReferenceBand band = BandFor(c.regions, kWidth, kHeight);
    EXPECT_EQ(band.searched, c.band.searched);
    EXPECT_EQ(band.placed, c.band.placed);
  }
}

TEST(PageBandTest, PageRowsCoverEveryScaleTheSearchAccepts) {
  // The same size: the band widened by 4 % about the page's centre.
  EXPECT_EQ(PageRows({0, 1046}, kWidth, kHeight, kWidth, kHeight), (RowBand{0, 1075}));
  EXPECT_EQ(PageRows({2484, kHeight}, kWidth, kHeight, kWidth, kHeight), (RowBand{2454, kHeight}));
  // A fax page of half the rows: the rows scale with the page's height.
  const RowBand fax = PageRows({1134, 2066}, kWidth, kHeight, 1728, 1145);
  EXPECT_LE(fax.begin, 1134 * 1145 / kHeight);
  EXPECT_GE(fax.end, 2066 * 1145 / kHeight);
  EXPECT_LT(fax.Rows(), 1145 / 2);
}

TEST(PageBandTest, RowsReadFollowTheRegionsOrTheirResampling) {
  const std::vector<Region> regions{{100, 200, 600, 300}, {100, 900, 600, 950}, {5, 5, 5, 3000}};
  const Affine shift = Similarity::Shift(12, -40.4);
  EXPECT_EQ(RowsRead(regions, shift, false, kWidth, kHeight, kHeight), (RowBand{160, 910}));
  // Deskewing reads each sample's row and the next, and a row of slack either way.
  EXPECT_EQ(RowsRead(regions, shift, true, kWidth, kHeight, kHeight), (RowBand{158, 911}));
  // A turn about the origin moves the regions' far corners most.
  const Affine turn = Similarity::Rotation(1, {0, 0});
  const RowBand turned = RowsRead(regions, turn, true, kWidth, kHeight, kHeight);
  EXPECT_EQ(turned.begin, 200);
  EXPECT_EQ(turned.end, 949 + 10 + 3);
  // Only the page's rows are read.
  EXPECT_EQ(RowsRead({{0, 3400, 50, 3600}}, shift, false, kWidth, kHeight, kHeight),
            (RowBand{3360, kHeight}));
  EXPECT_EQ(RowsRead({{0, 0, 0, 10}}, shift, false, kWidth, kHeight, kHeight).Rows(), 0);
}

}  // namespace
}  // namespace orvandel
