#include "imaging/picture_page.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error_text.h"
#include "base/exceptions.h"
#include "support/run_program.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using testing::TempTree;

// Three pages told apart by their widths (10, 20, 30 pixels), a TIFF made by ImageMagick and a
// PDF by img2pdf; and a JPEG, a file of one page.
class PicturePageTest : public ::testing::Test {
 protected:
  PicturePageTest() {
    std::string pages;
    for (int width : {10, 20, 30}) {
      const std::string page = tree_.Path("p" + std::to_string(width) + ".png");
      RunTool("convert -size " + std::to_string(width) + "x8 xc:gray " + ShellQuote(page));
      pages += ShellQuote(page) + " ";
    }
    RunTool("convert " + pages + "-compress lzw " + ShellQuote(tree_.Path("pages.tif")));
    RunTool("img2pdf " + pages + "-o " + ShellQuote(tree_.Path("pages.pdf")));
    tree_.Image("one.jpg", 1, 40, 30);
  }

  TempTree tree_;
};

TEST_F(PicturePageTest, EveryPageOfEveryKind) {
  struct Case {
    const char* file;
    int page;
    int width;
  };
  const Case cases[] = {
      {"pages.tif", 1, 10}, {"pages.tif", 2, 20}, {"pages.tif", 3, 30},
      {"pages.pdf", 1, 10}, {"pages.pdf", 3, 30}, {"one.jpg", 1, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page));
    EXPECT_EQ(LoadPicturePage(tree_.Path(c.file), c.page)->Width(), c.width);
  }
  EXPECT_EQ(PageCount(tree_.Path("pages.tif")), 3);
  EXPECT_EQ(PageCount(tree_.Path("pages.pdf")), 3);
  EXPECT_EQ(PageCount(tree_.Path("one.jpg")), 1);
}

// A page the file does not hold is named with the file, and the cause says what it holds.
TEST_F(PicturePageTest, APageBeyondTheLastIsRefused) {
  struct Case {
    const char* file;
    int page;
    const char* detail;
  };
  const Case cases[] = {
      {"pages.tif", 4, "the file has 3 pages"},
      {"pages.pdf", 9, "the file has 3 pages"},
      {"one.jpg", 2, "the file has 1 page"},
      {"one.jpg", 0, "pages are numbered from 1"},
  };
  for (const Case& c : cases) {
    const std::string path = tree_.Path(c.file);
    SCOPED_TRACE(path);
    try {
      LoadPicturePage(path, c.page);
      ADD_FAILURE() << "no failure";
    } catch (const EInvalidGraphic& failure) {
      EXPECT_EQ(failure.what(), "There is no page " + std::to_string(c.page) + " in " + path);
      EXPECT_EQ(FailureDetail(failure), c.detail);
    }
  }
}

}  // namespace
}  // namespace orvandel
