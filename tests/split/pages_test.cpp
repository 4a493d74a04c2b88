// Pages, not files: a page of a batch that fails, fails alone; blank backs can be skipped; a
// damaged page can be refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "imaging/picture.h"
#include "split/blank_page.h"
#include "split/split_run.h"
#include "support/region_tables.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace orvandel {
namespace {

using testing::TableOf;
using testing::TempTree;

// Appends a copy of each report and never clears the list. A test that passes the same observer to
// several runs finds the newest report at the back.
class Reports : public SplitObserver {
 public:
  void ImageReported(const ImageReport& report) override { reports.push_back(report); }
  std::vector<ImageReport> reports;
};

// /Length counts the data alone, not the line breaks that set it off from the keywords. The size
// comes from the string, so zero bytes in the data are counted too.
std::string Stream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A PDF of three 40 x 30 gray pages whose page `text_page` draws text instead of a scan, which
// the reader refuses.
std::string PdfWithATextPage(int text_page) {
  std::string gray(40 * 30, '\0');
  // The cast keeps the low byte, so levels wrap at 256: pixel 37 gets 259 - 256 = 3. A row of 40
  // pixels advances by 280, so the next row starts 24 levels further on and rows differ.
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<char>(i * 7);
  const std::string image =
      Stream("/Type /XObject /Subtype /Image /Width 40 /Height 30 /ColorSpace /DeviceGray "
             "/BitsPerComponent 8",
             gray);
  const auto page = [](int content, int image_object) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 30] /Contents " +
           std::to_string(content) + " 0 R /Resources << /XObject << /Im0 " +
           std::to_string(image_object) + " 0 R >> >> >>";
  };
  // An object's number is its index plus one, and the references are written out as numbers, so
  // the order matters: 1 is the catalog, 2 the page list, 3 to 5 the pages, 6 the content that
  // draws the image, 7 the text content and 8 the image. The scanned pages share 6 and 8.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
  for (int i = 1; i <= 3; ++i) {
    objects.push_back(i == text_page
                          ? "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 30] /Contents 7 0 R >>"
                          : page(6, 8));
  }
  objects.insert(objects.end(), {Stream("", "q 40 0 0 30 0 0 cm /Im0 Do Q"),
                                 Stream("", "BT /F1 12 Tf 2 2 Td (separator) Tj ET"), image});
  std::string file = "%PDF-1.4\n";
  for (std::size_t i = 0; i < objects.size(); ++i) {
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // No cross-reference table is written, so a reader has to find the objects by going through the
  // file. /Size is one more than the highest object number, here 9.
  return file + "trailer\n<< /Root 1 0 R /Size " + std::to_string(objects.size() + 1) +
         " >>\n%%EOF\n";
}

// Leaves out the names that start with .orvandel-resume, which are the run's own records, so that
// tests compare the cuts alone.
std::vector<std::string> Outputs(const TempTree& tree) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : tree.Contents("out")) {
    if (!name.starts_with(".orvandel-resume")) names.push_back(name);
  }
  return names;
}

// The mask is upper case while the tests' files end in .pdf, .tif and .jpg, so these tests rely on
// matching that ignores case. The walk starts at "in": images a test puts elsewhere in the tree
// are not part of the batch.
SplitRunOptions BatchRun(const TempTree& tree, bool keep_going) {
  SplitRunOptions options;
  options.walk.top = tree.Path("in");
  options.walk.output = tree.Path("out");
  options.walk.mask = "*.PDF;*.TIF;*.JPG";
  options.jobs = 2;
  options.keep_going = keep_going;
  return options;
}

