#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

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

// A reference page that cannot be read, or on which no page could be aligned, is refused once,
// before any page is cut, naming it.
TEST(AlignOptionsTest, BadUsesAreUsageErrors) {
  TempTree tree;
  MakeTree(tree);
  tree.File("notimg.jpg", "x\n");
  tree.Folder("folder.jpg");
  tree.File("white.jpg", forms::Jpeg(forms::Page(850, 1100, 255), 90));
  tree.File("tiny.jpg", forms::Jpeg(forms::Page(8, 8, 0), 90));
  const std::string kTooFew =
      ": 0 distinctive places found, at least 7 needed: the page is too small or too blank to "
      "align on\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // "@" stands for the tree's root; "" for the parser's own text
  };
  const Case cases[] = {
      {"deskew without a reference",
       {"cut", "@r.csv", "@in/p2.jpg", "@out/", "--deskew"},
       ""},
      {"a reference that cannot be read",
       {"run", "@r.csv", "@in", "@out", "--align", "@missing.jpg"},
       "Cannot open file @missing.jpg.\n@missing.jpg: No such file or directory\n"},
      {"a reference that is no picture",
       {"run", "@r.csv", "@in", "@out", "--align", "@notimg.jpg"},
       "JPEG error #53.\n@notimg.jpg: Not a JPEG file: starts with 0x78 0x0a\n"},
      {"a folder as reference",
       {"run", "@r.csv", "@in", "@out", "--align", "@folder.jpg"},
       "Cannot open file @folder.jpg.\n@folder.jpg: it is a folder\n"},
      {"the input folder as reference",
       {"run", "@r.csv", "@in", "@out", "--align", "@in"},
       "Cannot open file @in.\n@in: it is a folder\n"},
      {"a blank reference",
       {"run", "@r.csv", "@in", "@out", "--align", "@white.jpg"},
       "Cannot align pages to the reference page @white.jpg.\n@white.jpg" + kTooFew},
      {"a tiny reference",
       {"cut", "@r.csv", "@in/p2.jpg", "@out/", "--align", "@tiny.jpg"},
       "Cannot align pages to the reference page @tiny.jpg.\n@tiny.jpg" + kTooFew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (std::string arg : c.args) {
      if (arg[0] == '@') arg = tree.Path(arg.substr(1));
      args.push_back(arg);
    }
    const SplitResult result = SplitChild(args, {}).Wait();
    EXPECT_EQ(2, result.exit_code);
    if (c.err.empty()) continue;
    std::string err = c.err;
    for (std::size_t at; (at = err.find('@')) != std::string::npos;) {
      err.replace(at, 1, tree.Path(""));
    }
    EXPECT_EQ(err, result.err);
  }
  EXPECT_TRUE(tree.Contents("out").empty());
}

}  // namespace
