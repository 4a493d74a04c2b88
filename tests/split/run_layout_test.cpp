#include "split/run_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "support/form_pages.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TempTree;

std::string FormPage(unsigned form) {
  forms::Page page(600, 850);
  forms::DrawLayout(page, form);
  return forms::Jpeg(page, 90);
}

// The failure of loading the forms in `folder`, "@" for the tree's root; "" when they load.
std::string LoadFailure(const TempTree& tree, const std::string& folder) {
  try {
    RunLayout::LoadForms(tree.Path(folder), [](const std::string&) {});
  } catch (const Exception& error) {
    std::string text = std::string(error.what()) + "\n" + error.Cause();
    for (std::size_t at; (at = text.find(tree.Path(""))) != std::string::npos;) {
      text.replace(at, tree.Path("").size(), "@");
    }
    return text;
  }
  return "";
}

TEST(RunLayoutTest, FormsLoadInListOrderWithTheirRegions) {
  TempTree tree;
  tree.File("f/b.jpg", FormPage(2));
  tree.File("f/b.csv", "1,1,20,20\n");
  tree.File("f/a.jpg", FormPage(1));
  tree.File("f/a.CSV", "1,1,20,20\n5,5,30,30\n");
  tree.File("f/notes.txt", "other files are left alone\n");
  const RunLayout set = RunLayout::LoadForms(tree.Path("f"), [](const std::string&) {});
  ASSERT_EQ(2u, set.Forms().size());
  EXPECT_EQ("a", set.Forms()[0].name);
  EXPECT_EQ(2u, set.Forms()[0].regions.regions.size());
  EXPECT_EQ("b", set.Forms()[1].name);
  EXPECT_EQ(set.Forms()[1].reference.get(), set.Pages()[1].reference);
  // Pages are planned with the longest form's outputs and go below their form's folder.
  EXPECT_TRUE(set.SortsByForm());
  EXPECT_TRUE(set.Aligns());
  EXPECT_EQ(2, set.LongestRegionCount());
  EXPECT_EQ("/out/b/sub/p-", set.OutputPrefix(1, "/out", "/out/sub/p-"));
  EXPECT_EQ(tree.Path("f"), set.ExcludedFolder());
}

// A coordinate table is one unnamed form: its outputs keep the image's own prefix, the walk
// leaves nothing out, and every row is planned, also past one that does not read (the cut then
// fails there), as a run of the table alone plans them.
TEST(RunLayoutTest, APlainTableIsOneUnnamedFormUnderTheImagesOwnPrefix) {
  RegionTable table;
  table.SetRowCount(4);
  for (const int row : {1, 2, 3}) {
    for (const int col : {RegionTable::kX1Col, RegionTable::kY1Col, RegionTable::kX2Col,
                          RegionTable::kY2Col}) {
      table.SetCell(col, row, row == 2 && col == RegionTable::kY2Col ? "x" : "10");
    }
  }
  const RunLayout plain = RunLayout::Plain(table);
  ASSERT_EQ(1u, plain.Forms().size());
  EXPECT_EQ("", plain.Forms()[0].name);
  EXPECT_EQ(1u, plain.Forms()[0].regions.regions.size());
  EXPECT_FALSE(plain.SortsByForm());
  EXPECT_FALSE(plain.Aligns());
  EXPECT_TRUE(plain.Pages().empty());
  EXPECT_EQ(3, plain.LongestRegionCount());
  EXPECT_EQ("/out/sub/p-", plain.OutputPrefix(0, "/out", "/out/sub/p-"));
  EXPECT_EQ("", plain.ExcludedFolder());
}

// Every fault of the folder is found before any page is cut, naming the file at fault.
TEST(RunLayoutTest, AFaultyFolderIsRefusedUpFront) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string failure;
    // Links made after the files: their path and what they point to.
    std::vector<std::pair<std::string, std::string>> links = {};
  };
  const std::string page = FormPage(1);
  const std::string kRefused = "Cannot use the forms of @f\n";
  const Case cases[] = {
      {"an empty folder",
       {{"f/readme.txt", "x"}},
       kRefused + "it holds no reference page with a coordinate file of the same name"},
      {"a page without coordinates",
       {{"f/a.jpg", page}, {"f/a.csv", "1,1,9,9\n"}, {"f/b.jpg", page}},
       kRefused + "the reference page @f/b.jpg has no coordinate file @f/b.csv"},
      {"coordinates without a page",
       {{"f/a.jpg", page}, {"f/a.csv", "1,1,9,9\n"}, {"f/c.csv", "1,1,9,9\n"}},
       kRefused + "the coordinate file @f/c.csv has no reference page of the same name"},
      {"two pages of one name",
       {{"f/a.jpg", page}, {"f/a.png", page}, {"f/a.csv", "1,1,9,9\n"}},
       kRefused + "two reference pages of the form a: @f/a.jpg and @f/a.png"},
      {"a bad coordinate file",
       {{"f/a.jpg", page}, {"f/a.csv", "1,1,x,9\n"}},
       kRefused +
           "the coordinate file @f/a.csv does not load: line 1: 'x' is not a valid integer value"},
      {"an empty coordinate file",
       {{"f/a.jpg", page}, {"f/a.csv", ""}},
       kRefused + "the coordinate file @f/a.csv holds no region"},
      {"a blank reference page",
       {{"f/a.jpg", forms::Jpeg(forms::Page(600, 850), 90)}, {"f/a.csv", "1,1,9,9\n"}},
       kRefused + "the reference page @f/a.jpg shows 0 distinctive places, at least 7 needed: it "
                  "is too small or too blank to align on"},
      // The reader's own words follow the file that does not load.
      {"a reference page linked to a text file",
       {{"passwd", "root:x:0:0:root:/root:/bin/sh\n"}, {"f/a.csv", "1,1,9,9\n"}},
       kRefused + "the reference page @f/a.jpg does not load: JPEG error #53 (Not a JPEG file: "
                  "starts with 0x72 0x6f)",
       {{"f/a.jpg", "../passwd"}}},
      {"a damaged BMP reference page",
       {{"f/a.bmp", "BM" + std::string(40, '\0')}, {"f/a.csv", "1,1,9,9\n"}},
       kRefused + "the reference page @f/a.bmp does not load: Bitmap image is not valid (an info "
                  "header of 0 bytes; a BMP's is 12 (OS/2) or 40 or more (Windows))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Folder("f");
    for (const auto& [path, bytes] : c.files) tree.File(path, bytes);
    for (const auto& [path, target] : c.links) {
      std::filesystem::create_symlink(target, tree.Path(path));
    }
    EXPECT_EQ(c.failure, LoadFailure(tree, "f"));
  }
}

}  // namespace
}  // namespace orvandel