// The first page as any other: a page the reader refuses fails alone when the run goes on, and
// the message names the page.
TEST(PagesTest, AFailedPageFailsAloneInARunThatGoesOn) {
  const std::vector<std::string> names = {"batch.p0001.001.pg.JPG", "batch.p0002.001.pg.JPG",
                                          "batch.p0003.001.pg.JPG"};
  for (const int text_page : {1, 2}) {
    SCOPED_TRACE(text_page);
    TempTree tree;
    tree.File("in/batch.pdf", PdfWithATextPage(text_page));
    tree.Folder("out");
    Reports reports;
    const SplitSummary summary =
        RunSplit(RunLayout::Plain(TableOf("0,0,10,10\n")), BatchRun(tree, true), reports);
    // The file still counts as one image although one of its pages failed; the failed page is
    // counted apart from the two that were cut.
    EXPECT_EQ(1, summary.images);
    EXPECT_EQ(2, summary.pages);
    EXPECT_EQ(1, summary.failed);
    std::vector<std::string> others = names;
    // Pages count from 1 and the list from 0. With text_page 2 the names of pages 1 and 3 remain,
    // so later pages keep their own numbers.
    others.erase(others.begin() + (text_page - 1));
    EXPECT_EQ(others, Outputs(tree));
    ASSERT_EQ(1u, reports.reports.size());
    const std::vector<ImageReport::Page>& pages = reports.reports[0].pages;
    ASSERT_EQ(3u, pages.size());
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(i + 1 == text_page ? ImageReport::Status::kFailed : ImageReport::Status::kCut,
                pages[i].status);
    }
    const std::string page_path = tree.Path("in/batch.pdf") + ", page " + std::to_string(text_page);
    try {
      // The failure is stored as an exception_ptr, and rethrowing it is the way to look inside. It
      // must not be null, which is why the status is checked first.
      std::rethrow_exception(pages[text_page - 1].failure);
    } catch (const Exception& failure) {
      EXPECT_EQ(page_path, failure.Path());
      EXPECT_EQ("the page draws text (operator Tj)", failure.Cause());
    }

    // Without going on, the run stops at that page: the pages before it stay, none after it
    // is cut.
    std::filesystem::remove_all(tree.Path("out"));
    // The output folder starts empty again, or the cuts of the first run would be taken for those
    // of the second.
    tree.Folder("out");
    try {
      RunSplit(RunLayout::Plain(TableOf("0,0,10,10\n")), BatchRun(tree, false), reports);
      ADD_FAILURE() << "the page did not fail";
    } catch (const Exception& failure) {
      EXPECT_EQ(page_path, failure.Path());
    }
    // The expected list ends before the failing page: it is empty for text_page 1 and holds just
    // page 1 for text_page 2.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + (text_page - 1)),
              Outputs(tree));
  }
}

// A duplex batch of four pages, the backs blank: skipped as blank, or, without --blank skip,
// cut as every page is.
TEST(PagesTest, BlankBacksAreSkippedWhenAskedFor) {
  TempTree tree;
  tree.Image("front.jpg", 1, 120, 90);
  const auto path = [&](const char* name) { return ShellQuote(tree.Path(name)); };
  RunTool("convert -size 120x90 xc:white " + path("back.tif"));
  RunTool("convert " + path("front.jpg") + " " + path("front.tif"));
  tree.Folder("in");
  // Pages 1 and 3 are the front, 2 and 4 the white back. The single-page files lie outside "in",
  // so the run sees just the joined one.
  RunTool("tiffcp " + path("front.tif") + " " + path("back.tif") + " " +
                   path("front.tif") + " " + path("back.tif") + " " + path("in/duplex.tif"));
  tree.Folder("out");
  SplitRunOptions options = BatchRun(tree, false);
  options.skip_blank = true;
  Reports reports;
  const SplitSummary summary = RunSplit(RunLayout::Plain(TableOf("0,0,10,10\n")), options, reports);
  EXPECT_EQ(2, summary.pages);
  EXPECT_EQ(2, summary.blank);
  // A skipped page still uses up its number, so the second front is p0003 and not p0002.
  EXPECT_EQ((std::vector<std::string>{"duplex.p0001.001.pg.TIF", "duplex.p0003.001.pg.TIF"}),
            Outputs(tree));
  // Blank pages are reported as well, with a status of their own, although they leave no output.
  ASSERT_EQ(4u, reports.reports.at(0).pages.size());
  EXPECT_EQ(ImageReport::Status::kBlank, reports.reports[0].pages[1].status);

  // Resumed, the blank pages are known as such; without --blank skip every page is cut.
  options.resume = true;
  // The result of the first resumed run is not checked. The second must report the whole image as
  // skipped, even though two of its pages have no output file to show for it.
  RunSplit(RunLayout::Plain(TableOf("0,0,10,10\n")), options, reports);
  Reports again;
  RunSplit(RunLayout::Plain(TableOf("0,0,10,10\n")), options, again);
  ASSERT_EQ(1u, again.reports.size());
  EXPECT_EQ(ImageReport::Status::kSkipped, again.reports[0].status);
  options.skip_blank = false;
  // Resuming is still on, but with blank pages wanted the earlier result no longer counts as done:
  // all four pages are cut.
  EXPECT_EQ(4, RunSplit(RunLayout::Plain(TableOf("0,0,10,10\n")), options, again).pages);
  EXPECT_EQ(4u, Outputs(tree).size());
}

