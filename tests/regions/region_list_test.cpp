#include "regions/region_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regions/coordinate_file.h"

namespace orvandel {
namespace {

// The table a load of `text` leaves over the start-up table, whether or not it completes.
RegionTable Loaded(std::string_view text) {
  RegionTable table;
  try {
    LoadCoordinateText(table, text, [](const std::string&) {});
  } catch (const CoordinateLoadError&) {
  }
  return table;
}

TEST(ReadRegionsTest, ReadsUpToTheFirstRowThatDoesNotConvert) {
  struct Case {
    const char* text;
    std::vector<Region> regions;
    int stopped_at;  // 0: complete
    const char* stop;
  };
  const Case cases[] = {
      {"10,20,110,70\r\n200,20,300,70", {{10, 20, 110, 70}, {200, 20, 300, 70}}, 0, ""},
      // Rows that fail the range check are read as they are.
      {"0,0,0,0\n5,1,9,3", {{0, 0, 0, 0}, {5, 1, 9, 3}}, 0, ""},
      // X2 ≤ X1 leaves the Y cells unread, so the empty Y2 cell stops the reading at row 2.
      {"1,2,3,4\n10,20,5\n7,7,8,8", {{1, 2, 3, 4}}, 2, "'' is not a valid integer value"},
      // An empty line in the middle: the rows after it are empty.
      {"1,2,3,4\n\n5,6,7,8", {{1, 2, 3, 4}}, 2, "'' is not a valid integer value"},
      {"", {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RegionList list = ReadRegions(Loaded(c.text));
    EXPECT_EQ(c.regions, list.regions);
    EXPECT_EQ(c.stopped_at == 0, list.Complete());
    EXPECT_EQ(c.stopped_at, list.StoppedAt());
    if (list.stop) {
      EXPECT_EQ(std::string(c.stop), list.stop->what());
    }
  }
}

TEST(ReadRegionsTest, TheStartUpTableStopsAtOnceAndEachThrowIsItsOwn) {
  const RegionList list = ReadRegions(RegionTable());
  EXPECT_TRUE(list.regions.empty());
  EXPECT_EQ(1, list.StoppedAt());
  // Every throw is a fresh copy: naming one image in it leaves the list's failure as it was.
  try {
    list.ThrowStop();
    FAIL() << "no failure";
  } catch (EConvertError& error) {
    EXPECT_EQ(std::string("'' is not a valid integer value"), error.what());
    error.SetPath("a.jpg");
  }
  EXPECT_EQ("", list.stop->Path());
  EXPECT_NO_THROW(ReadRegions(Loaded("1,2,3,4")).ThrowStop());
}

}  // namespace
}  // namespace orvandel
