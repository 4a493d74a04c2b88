/*
 * Pins down the text that gives each region of a coordinate file one line with a name and a kind.
 * Parsing checks the lines against the number of regions, and writing must give text that parses
 * to the same fields. Loading derives the file's path from the coordinate file's, so the last test
 * alone needs a folder on disk.
 */
#include "regions/field_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace orvandel {
namespace {

struct FitCase {
  const char* name;
  std::string text;
  int regions;
  std::vector<FormField> fields;
};

// A line without a comma is a text field. A line end closes its line and opens no further one, so
// three lines with the last one ended fit three regions, not four.
TEST(FieldFileTest, LinesThatFit) {
  const FitCase cases[] = {
      {"names and kinds", "姓名\r\n身分證字號,text\r\n已婚,check\r\n條碼,barcode", 4,
       {{"姓名", FieldKind::kText},
        {"身分證字號", FieldKind::kText},
        {"已婚", FieldKind::kCheck},
        {"條碼", FieldKind::kBarcode}}},
      {"LF and CR line ends, the last line ended", "a\nb,check\rc\n", 3,
       {{"a", FieldKind::kText}, {"b", FieldKind::kCheck}, {"c", FieldKind::kText}}},
      {"unnamed fields are empty lines", "\r\n,check\r\n", 2,
       {{"", FieldKind::kText}, {"", FieldKind::kCheck}}},
      {"a byte order mark first", "\xEF\xBB\xBFname", 1, {{"name", FieldKind::kText}}},
      {"no regions, no lines", "", 0, {}},
      {"blanks belong to the name", " a b ,check", 1, {{" a b ", FieldKind::kCheck}}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fields, ParseFieldText(c.text, c.regions));
  }
}

struct MisfitCase {
  std::string text;
  int regions;
  std::string error;
  int line;
};

TEST(FieldFileTest, LinesThatDoNotFitNameTheLine) {
  const MisfitCase cases[] = {
      {"a\r\nb\r\nc", 2, "line 3: the coordinate file has 2 regions, and this line would be a "
                         "field of none", 3},
      {"a\r\n", 3, "line 2: no field for region 2: the coordinate file has 3 regions, this file "
                   "1 lines", 2},
      {"", 1, "line 1: no field for region 1: the coordinate file has 1 regions, this file 0 "
              "lines", 1},
      {"a\r\nb,box", 2, "line 2: unknown kind 'box' (text, check, barcode)", 2},
      {"a,Check", 1, "line 1: unknown kind 'Check' (text, check, barcode)", 1},
      {"a,text,check", 1, "line 1: unknown kind 'text,check' (text, check, barcode)", 1},
      {"a\nb\na", 3, "line 3: the name 'a' is that of line 1 too", 3},
      {"ok\n\xB1\xA1", 2, "line 2: the name is not UTF-8", 2},
      {"\xC0\xAF", 1, "line 1: the name is not UTF-8", 1},
      {"tab\there", 1, "line 1: the name holds a control character", 1},
      {"c1\xC2\x85", 1, "line 1: the name holds a control character", 1},
  };
  for (const MisfitCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseFieldText(c.text, c.regions);
      // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "loaded";
    } catch (const FieldLoadError& error) {
      EXPECT_EQ(c.error, error.what());
      EXPECT_EQ(c.line, error.Line());
    }
  }
}

// Unnamed text fields need their own line ends, or two of them would load back as too few lines.
TEST(FieldFileTest, SavedTextLoadsBack) {
  const std::vector<std::vector<FormField>> tables = {
      {},
      {{"", FieldKind::kText}},
      {{"", FieldKind::kText}, {"", FieldKind::kText}},
      {{"姓名", FieldKind::kText}, {"", FieldKind::kCheck}, {"id", FieldKind::kBarcode}},
  };
  for (const std::vector<FormField>& fields : tables) {
    EXPECT_EQ(fields, ParseFieldText(FieldFileText(fields), static_cast<int>(fields.size())));
  }
  EXPECT_EQ("a\r\n,check\r\n", FieldFileText({{"a", FieldKind::kText}, {"", FieldKind::kCheck}}));
}

// Only an extension of the file name is replaced: neither the dot in the folder a.b nor the one
// that begins .csv counts.
TEST(FieldFileTest, TheSideFileBesideTheCoordinateFile) {
  EXPECT_EQ("forms/regions.fields", FieldFilePathOf("forms/regions.csv"));
  EXPECT_EQ("a.b/regions.fields", FieldFilePathOf("a.b/regions"));
  EXPECT_EQ("x.y.fields", FieldFilePathOf("x.y.csv"));
  EXPECT_EQ("dir/.csv.fields", FieldFilePathOf("dir/.csv"));

  testing::TempTree tree;
  const std::string regions = tree.Path("regions.csv");
  // No field file exists yet, which is no error: both regions come back unnamed.
  EXPECT_EQ(UnnamedFields(2), LoadFieldFile(regions, 2));
  tree.File("regions.fields", "a\nb,box\n");
  try {
    LoadFieldFile(regions, 2);
    ADD_FAILURE() << "loaded";
  } catch (const FieldLoadError& error) {
    EXPECT_EQ("line 2: unknown kind 'box' (text, check, barcode)", std::string(error.what()));
    EXPECT_EQ(tree.Path("regions.fields"), error.Path());
  }
}

}  // namespace
}  // namespace orvandel