// Next to no ink: white pages, bleed-through and a line or two of print are blank; any page of
// a printed form, however lightly filled, is not.
TEST(PagesTest, BlankMeansNextToNoInk) {
  TempTree tree;
  // `drawing` goes into the shell command as it stands and so brings its own quotes, while the
  // path is quoted here. Saving as JPEG adds compression noise around the marks.
  const auto make = [&](const std::string& name, const std::string& drawing) {
    RunTool("convert -size 850x1100 xc:white " + drawing + " -quality 90 " +
                     ShellQuote(tree.Path(name)));
    return tree.Path(name);
  };
  const struct {
    std::string name;
    std::string drawing;
    bool blank;
  } cases[] = {
      {"white.jpg", "", true},
      {"bleed-through.jpg", "-fill gray85 -draw 'rectangle 100,100 750,1000'", true},
      {"specks.jpg", "-fill black -draw 'point 300,300' -draw 'point 500,700' -draw 'circle 400,400 402,402'", true},
      {"separator.jpg", "-fill black -pointsize 18 -draw \"text 100,120 'BATCH 0042 SEPARATOR'\"", true},
      {"scanner-edge.jpg", "-fill black -draw 'rectangle 0,0 20,1100'", true},
      {"form-lines.jpg",
       "-fill none -stroke black -strokewidth 2 -draw 'rectangle 60,60 790,1040' "
       "-draw 'line 60,200 790,200' -draw 'line 60,340 790,340' -draw 'line 60,480 790,480' "
       "-draw 'line 60,620 790,620' -draw 'line 60,760 790,760' -draw 'line 60,900 790,900' "
       "-draw 'line 420,60 420,1040'",
       false},
      {"text-page.jpg",
       "-fill black -pointsize 20 -draw \"text 80,100 'Name of the applicant ............'\" "
       "-draw \"text 80,200 'Date of birth ......................'\" "
       "-draw \"text 80,300 'Address ...............................'\" "
       "-draw \"text 80,400 'Signature ............................'\"",
       false},
  };
  // The verdict cannot rest on the amount of black alone. The scanner edge blackens 21 of 850
  // columns, about 23,000 pixels, and still counts as blank, while the form lines cover fewer,
  // about 17,500, and do not.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::unique_ptr<Picture> page = LoadPicture(make(test.name, test.drawing));
    EXPECT_EQ(test.blank, IsBlankPage(*page));
  }
  // A real scan of a form, filled in (tests/data/realscans): never blank.
  const std::string real = std::string(ORVANDEL_TESTDATA_DIR) + "/realscans/sample_roll_01.jpg";
  // Asserted, so that absent test data stops the test here with a clear message instead of failing
  // inside the loader.
  ASSERT_TRUE(std::filesystem::exists(real));
  EXPECT_FALSE(IsBlankPage(*LoadPicture(real)));
}

// A truncated JPEG cuts with a warning; --strict refuses it instead.
TEST(PagesTest, StrictRefusesADamagedPage) {
  TempTree tree;
  tree.Image("whole.jpg", 1, 200, 150);
  const std::string whole = ReadText(tree.Path("whole.jpg"));
  // Half of the bytes keep the start of the file intact, so the image still opens and its data
  // breaks off part way. The whole file stays outside "in" and is not cut.
  tree.File("in/cut-short.jpg", whole.substr(0, whole.size() / 2));
  tree.Folder("out");
  Reports reports;
  SplitRunOptions options = BatchRun(tree, true);
  const SplitSummary lenient =
      RunSplit(RunLayout::Plain(TableOf("0,0,200,150\n")), options, reports);
  EXPECT_EQ(1, lenient.images);
  EXPECT_EQ(1, lenient.warnings);
  // The same file and options as before, so the different outcome comes from `strict` alone. The
  // run goes on after failures, so the refusal is counted in the summary instead of being thrown.
  options.strict = true;
  const SplitSummary strict =
      RunSplit(RunLayout::Plain(TableOf("0,0,200,150\n")), options, reports);
  EXPECT_EQ(0, strict.images);
  EXPECT_EQ(1, strict.failed);
  try {
    // Both runs report to the same observer, so the strict run's report is the last one. Here the
    // failure sits on the image's report itself, not on one of its pages.
    std::rethrow_exception(reports.reports.back().failure);
  } catch (const Exception& failure) {
    // The first 23 characters are exactly the fixed opening of the message; what follows it is
    // left open.
    EXPECT_EQ("JPEG image is not valid", std::string(failure.what()).substr(0, 23));
    EXPECT_NE(std::string::npos, failure.Cause().find("--strict")) << failure.Cause();
  }
}

}  // namespace
}  // namespace orvandel
