#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/form_pages.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

using orvandel::testing::TempTree;
namespace forms = orvandel::forms;

// The same form filled in three times (A4 at 100 dpi), a blank page, and two regions.
void MakeTree(const TempTree& tree) {
  for (int fill = 1; fill <= 3; ++fill) {
    forms::Page page(827, 1170);
    forms::FillIn(page, forms::DrawLayout(page, 1), fill);
    forms::Soften(page);
    tree.File(fill == 1 ? "reference.jpg" : "in/p" + std::to_string(fill) + ".jpg",
              forms::Jpeg(page, 90));
  }
  tree.File("in/z-blank.jpg", forms::Jpeg(forms::Page(827, 1170, 240), 90));
  tree.File("r.csv", "50,50,400,150\n60,900,500,1000\n");
  tree.Folder("out");
}

TEST(AlignOptionsTest, RunCountsAlignedImagesAndFailsThoseThatCannotBe) {
  TempTree tree;
  MakeTree(tree);
  const SplitResult result = RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"),
                                       "--align", tree.Path("reference.jpg"), "--keep-going"});
  EXPECT_EQ(3, result.exit_code) << result.err;
  EXPECT_TRUE(std::regex_match(
      result.out,
      std::regex("2 images cut, 1 failed, 0 warnings, 4 files written, [0-9.]+ seconds\n"
                 "2 images aligned, largest shift [0-9.]+ pixels, largest angle [0-9.]+ degrees\n")))
      << result.out;
  EXPECT_NE(std::string::npos,
            result.err.find("Cannot align " + tree.Path("in/z-blank.jpg") + " to the reference page"))
      << result.err;
}

TEST(AlignOptionsTest, BadUsesAreUsageErrors) {
  TempTree tree;
  MakeTree(tree);
  struct Case {
    const char* name;
    std::initializer_list<std::string> args;
  };
  const Case cases[] = {
      {"deskew without a reference",
       {"cut", tree.Path("r.csv"), tree.Path("in/p2.jpg"), tree.Path("out/"), "--deskew"}},
      {"a reference that cannot be read",
       {"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--align",
        tree.Path("missing.jpg")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(2, RunSplit(c.args).exit_code);
  }
  EXPECT_TRUE(tree.Contents("out").empty());
}

}  // namespace
