/*
 * Checks the placement fields that an aligned run writes to its report. A drawn form serves as the
 * reference page, and the input folder gets a shifted copy, a shifted copy turned upside down and
 * a blank page. The CSV report is read by a short Python script, which rounds the displacements
 * and reduces the other measurements to True or False, so the test does not depend on their exact
 * decimals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/form_pages.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

using orvandel::testing::TempTree;
namespace forms = orvandel::forms;

constexpr int kWidth = 827, kHeight = 1170;  // A4 at 100 dpi

// `page` shifted by whole pixels (white where it came from), optionally upside down.
forms::Page Moved(const forms::Page& page, int dx, int dy, bool upside_down) {
  forms::Page moved(page.width, page.height);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      // With dx = 12 the source column 0 lands in column 12; columns 0 to 11 stay white, and
      // source columns from 815 on fall off the page and are skipped.
      const int to_x = x + dx, to_y = y + dy;
      if (to_x < 0 || to_y < 0 || to_x >= page.width || to_y >= page.height) continue;
      // The half turn follows the shift: with (-5, 9), pixel (10, 20) moves to (5, 29) and then to
      // (821, 1140). The report is still expected to give -5 and 9, so its displacement is told
      // with the turn taken out.
      std::copy_n(page.At(x, y), 3,
                  upside_down ? moved.At(page.width - 1 - to_x, page.height - 1 - to_y)
                              : moved.At(to_x, to_y));
    }
  }
  return moved;
}

// The report of an aligned run tells where each page landed: the displacement of the
// reference's origin, turn, scales, how the page lay, and the places that agreed; a page that
// failed leaves those fields empty.
TEST(PlacementColumnsTest, AlignedRunReportsWhereEachPageLanded) {
  TempTree tree;
  forms::Page form(kWidth, kHeight);
  forms::FillIn(form, forms::DrawLayout(form, 1), 1);
  forms::Soften(form);
  tree.File("reference.jpg", forms::Jpeg(form, 95));
  tree.File("in/a-shifted.jpg", forms::Jpeg(Moved(form, 12, -7, false), 90));
  tree.File("in/b-turned.jpg", forms::Jpeg(Moved(form, -5, 9, true), 90));
  tree.File("in/c-blank.jpg", forms::Jpeg(forms::Page(kWidth, kHeight, 240), 90));
  tree.File("r.csv", "50,50,400,150\n");
  tree.Folder("out");
  const std::string report = tree.Path("report.csv");
  const SplitResult result =
      RunSplit({"run", tree.Path("r.csv"), tree.Path("in"), tree.Path("out"), "--align",
                tree.Path("reference.jpg"), "--keep-going", "--report", report});
  // The blank page cannot be aligned; --keep-going lets the run finish its report, and exit code 3
  // tells that a page failed.
  ASSERT_EQ(3, result.exit_code) << result.err;
  // A row with an empty dx prints just its status and the empty turn field, which is why the last
  // expected line is "failed" with a space after it.
  const std::string script =
      "import csv,sys\n"
      "rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
      "for r in rows:\n"
      "  if not r['dx']: print(r['status'], r['turned']); continue\n"
      "  print(r['status'], round(float(r['dx'])), round(float(r['dy'])),\n"
      "        abs(float(r['angle'])) < 0.05, abs(float(r['scale_x']) - 1) < 0.002,\n"
      "        abs(float(r['scale_y']) - 1) < 0.002, r['turned'],\n"
      "        int(r['places_agreed']) > 10, int(r['places_sought']) > 20)\n";
  const std::string listing = tree.Path("listing.txt");
  ASSERT_EQ(0, std::system(("python3 -c " + ShellQuote(script) + " " + ShellQuote(report) + " >" +
                            ShellQuote(listing))
                               .c_str()));
  EXPECT_EQ(
      "cut 12 -7 True True True 0 True True\n"
      "cut -5 9 True True True 180 True True\n"
      "failed \n",
      ReadText(listing))
      << ReadText(report);
}

}  // namespace
