/*
 * Runs the program on generated form pages to test aligning them to one reference page and sorting
 * them among several forms. Each test builds its own temporary tree of references, region files
 * and input pages, starts the program on it, and judges the exit code, the printed text and the
 * files left behind. Expected counts follow from the trees: images that can be aligned times the
 * regions of their form. A blank page in the input supplies the case that cannot be aligned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
  // Fill 1 becomes the reference outside the input folder, while fills 2 and 3 become in/p2.jpg
  // and in/p3.jpg. With two regions each, those make the 4 files the run reports.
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
  // With --keep-going a run that cuts some images and fails others ends with 3, not with the 2 of
  // a refused command line.
  EXPECT_EQ(3, result.exit_code) << result.err;
  // regex_match must cover the whole output, so one more line on standard output fails the test.
  // The shifts, angles and seconds vary, so they are matched by shape alone.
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
  // The two bytes of this file, 'x' and the newline, are the 0x78 0x0a that the expected message
  // quotes.
  tree.File("notimg.jpg", "x\n");
  tree.Folder("folder.jpg");
  tree.File("white.jpg", forms::Jpeg(forms::Page(850, 1100, 255), 90));
  tree.File("tiny.jpg", forms::Jpeg(forms::Page(8, 8, 0), 90));
  // Starts with the colon because each case puts the path of its own reference in front.
  const std::string kTooFew =
      ": 0 distinctive places found, at least 7 needed: the page is too small or too blank to "
      "align on\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // "@" stands for the tree's root; "" for the parser's own text
  };
  // The cases cover both commands, and the expected errors are complete texts, so a message
  // printed twice would fail.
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
      // Just a leading "@" is expanded here; options such as --align pass through unchanged.
      if (arg[0] == '@') arg = tree.Path(arg.substr(1));
      args.push_back(arg);
    }
    const SplitResult result = SplitChild(args, {}).Wait();
    EXPECT_EQ(2, result.exit_code);
    // The parser's own wording isn't pinned down; for such a case the exit code is enough.
    if (c.err.empty()) continue;
    std::string err = c.err;
    // Replaces every "@", since most messages name the path twice. The loop ends only if the
    // tree's path holds no "@" itself.
    for (std::size_t at; (at = err.find('@')) != std::string::npos;) {
      err.replace(at, 1, tree.Path(""));
    }
    EXPECT_EQ(err, result.err);
  }
  // The cases share one output folder, so a single look at the end proves that none of them wrote
  // anything.
  EXPECT_TRUE(tree.Contents("out").empty());
}

// `page` moved by (dx, dy) pixels, white where nothing lands.
forms::Page Shifted(const forms::Page& page, int dx, int dy) {
  forms::Page moved(page.width, page.height);
  // The bounds keep both source and target inside the page. With dy = -9 the rows 0 to 1160 are
  // filled from 9 to 1169 and the last nine stay white; with dx = 12 the columns start at 12 and
  // read from 0.
  for (int y = std::max(0, dy); y < std::min(page.height, page.height + dy); ++y) {
    for (int x = std::max(0, dx); x < std::min(page.width, page.width + dx); ++x) {
      // A pixel is three consecutive bytes.
      std::copy_n(page.At(x - dx, y - dy), 3, moved.At(x, y));
    }
  }
  return moved;
}

// `page` upside down.
forms::Page HalfTurned(const forms::Page& page) {
  forms::Page turned(page.width, page.height);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      // Both axes are reversed, which is a half turn and not a mirror image: on an 827 x 1170 page
      // (0, 0) lands on (826, 1169).
      std::copy_n(page.At(x, y), 3, turned.At(page.width - 1 - x, page.height - 1 - y));
    }
  }
  return turned;
}

// Two forms with regions of their own, pages of both (one of them shifted and turned a little,
// one upside down), and a blank page.
void MakeFormsTree(const TempTree& tree) {
  // The form number picks the layout and the fill number what is entered in it. The layout has to
  // be drawn first, because FillIn works from what DrawLayout returns.
  auto page_of = [](unsigned form, unsigned fill) {
    forms::Page page(827, 1170);
    forms::FillIn(page, forms::DrawLayout(page, form), fill);
    forms::Soften(page);
    return page;
  };
  // A form is a picture and a coordinate file with the same stem, and that stem names its output
  // folder and its entry in the report.
  tree.File("forms/invoice.jpg", forms::Jpeg(page_of(1, 1), 90));
  tree.File("forms/invoice.csv", "50,50,400,150\n60,900,500,1000\n");
  tree.File("forms/order.jpg", forms::Jpeg(page_of(2, 1), 90));
  // Three regions against the invoice's two, so the number of outputs alone shows which form a
  // page was taken for.
  tree.File("forms/order.csv", "40,40,300,120\n100,500,300,600\n70,1000,400,1100\n");
  tree.File("in/a.jpg", forms::Jpeg(page_of(1, 2), 85));
  // Pages b and c are drawn from form 2 and a and d from form 1, so the forms alternate with no
  // help from the file names.
  tree.File("in/b.jpg", forms::Jpeg(Shifted(page_of(2, 3), 12, -9), 85));
  tree.File("in/c.jpg", forms::Jpeg(HalfTurned(page_of(2, 4)), 85));
  tree.File("in/d.jpg", forms::Jpeg(page_of(1, 5), 85));
  tree.File("in/z-blank.jpg", forms::Jpeg(forms::Page(827, 1170, 240), 90));
  tree.Folder("out");
}

// Each page goes to the form it is: its outputs into the form's folder, its form in the report;
// the blank page fails and the run goes on. Run again with --resume, nothing is cut, and an
// output removed is cut again.
TEST(AlignOptionsTest, FormsSortAMixedBatch) {
  TempTree tree;
  MakeFormsTree(tree);
  const SplitResult result =
      RunSplit({"run", "--forms", tree.Path("forms"), tree.Path("in"), tree.Path("out"),
                "--keep-going", "--resume", "--report", tree.Path("report.csv")});
  EXPECT_EQ(3, result.exit_code) << result.err;
  EXPECT_NE(std::string::npos,
            result.err.find("Cannot align " + tree.Path("in/z-blank.jpg") + " to any form"))
      << result.err;
  std::vector<std::string> outputs;
  // The record that --resume keeps lies in the output folder too and is no output, so it is left
  // out of the comparison.
  for (const auto& [name, bytes] : tree.Contents("out")) {
    if (!name.starts_with(".orvandel-resume")) outputs.push_back(name);
  }
  // Two invoices with 2 regions and two orders with 3 make 10 files, and the two folders are
  // entries of their own.
  EXPECT_EQ((std::vector<std::string>{"invoice/", "invoice/a001.JPG", "invoice/a002.JPG",
                                      "invoice/d001.JPG", "invoice/d002.JPG", "order/",
                                      "order/b001.JPG", "order/b002.JPG", "order/b003.JPG",
                                      "order/c001.JPG", "order/c002.JPG", "order/c003.JPG"}),
            outputs);
  const std::string report = ReadText(tree.Path("report.csv"));
  EXPECT_NE(std::string::npos, report.find("places_sought,form,map,placements,page\r\n")) << report;
  // The order of the rows isn't checked; each is found by its file name and status, then cut off
  // at its line end so that the form found belongs to this page.
  for (const char* row : {"a.jpg,cut,", "b.jpg,cut,", "c.jpg,cut,", "d.jpg,cut,"}) {
    const std::size_t at = report.find(row);
    ASSERT_NE(std::string::npos, at) << row;
    const std::string line = report.substr(at, report.find("\r\n", at) - at);
    const bool order = row[0] == 'b' || row[0] == 'c';
    EXPECT_NE(std::string::npos, line.find(order ? ",order," : ",invoice,")) << line;
  }

  const SplitResult again =
      RunSplit({"run", "--forms", tree.Path("forms"), tree.Path("in"), tree.Path("out"),
                "--keep-going", "--resume"});
  // The four pages already cut are skipped, but the blank one has no outputs to rely on and fails
  // again.
  EXPECT_NE(std::string::npos, again.out.find("0 images cut, 1 failed, 0 warnings, 4 skipped"))
      << again.out;
  // One of the three outputs of c.jpg goes. An image is redone as a whole, so the next run counts
  // 1 cut and 3 skipped.
  std::filesystem::remove(tree.Path("out/order/c002.JPG"));
  const SplitResult third =
      RunSplit({"run", "--forms", tree.Path("forms"), tree.Path("in"), tree.Path("out"),
                "--keep-going", "--resume"});
  EXPECT_NE(std::string::npos, third.out.find("1 images cut, 1 failed, 0 warnings, 3 skipped"))
      << third.out;
  EXPECT_TRUE(std::filesystem::exists(tree.Path("out/order/c002.JPG")));
}

// cut takes --forms too: the outputs go to the form's folder beside the prefix's.
TEST(AlignOptionsTest, CutSortsItsImageByForm) {
  TempTree tree;
  MakeFormsTree(tree);
  const SplitResult result = RunSplit(
      {"cut", "--forms", tree.Path("forms"), tree.Path("in/c.jpg"), tree.Path("out/x-")});
  EXPECT_EQ(0, result.exit_code) << result.err;
  // The form's folder goes between the folder and the name part of the prefix: out/x- becomes
  // out/order/x-. A third region exists in the order form alone.
  EXPECT_TRUE(std::filesystem::exists(tree.Path("out/order/x-c003.JPG")));
  EXPECT_FALSE(std::filesystem::exists(tree.Path("out/invoice/x-c001.JPG")));
  const SplitResult blank = RunSplit(
      {"cut", "--forms", tree.Path("forms"), tree.Path("in/z-blank.jpg"), tree.Path("out/x-")});
  // A single image that fails gives 1 here, where the batch run gives 3.
  EXPECT_EQ(1, blank.exit_code);
  EXPECT_NE(std::string::npos,
            blank.err.find("Cannot align " + tree.Path("in/z-blank.jpg") + " to any form"));
  // The message names gone/invoice although c.jpg is an order, so the output folders are dealt
  // with before the page's form matters.
  const SplitResult missing =
      RunSplit({"cut", "--forms", tree.Path("forms"), tree.Path("in/c.jpg"), tree.Path("gone/x-")});
  EXPECT_EQ(2, missing.exit_code);
  EXPECT_EQ("Cannot create " + tree.Path("gone/invoice") + "!\nthe output folder " +
                tree.Path("gone/") + " does not exist\n",
            missing.err);
}

// With --forms the folder takes REGIONS' place: two paths, not three; not with --align.
TEST(AlignOptionsTest, FormsTakeThePlaceOfTheCoordinateFile) {
  TempTree tree;
  MakeFormsTree(tree);
  // In order: a path too many, a path too few, --forms together with --align, and two paths
  // without --forms.
  const std::vector<std::vector<std::string>> refused = {
      {"run", "--forms", tree.Path("forms"), tree.Path("r.csv"), tree.Path("in"), tree.Path("out")},
      {"run", "--forms", tree.Path("forms"), tree.Path("in")},
      {"run", "--forms", tree.Path("forms"), "--align", tree.Path("forms/order.jpg"),
       tree.Path("in"), tree.Path("out")},
      {"run", tree.Path("in"), tree.Path("out")},
  };
  for (const std::vector<std::string>& args : refused) {
    const SplitResult result = SplitChild(args, {}).Wait();
    EXPECT_EQ(2, result.exit_code) << result.err;
  }
  EXPECT_TRUE(tree.Contents("out").empty());
}

}  // namespace
