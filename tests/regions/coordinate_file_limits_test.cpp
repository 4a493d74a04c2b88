#include <gtest/gtest.h>

#include <string>

#include "base/exceptions.h"
#include "regions/coordinate_file.h"
#include "regions/region_table.h"

namespace {

using orvandel::LoadCoordinateText;
using orvandel::RegionTable;

void Ignore(const std::string&) {}

// Millions of empty lines make as many rows, each empty: the load fails at the first of them
// as for a short file, and the rows hold no cells.
TEST(CoordinateFileLimitsTest, MillionsOfEmptyLinesAreRowsWithoutCells) {
  RegionTable table;
  const std::string text = "0,0,10,10\n" + std::string(3'000'000, '\n');
  try {
    LoadCoordinateText(table, text, Ignore);
    FAIL() << "the load passed";
  } catch (const orvandel::CoordinateLoadError& error) {
    EXPECT_EQ(2, error.Line());
  }
  EXPECT_EQ(3'000'002, table.RowCount());
  EXPECT_EQ("10", table.Cell(3, 1));
  EXPECT_EQ("", table.Cell(4, 2'999'999));
  // A shorter load then erases them.
  LoadCoordinateText(table, "1,2,3,4", Ignore);
  EXPECT_EQ(2, table.RowCount());
}

// Rows with cells are bounded: too many fail before the table changes.
TEST(CoordinateFileLimitsTest, TooManyWrittenRowsFailBeforeTheTableChanges) {
  RegionTable table;
  LoadCoordinateText(table, "1,2,3,4", Ignore);
  std::string text;
  for (int i = 0; i <= (1 << 18); ++i) text += "1\n";
  EXPECT_THROW(LoadCoordinateText(table, text, Ignore), orvandel::EOutOfResources);
  EXPECT_EQ(2, table.RowCount());
  EXPECT_EQ("4", table.Cell(4, 1));
  // One row fewer loads.
  text.resize(text.size() - 2);
  EXPECT_THROW(LoadCoordinateText(table, text, Ignore), orvandel::CoordinateLoadError);
  EXPECT_EQ((1 << 18) + 1, table.RowCount());
}

}  // namespace
