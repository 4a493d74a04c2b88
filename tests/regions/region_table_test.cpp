/*
 * Checks RegionTable as a grid of text cells addressed by column and then row, with headings in
 * row 0 and regions from row 1. Cells hold whatever text they are given; conversion happens in
 * RegionAt.
 */
#include "regions/region_table.h"

#include <gtest/gtest.h>

#include <string>

#include "base/exceptions.h"

namespace orvandel {
namespace {

TEST(RegionTableTest, StartUpTableHasHeaderAndOneEmptyRegion) {
  const RegionTable table;
  EXPECT_EQ(2, table.RowCount());
  EXPECT_EQ(1, table.RegionCount());
  const std::string header[] = {"", "起始座標:X1", "起始座標:Y1", "終止座標:X2", "終止座標:Y2"};
  for (int c = 0; c < RegionTable::kColCount; ++c) {
    EXPECT_EQ(header[c], table.Cell(c, 0));
    EXPECT_EQ("", table.Cell(c, 1));
  }
}

TEST(RegionTableTest, RegionAtBeforeAnyLoadFailsOnTheEmptyCell) {
  const RegionTable table;
  try {
    table.RegionAt(1);
    FAIL() << "no failure";
  } catch (const EConvertError& error) {
    EXPECT_EQ(std::string("'' is not a valid integer value"), error.what());
  }
}

TEST(RegionTableTest, RegionAtConvertsX1Y1X2Y2InOrderWithoutValidating) {
  RegionTable table;
  table.SetCell(1, 1, "300");
  table.SetCell(2, 1, "-20");
  // Hexadecimal $A converts to 10. X2 is then left of X1 at 300, and the region is returned all
  // the same.
  table.SetCell(3, 1, "$A");
  table.SetCell(4, 1, "70");
  EXPECT_EQ((Region{300, -20, 10, 70}), table.RegionAt(1));

  // The first cell that fails names the error, though a later one fails too.
  table.SetCell(2, 1, "y1");
  table.SetCell(3, 1, "x2");
  // The inner handler checks the message and throws again, so that EXPECT_THROW can check the
  // type.
  EXPECT_THROW(
      try { table.RegionAt(1); } catch (const EConvertError& error) {
        EXPECT_EQ(std::string("'y1' is not a valid integer value"), error.what());
        throw;
      },
      EConvertError);
}

TEST(RegionTableTest, LoweringTheRowCountErasesRows) {
  RegionTable table;
  table.SetRowCount(3);
  table.SetCell(1, 2, "5");
  // Drops row 2; the rows added by the next call must come back empty.
  table.SetRowCount(2);
  table.SetRowCount(4);
  EXPECT_EQ("", table.Cell(1, 2));
  EXPECT_EQ("", table.Cell(0, 3));
  EXPECT_EQ("起始座標:X1", table.Cell(1, 0));
}

TEST(RegionTableTest, RowLabel) {
  EXPECT_EQ("切割影像3", RowLabel(3));
  EXPECT_EQ("切割影像12", RowLabel(12));
}

}  // namespace
}  // namespace orvandel
