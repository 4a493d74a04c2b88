#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/form_pages.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

using orvandel::testing::TempTree;

// "@" in an argument or a message stands for the tree's root.
std::string Rooted(std::string text, const TempTree& tree) {
  // The slash after "@" is part of the texts here, so the bare root is put in. The loop ends only
  // if the root's path holds no "@" itself.
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, tree.Root());
  return text;
}

// The blank printed page of form `form`.
std::string FormPage(unsigned form) {
  orvandel::forms::Page page(600, 850);
  orvandel::forms::DrawLayout(page, form);
  return orvandel::forms::Jpeg(page, 90);
}

// An output named on the command line that would replace what the command reads, or a report
// that would replace a source image, be cut as one or be replaced by an output, is refused
// (exit 2) before anything is written; reports and previews elsewhere are written.
TEST(OutputGuardTest, AnOutputNeverReplacesAnInput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // "" when refused means: not checked beyond the exit code
  };
  const std::string kSame = ", which it would replace\n";
  const Case cases[] = {
      {"report over an input scan",
       {"run", "@/r.csv", "@/rp", "@/out", "--report", "@/rp/form-0001.jpg"},
       2,
       "Cannot create file @/rp/form-0001.jpg.\n@/rp/form-0001.jpg: a name the run takes as a "
       "source image in the input folder\n"},
      {"report over a scan in a subfolder",
       {"run", "@/r.csv", "@/rp", "@/out", "--subfolders", "--report", "@/rp/sub/x.JPG"},
       2,
       "Cannot create file @/rp/sub/x.JPG.\n@/rp/sub/x.JPG: a name the run takes as a source "
       "image in the input folder\n"},
      {"report where a new scan would be cut",
       {"run", "@/r.csv", "@/rp", "@/out", "--report", "@/rp/report.bmp"},
       2,
       ""},
      {"report over the coordinate file",
       {"run", "@/r.csv", "@/rp", "@/out", "--report", "@/rp/../r.csv"},
       2,
       "Cannot create file @/rp/../r.csv.\n@/rp/../r.csv: the same file as the coordinate file "
       "@/r.csv" + kSame},
      {"report over the reference page",
       {"run", "@/r.csv", "@/rp", "@/out", "--align", "@/ref.jpg", "--report", "@/ref.jpg"},
       2,
       "Cannot create file @/ref.jpg.\n@/ref.jpg: the same file as the reference page @/ref.jpg" +
           kSame},
      {"report under an output's name",
       {"run", "@/r.csv", "@/rp", "@/out", "--report", "@/out/form-0001001.JPG"},
       2,
       "Cannot create file @/out/form-0001001.JPG.\n@/out/form-0001001.JPG: a name the run's "
       "outputs take in the output folder\n"},
      {"report under a mirrored output's name",
       {"run", "@/r.csv", "@/rp", "@/out", "--subfolders", "--mirror", "--format", "png",
        "--report", "@/out/sub/x002.PNG"},
       2,
       ""},
      {"preview over its page",
       {"preview", "@/r.csv", "@/same.jpg", "@/same.jpg"},
       2,
       "Cannot create file @/same.jpg.\n@/same.jpg: the same file as the page @/same.jpg" + kSame},
      {"preview over its page through a link",
       {"preview", "@/r.csv", "@/same.jpg", "@/link.jpg"},
       2,
       ""},
      {"preview over the coordinate file",
       {"preview", "@/r.csv", "@/same.jpg", "@/r.csv"},
       2,
       "Cannot create file @/r.csv.\n@/r.csv: the same file as the coordinate file @/r.csv" +
           kSame},
      {"cut over its reference page",
       {"cut", "@/r.csv", "@/same.jpg", "@/c-", "--align", "@/c-same002.JPG"},
       2,
       "Cannot create file @/c-same002.JPG.\n@/c-same002.JPG: the same file as the reference "
       "page @/c-same002.JPG" +
           kSame},
      // Checked for every form's outputs before the page is aligned: the page is of form
      // x-scan001, whose folder is the forms folder itself.
      {"cut by form over a reference page",
       {"cut", "--forms", "@/x-scan001", "@/scan.jpg", "@/x-"},
       2,
       "Cannot create file @/x-scan001/x-scan001.JPG.\n@/x-scan001/x-scan001.JPG: the same file "
       "as the reference page @/x-scan001/x-scan001.JPG" +
           kSame},
      // Beside the trees, or under names no output and no source can take: written.
      {"report beside the trees", {"run", "@/r.csv", "@/rp", "@/out", "--report", "@/rep.csv"},
       0, ""},
      {"report in the output folder",
       {"run", "@/r.csv", "@/rp", "@/out", "--report", "@/out/report.csv"},
       0,
       ""},
      {"report named like an output beyond the region count",
       {"run", "@/r.csv", "@/rp", "@/out", "--report", "@/out/form-0001003.JPG"},
       0,
       ""},
      {"report in a subfolder the run does not walk",
       {"run", "@/r.csv", "@/rp", "@/out", "--report", "@/rp/sub/y.jpg"},
       0,
       ""},
      {"preview beside its page", {"preview", "@/r.csv", "@/same.jpg", "@/same.png"}, 0, ""},
  };
  const std::string form_page = FormPage(1);
  const std::string other_form_page = FormPage(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.File("r.csv", "0,0,10,10\n5,5,20,20\n");
    tree.Image("rp/form-0001.jpg", 1);
    tree.Image("rp/form-0002.bmp", 2);
    tree.Image("rp/sub/x.JPG", 3);
    tree.Image("same.jpg", 4);
    tree.Image("ref.jpg", 5);
    tree.Image("c-same002.JPG", 6);
    tree.Link("link.jpg", tree.Path("same.jpg"));
    tree.Folder("out/sub");
    tree.File("scan.jpg", form_page);
    tree.File("x-scan001/x-scan001.JPG", form_page);
    tree.File("x-scan001/x-scan001.csv", "50,50,400,150\n");
    tree.File("x-scan001/other.jpg", other_form_page);
    tree.File("x-scan001/other.csv", "40,40,300,120\n");
    const auto before = tree.Contents("");
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Rooted(arg, tree));
    const SplitResult result = SplitChild(args, {}).Wait();
    EXPECT_EQ(c.exit_code, result.exit_code) << result.err;
    if (!c.err.empty()) {
      EXPECT_EQ(Rooted(c.err, tree), result.err);
    }
    if (c.exit_code == 2) {
      EXPECT_TRUE(before == tree.Contents("")) << "something was written";
    }
  }
}

}  // namespace
