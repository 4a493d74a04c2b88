/*
 * Loads coordinate text into a RegionTable and checks three results together: the cells, the range
 * messages and the error. Load passes the text to LoadCoordinateText and turns a
 * CoordinateLoadError into plain fields, so a test can still look at what a failed load left in
 * the table. The first test gives every case a new table. The tests after it load several texts
 * into one table, because cells of an earlier load can show through a later one. The last test
 * writes regions as text and loads that text back.
 */
#include "regions/coordinate_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvandel {
namespace {

using Row = std::array<std::string, RegionTable::kColCount>;

// Rows 1 … RowCount − 1, every cell as held.
std::vector<Row> RegionRows(const RegionTable& table) {
  std::vector<Row> rows;
  for (int r = 1; r < table.RowCount(); ++r) {
    Row row;
    for (int c = 0; c < RegionTable::kColCount; ++c) row[c] = table.Cell(c, r);
    rows.push_back(row);
  }
  return rows;
}

struct LoadResult {
  std::vector<std::string> messages;
  std::string error;  // empty when the load completed
  int error_line = 0;
};

// Messages that arrive before a failure stay in the result, and the table keeps what was stored up
// to then. An exception of another type is not caught here and ends the test.
LoadResult Load(RegionTable& table, std::string_view text) {
  LoadResult result;
  try {
    LoadCoordinateText(
        table, text, [&result](const std::string& message) { result.messages.push_back(message); });
  } catch (const CoordinateLoadError& error) {
    result.error = error.what();
    result.error_line = error.Line();
  }
  return result;
}

// The loader writes these labels into column 0, numbered by table row from 1. A range message is
// the label of its row followed by a fixed text.
const std::string kLabel1 = "切割影像1";
const std::string kLabel2 = "切割影像2";
const std::string kLabel3 = "切割影像3";
const std::string kWrong1 = "切割影像1設定的範圍錯誤!";
const std::string kWrong3 = "切割影像3設定的範圍錯誤!";

struct FirstLoadCase {
  const char* name;
  std::string text;
  std::vector<Row> rows;  // the table afterwards; RowCount is their number + 1
  std::vector<std::string> messages;
  std::string error;
  int error_line = 0;
};

// The cases show two passes. The first stores the cells line by line and ends without an error at
// an empty line; the second checks the ranges row by row and converts the cells again. So
// "0,0,0,0\n1,1,2,2\n3,abc,4,4" fails in the first pass and row 1 gets no message, while
// "0,0,0,0\n10,20,110" gets the message for row 1 before the missing Y2 of row 2 fails.
TEST(LoadCoordinateTextTest, FirstLoadOverTheStartUpTable) {
  // Shared by the four cases that differ in nothing but their line ends, which must therefore give
  // the same table.
  const std::vector<Row> two_regions = {{kLabel1, "10", "20", "110", "70"},
                                        {kLabel2, "200", "20", "300", "70"}};
  const FirstLoadCase cases[] = {
      {"CR LF", "10,20,110,70\r\n200,20,300,70\r\n", two_regions, {}, ""},
      {"no final line end", "10,20,110,70\r\n200,20,300,70", two_regions, {}, ""},
      {"LF only", "10,20,110,70\n200,20,300,70\n", two_regions, {}, ""},
      {"CR only", "10,20,110,70\r200,20,300,70\r", two_regions, {}, ""},
      {"blanks before numbers", " 10,  20, 110, 70", {{kLabel1, "10", "20", "110", "70"}}, {}, ""},
      {"written back in decimal", "+007,$0A,0x1E,030", {{kLabel1, "7", "10", "30", "30"}}, {}, ""},
      {"negative", "-5,0,10,10", {{kLabel1, "-5", "0", "10", "10"}}, {}, ""},
      {"empty field is 0", ",20,110,70", {{kLabel1, "0", "20", "110", "70"}}, {}, ""},
      {"further fields dropped", "10,20,110,70,5,6", {{kLabel1, "10", "20", "110", "70"}}, {}, ""},
      {"trailing comma", "10,20,110,70,", {{kLabel1, "10", "20", "110", "70"}}, {}, ""},
      {"empty file", "", {}, {}, ""},
      {"zero width", "0,0,0,0", {{kLabel1, "0", "0", "0", "0"}}, {kWrong1}, ""},
      {"X wrong, Y cells never read", "10,20,5", {{kLabel1, "10", "20", "5", ""}}, {kWrong1}, ""},
      {"messages in row order",
       "5,0,1,1\n0,0,1,1\n0,5,1,1",
       {{kLabel1, "5", "0", "1", "1"},
        {kLabel2, "0", "0", "1", "1"},
        {kLabel3, "0", "5", "1", "1"}},
       {kWrong1, kWrong3},
       ""},
      {"blank after a number",
       "10 ,20,110,70",
       {{kLabel1, "", "", "", ""}},
       {},
       "line 1: '10 ' is not a valid integer value",
       1},
      {"out of range",
       "10,2147483648,110,70",
       {{kLabel1, "10", "", "", ""}},
       {},
       "line 1: '2147483648' is not a valid integer value",
       1},
      {"bad fifth field",
       "10,20,110,70,note",
       {{kLabel1, "10", "20", "110", "70"}},
       {},
       "line 1: 'note' is not a valid integer value",
       1},
      // "X1" is the hexadecimal form of 1; "Y1" fails.
      {"heading line",
       "X1,Y1,X2,Y2\n10,20,110,70",
       {{kLabel1, "1", "", "", ""}, {"", "", "", "", ""}},
       {},
       "line 1: 'Y1' is not a valid integer value",
       1},
      {"semicolons",
       "10;20;110;70",
       {{kLabel1, "", "", "", ""}},
       {},
       "line 1: '10;20;110;70' is not a valid integer value",
       1},
      // Spreadsheets' "CSV UTF-8" begins with one.
      {"byte-order mark skipped",
       "\xEF\xBB\xBF"
       "10,20,110,70\r\n",
       {{kLabel1, "10", "20", "110", "70"}},
       {},
       ""},
      {"byte-order mark only at the start",
       "10,20,110,70\n\xEF\xBB\xBF"
       "1,2,3,4",
       {{kLabel1, "10", "20", "110", "70"}, {kLabel2, "", "", "", ""}},
       {},
       "line 2: '\xEF\xBB\xBF"
       "1' is not a valid integer value",
       2},
      {"bad line 3: no range message yet",
       "0,0,0,0\n1,1,2,2\n3,abc,4,4\n",
       {{kLabel1, "0", "0", "0", "0"}, {kLabel2, "1", "1", "2", "2"}, {kLabel3, "3", "", "", ""}},
       {},
       "line 3: 'abc' is not a valid integer value",
       3},
      {"fewer fields: empty Y2 fails",
       "10,20,110",
       {{kLabel1, "10", "20", "110", ""}},
       {},
       "line 1: '' is not a valid integer value",
       1},
      {"blank line in the middle",
       "0,0,0,0\n\n200,20,300,70\n",
       {{kLabel1, "0", "0", "0", "0"}, {"", "", "", "", ""}, {"", "", "", "", ""}},
       {kWrong1},
       "line 2: '' is not a valid integer value",
       2},
      {"LF then CR are two line ends",
       "1,1,2,2\n\r3,3,4,4",
       {{kLabel1, "1", "1", "2", "2"}, {"", "", "", "", ""}, {"", "", "", "", ""}},
       {},
       "line 2: '' is not a valid integer value",
       2},
      {"extra empty line at the end",
       "10,20,110,70\n\n",
       {{kLabel1, "10", "20", "110", "70"}, {"", "", "", "", ""}},
       {},
       "line 2: '' is not a valid integer value",
       2},
      {"only a line end",
       "\r\n",
       {{"", "", "", "", ""}},
       {},
       "line 1: '' is not a valid integer value",
       1},
      {"messages before a failing row",
       "0,0,0,0\n10,20,110",
       {{kLabel1, "0", "0", "0", "0"}, {kLabel2, "10", "20", "110", ""}},
       {kWrong1},
       "line 2: '' is not a valid integer value",
       2},
  };
  for (const FirstLoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each case, since a short line would otherwise show cells of the case before.
    RegionTable table;
    const LoadResult result = Load(table, c.text);
    EXPECT_EQ(c.error, result.error);
    EXPECT_EQ(c.error_line, result.error_line);
    EXPECT_EQ(c.messages, result.messages);
    EXPECT_EQ(static_cast<int>(c.rows.size()) + 1, table.RowCount());
    EXPECT_EQ(c.rows, RegionRows(table));
    // The heading row has to survive every load, including a failed one and the empty text that
    // leaves no other row.
    EXPECT_EQ("終止座標:Y2", table.Cell(4, 0));
  }
}

TEST(LoadCoordinateTextTest, ShorterFileReplacesTheVisibleTable) {
  RegionTable table;
  // An ASSERT, because the checks below mean nothing if the preparing load did not complete.
  ASSERT_EQ("", Load(table, "1,1,2,2\n3,3,4,4\n5,5,6,6\n").error);
  ASSERT_EQ("", Load(table, "10,20,110,70\n200,20,300,70\n").error);
  EXPECT_EQ(2, table.RegionCount());
  EXPECT_EQ((Region{200, 20, 300, 70}), table.RegionAt(2));
}

// Both texts have two lines, so row 2 is not erased in between. "5,6,7" writes X1, Y1 and X2 and
// leaves Y2 at 70 from the first load; the range check then reads 6 to 70 and is content. Over a
// new table a line of three fields fails on its empty Y2.
TEST(LoadCoordinateTextTest, ShortLineKeepsTheEarlierCell) {
  RegionTable table;
  ASSERT_EQ("", Load(table, "10,20,110,70\n200,20,300,70\n").error);
  const LoadResult result = Load(table, "1,2,3,4\n5,6,7\n");
  EXPECT_EQ("", result.error);
  EXPECT_TRUE(result.messages.empty());
  EXPECT_EQ((std::vector<Row>{{kLabel1, "1", "2", "3", "4"}, {kLabel2, "5", "6", "7", "70"}}),
            RegionRows(table));
}

TEST(LoadCoordinateTextTest, FailureAtLine3Of5LeavesLaterRowsFromTheEarlierFile) {
  RegionTable table;
  ASSERT_EQ("", Load(table, "1,1,11,11\n2,2,12,12\n3,3,13,13\n4,4,14,14\n5,5,15,15\n").error);
  const LoadResult result = Load(table, "6,6,16,16\n7,7,17,17\n8,8,x,18\n9,9,19,19\n0,0,1,1\n");
  EXPECT_EQ("line 3: 'x' is not a valid integer value", result.error);
  EXPECT_EQ(3, result.error_line);
  EXPECT_EQ((std::vector<Row>{{kLabel1, "6", "6", "16", "16"},
                              {kLabel2, "7", "7", "17", "17"},
                              {kLabel3, "8", "8", "13", "13"},
                              {"切割影像4", "4", "4", "14", "14"},
                              {"切割影像5", "5", "5", "15", "15"}}),
            RegionRows(table));
}

// Rows that a shorter file removed are erased: a later longer file that stops at an empty
// line finds empty rows, not the values of the first file.
TEST(LoadCoordinateTextTest, RemovedRowsDoNotComeBack) {
  RegionTable table;
  ASSERT_EQ("", Load(table, "1,1,2,2\n3,3,4,4\n5,5,6,6\n").error);
  ASSERT_EQ("", Load(table, "1,1,2,2\n").error);
  const LoadResult result = Load(table, "1,1,2,2\n\n5,5,6,6\n");
  EXPECT_EQ("line 2: '' is not a valid integer value", result.error);
  // Index 1 is table row 2, as RegionRows leaves out the heading row.
  EXPECT_EQ((Row{"", "", "", "", ""}), RegionRows(table).at(1));
}

TEST(CoordinateFileTextTest, WritesWhatTheLoaderReadsBack) {
  // Two of these rows are out of range on loading: the third has Y2 0 below Y1 2147483647, and the
  // fourth has X1 equal to X2. The limits of 32 bits show that no digit or sign is lost on the
  // way.
  const std::vector<Region> regions = {
      {10, 20, 110, 70}, {-5, 0, 0, 3}, {INT32_MIN, INT32_MAX, 0, 0}, {7, 7, 7, 9}};
  const std::string text = CoordinateFileText(regions);
  // Lines are joined by CR LF, with none after the last.
  EXPECT_EQ("10,20,110,70\r\n-5,0,0,3\r\n-2147483648,2147483647,0,0\r\n7,7,7,9", text);
  RegionTable table;
  // The reversed and empty rows get their range messages and still load.
  EXPECT_EQ(2u, Load(table, text).messages.size());
  // Stops here on a wrong count, so the loop cannot index past the end of regions. Table rows
  // count from 1 and the vector from 0.
  ASSERT_EQ(static_cast<int>(regions.size()), table.RegionCount());
  for (int k = 1; k <= table.RegionCount(); ++k) {
    EXPECT_EQ(regions[static_cast<std::size_t>(k - 1)], table.RegionAt(k));
  }
  EXPECT_EQ("", CoordinateFileText({}));
}

}  // namespace
}  // namespace orvandel
