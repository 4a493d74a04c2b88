/*
 * Checks that regions laid out on a reference form page are cut from the right places of scans
 * that were shifted, turned, stretched or fed upside down. The fixture loads one reference page
 * for the whole suite; the tests draw the same form with other entries, move it by a known
 * transform, store it as an image and run it through PageCut, or through PageAlignment directly.
 * The known transform supplies the expected result: a plain Cutter run on shifted regions, or a
 * resampling computed in the test. A failure to align surfaces when the staged result is
 * committed, not while cutting.
 */
#include "split/page_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "align/reference_page.h"
#include "base/exceptions.h"
#include "imaging/bitmap.h"
#include "imaging/picture.h"
#include "support/form_pages.h"
#include "support/region_tables.h"
#include "support/run_program.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using testing::TableOf;
using testing::TempTree;

// A4 at 150 dpi.
constexpr int kWidth = 1240, kHeight = 1754;
// Fields of the layout; the last one reaches past the page's right edge.
const Region kRegions[] = {{80, 80, 550, 230}, {100, 1500, 600, 1680}, {1100, 300, 1300, 380}};

// The layout number stays 1 and only `fill` varies, so two pages share the printed form but differ
// in their entries. The reference page uses fill 1 and the scans 2 to 5, so alignment has to rest
// on what the pages have in common. DrawLayout runs first, as an argument of FillIn, and softening
// comes last so that it covers form and entries alike.
forms::Page Filled(unsigned fill) {
  forms::Page page(kWidth, kHeight);
  forms::FillIn(page, forms::DrawLayout(page, 1), fill);
  forms::Soften(page);
  return page;
}

// Goes row by row because a BMP pads its rows to a multiple of four bytes; at 1240 pixels a row
// takes 3720 bytes and needs no padding. The page already holds its pixels as blue, green, red, so
// the bytes go over unchanged.
std::string BmpOf(const forms::Page& page) {
  Bitmap bitmap(page.width, page.height);
  for (int y = 0; y < page.height; ++y) {
    std::copy_n(page.At(0, y), 3 * page.width, bitmap.Row(y));
  }
  return std::string(bitmap.BmpFile());
}

class PageCutTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The reference goes through a JPEG file of
  // quality 90, so it carries compression losses of its own that the scans do not share.
  static void SetUpTestSuite() {
    folder_ = new TempTree;
    folder_->File("reference.jpg", forms::Jpeg(Filled(1), 90));
    reference_ = ReferencePage::Load(folder_->Path("reference.jpg"));
  }
  static void TearDownTestSuite() {
    // The folder is a plain pointer that the suite owns, so it has to be deleted by hand here.
    // Resetting the static shared_ptr gives up the suite's hold on the page now rather than at
    // program exit.
    reference_.reset();
    delete folder_;
  }

  // `regions` as a plain run aligned to the reference page takes them.
  static RunLayout Aligned(const RegionTable& regions) {
    return RunLayout::Plain(regions, reference_, folder_->Path("reference.jpg"));
  }

  static TempTree* folder_;
  static std::shared_ptr<const ReferencePage> reference_;
};
TempTree* PageCutTest::folder_ = nullptr;
std::shared_ptr<const ReferencePage> PageCutTest::reference_;

// The shift is in whole pixels, so without deskewing the estimate has to end up at exactly 27 and
// -41: one pixel off would change the cuts. The first region, 80,80 to 550,230, must be taken from
// 107,39 to 577,189.
TEST_F(PageCutTest, ShiftedPageGivesTheCutsOfTheShiftedRegionsByteForByte) {
  const int dx = 27, dy = -41;
  forms::Page page = forms::Place(Filled(2), Similarity::Shift(dx, dy), kWidth, kHeight);
  // Noise goes on after the page has been moved, so it is not something the scan has in common
  // with the reference.
  forms::AddNoise(page, 4, 5);
  for (const std::string name : {"scan.jpg", "scan.bmp"}) {
    SCOPED_TRACE(name);
    TempTree out;
    out.File(name, IsBitmapName(name) ? BmpOf(page) : forms::Jpeg(page, 80));
    const RegionTable regions = TableOf({std::begin(kRegions), std::end(kRegions)});
    PageCut(Aligned(regions), "", {}, false)
        .AlignAndCut(out.Path(name), out.Path("aligned-"))
        .Commit();
    std::vector<Region> shifted;
    // The expected cuts come from Cutter without any alignment. Once shifted, the last region runs
    // from 1127 to 1327, so its final 87 columns lie beyond the 1240 pixel page, and both ways of
    // cutting must fill them alike.
    for (const Region& r : kRegions)
      shifted.push_back({r.X1 + dx, r.Y1 + dy, r.X2 + dx, r.Y2 + dy});
    const RegionTable shifted_regions = TableOf(shifted);
    Cutter(ReadRegions(shifted_regions)).SplitImageFile(out.Path(name), out.Path("shifted-"));
    const std::string ext = IsBitmapName(name) ? ".BMP" : ".JPG";
    for (int k = 1; k <= 3; ++k) {
      const std::string file = "scan00" + std::to_string(k) + ext;
      EXPECT_EQ(::ReadText(out.Path("shifted-" + file)), ::ReadText(out.Path("aligned-" + file)))
          << file;
    }
  }
}

// Each page of a multi-page file is aligned on its own: two pages shifted differently give,
// byte for byte, the cuts of their own shifted regions out of each page as a file of its own.
TEST_F(PageCutTest, EachPageOfAMultiPageTiffIsAlignedOnItsOwn) {
  const int shifts[2][2] = {{27, -41}, {-35, 18}};
  TempTree out;
  std::string pages;
  for (int p = 0; p < 2; ++p) {
    forms::Page page = forms::Place(Filled(2 + static_cast<unsigned>(p)),
                                    Similarity::Shift(shifts[p][0], shifts[p][1]), kWidth, kHeight);
    forms::AddNoise(page, 4, 5 + static_cast<unsigned>(p));
    const std::string bmp = "page" + std::to_string(p + 1) + ".bmp";
    out.File(bmp, BmpOf(page));
    // The page is also saved as a TIFF of its own, with the same pixels and compression as in the
    // joint file. Comparing outputs byte by byte needs both cutters to start from the same kind of
    // source.
    RunTool("convert " + ShellQuote(out.Path(bmp)) + " -compress lzw " +
            ShellQuote(out.Path("page" + std::to_string(p + 1) + ".tif")));
    pages += " " + ShellQuote(out.Path(bmp));
  }
  RunTool("convert" + pages + " -compress lzw " + ShellQuote(out.Path("scan.tif")));
  const RegionTable regions = TableOf({std::begin(kRegions), std::end(kRegions)});
  PageCut(Aligned(regions), "", {}, false)
      .AlignAndCut(out.Path("scan.tif"), out.Path("aligned-"))
      .Commit();
  for (int p = 0; p < 2; ++p) {
    std::vector<Region> shifted;
    for (const Region& r : kRegions) {
      shifted.push_back({r.X1 + shifts[p][0], r.Y1 + shifts[p][1], r.X2 + shifts[p][0],
                         r.Y2 + shifts[p][1]});
    }
    const RegionTable shifted_regions = TableOf(shifted);
    const std::string page = std::to_string(p + 1);
    Cutter(ReadRegions(shifted_regions))
        .SplitImageFile(out.Path("page" + page + ".tif"), out.Path("shifted-"));
    for (int k = 1; k <= 3; ++k) {
      // Names differ between the two runs: a single-page file gives "shifted-page1001.TIF" for
      // region 1, while page 1 of the joint file gives "aligned-scan.p0001.001.pg.TIF".
      const std::string region = "00" + std::to_string(k);
      EXPECT_EQ(::ReadText(out.Path("shifted-page" + page + region + ".TIF")),
                ::ReadText(out.Path("aligned-scan.p000" + page + "." + region + ".pg.TIF")))
          << "page " << page << " region " << region;
    }
  }
}

// The stretch of 1.025 comes with an offset of -22 to keep the page centred: at half the height,
// 877 * 1.025 - 22 is about 877 again. No whole-pixel shift describes such a page, so the cuts are
// compared within tolerances instead of byte for byte.
TEST_F(PageCutTest, DeskewResamplesEachRegionOntoTheReferencePage) {
  // Turned, and 2.5 % longer than wide: the resampling goes through the affine map.
  const Affine truth = Affine{1, 0, 0, 1.025, 0, -22} *
                       forms::ScanTransform(kWidth, kHeight, kWidth, kHeight, 14.3, -9.6, 1.8, 1.015);
  const forms::Page page = forms::Place(Filled(3), truth, kWidth, kHeight);
  TempTree out;
  out.File("scan.bmp", BmpOf(page));
  const RegionTable regions = TableOf({std::begin(kRegions), std::end(kRegions)});
  PageCut(Aligned(regions), "", {}, true)
      .AlignAndCut(out.Path("scan.bmp"), out.Path("d-"))
      .Commit();
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const Region& r = kRegions[k - 1];
    const std::unique_ptr<Picture> cut =
        LoadPicture(out.Path("d-scan00" + std::to_string(k) + ".BMP"));
    // A deskewed cut has the region's size on the reference page, whatever the scan's scale. The
    // last region therefore stays 200 pixels wide although the page ends after 140 of them.
    ASSERT_EQ(cut->Width(), r.X2 - r.X1);
    ASSERT_EQ(cut->Height(), r.Y2 - r.Y1);
    // The reference resampling: the page through the true transform, bilinear, white beyond
    // the page (the reference page's own width ends the last region).
    struct Compare : RowSink {
      const forms::Page& page;
      const Affine& truth;
      const Region& region;
      double total = 0;
      int largest = 0;
      Compare(const forms::Page& p, const Affine& t, const Region& r)
          : page(p), truth(t), region(r) {}
      // `y` counts from the top of the cut, so region.X1 + x and region.Y1 + y are a point on the
      // reference page, and `truth` takes it to the scan.
      void Row(int y, const std::uint8_t* bgr) override {
        for (int x = 0; x < region.X2 - region.X1; ++x) {
          const bool beyond = region.X1 + x >= kWidth;
          const Point p = truth.Apply({1.0 * region.X1 + x, 1.0 * region.Y1 + y});
          // floor, not a plain cast, which would round towards zero: at -0.3 the left neighbour is
          // -1 with a weight of 0.7 for the right one, while a cast would give 0 and a negative
          // fraction.
          const int x0 = static_cast<int>(std::floor(p.x)), y0 = static_cast<int>(std::floor(p.y));
          const double fx = p.x - x0, fy = p.y - y0;
          for (int c = 0; c < 3; ++c) {
            auto at = [&](int px, int py) {
              return px < 0 || py < 0 || px >= page.width || py >= page.height ? 255.0
                                                                               : page.At(px, py)[c];
            };
            // Blends along x in the two rows and then along y. With neighbours of 100 and 200 and
            // fx at 0.25, the row gives 125.
            const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
            const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
            const double expected = beyond ? 255 : top + (bottom - top) * fy;
            const int difference =
                static_cast<int>(std::lround(std::abs(expected - bgr[3 * x + c])));
            total += difference;
            largest = std::max(largest, difference);
          }
        }
      }
    } compare(page, truth, r);
    cut->Draw(cut->Height(), compare);
    // The estimate lies within a tenth of a pixel or so of the truth: the same picture, up to
    // a few gray levels on the edges of the print.
    EXPECT_LT(compare.total / (3.0 * cut->Width() * cut->Height()), 1.0);
    // The mean above could hide a few badly wrong samples, so the worst single channel value is
    // bounded as well.
    EXPECT_LE(compare.largest, 40);
  }
}

TEST_F(PageCutTest, PageThatCannotBeAlignedFailsWithoutOutputs) {
  TempTree out;
  forms::Page blank(kWidth, kHeight, 240);
  forms::AddNoise(blank, 3, 1);
  out.File("blank.jpg", forms::Jpeg(blank, 85));
  const RegionTable regions = TableOf({std::begin(kRegions), std::end(kRegions)});
  // AlignAndCut returns normally even though the page has nothing to align on. The staged result
  // holds no files and keeps the failure, which Commit throws.
  StagedImage staged =
      PageCut(Aligned(regions), "", {}, false).AlignAndCut(out.Path("blank.jpg"), out.Path("b-"));
  EXPECT_TRUE(staged.files.empty());
  EXPECT_EQ("Cannot align " + out.Path("blank.jpg") + " to the reference page",
            testing::ErrorMessage([&] { staged.Commit(); }));
}

// A page that keeps only a strip of the form down its left side aligns on few places: it
// fails unless weak fits are accepted, and is then cut with the warning.
TEST_F(PageCutTest, WeakFitFailsUnlessAcceptedAndIsThenCutWithAWarning) {
  forms::Page page = forms::Place(Filled(5), Similarity::Shift(12, -7), kWidth, kHeight);
  // Whitens the columns from 372 to the right edge, leaving three tenths of the page. Both regions
  // end at 300, or 312 after the shift, so they lie inside the strip that remains.
  for (int y = 0; y < kHeight; ++y) std::fill_n(page.At(kWidth * 3 / 10, y), 3 * (kWidth - kWidth * 3 / 10), 255);
  forms::AddNoise(page, 3, 2);
  TempTree out;
  out.File("top.jpg", forms::Jpeg(page, 85));
  const RegionTable regions = TableOf({{80, 80, 300, 230}, {80, 1500, 300, 1680}});
  StagedImage refused =
      PageCut(Aligned(regions), "", {}, false).AlignAndCut(out.Path("top.jpg"), out.Path("w-"));
  EXPECT_TRUE(refused.files.empty());
  const std::string text = testing::FailureText([&] { refused.Commit(); });
  const std::string path = out.Path("top.jpg");
  // The number of agreeing places stands between the two checked parts of the message and is left
  // open, since it depends on the estimate.
  EXPECT_TRUE(text.starts_with("Cannot align " + path + " to the reference page\n" + path +
                               ": alignment is weak: "))
      << text;
  EXPECT_TRUE(text.ends_with(" places of the reference page agree, 14 are needed to be sure "
                             "(--accept-weak cuts such pages with a warning)"))
      << text;
  StagedImage accepted = PageCut(Aligned(regions), "", {}, false, true)
                             .AlignAndCut(out.Path("top.jpg"), out.Path("w-"));
  ASSERT_EQ(accepted.files.size(), 2u);
  EXPECT_TRUE(accepted.warnings.starts_with("Alignment is weak: ")) << accepted.warnings;
  ASSERT_TRUE(accepted.motion);
  EXPECT_EQ(accepted.motion->placement.placements.size(), 2u);
  // A placement states where the region landed on the scan: 80 + 12 and 80 - 7, so 92 and 73,
  // within a pixel.
  EXPECT_NEAR(accepted.motion->placement.placements[0].x, 80 + 12, 1);
  EXPECT_NEAR(accepted.motion->placement.placements[0].y, 80 - 7, 1);
}

TEST_F(PageCutTest, UpsideDownPageIsCutAsTheUprightPageAndRecorded) {
  const int dx = -19, dy = 33;
  const forms::Page upright = forms::Place(Filled(4), Similarity::Shift(dx, dy), kWidth, kHeight);
  forms::Page turned(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Pixel (0, 0) moves to (1239, 1753), a half turn. The three bytes of a pixel keep their
      // order, so copying whole rows backwards would not do.
      std::copy_n(upright.At(x, y), 3, turned.At(kWidth - 1 - x, kHeight - 1 - y));
    }
  }
  TempTree out;
  out.File("turned.bmp", BmpOf(turned));
  PageAlignment alignment(*reference_, false);
  std::vector<Region> regions(std::begin(kRegions), std::end(kRegions));
  // Prepare rewrites `regions` in place, in the coordinates of the picture it returns rather than
  // of the file. The first region must start at 80 - 19 = 61 and 80 + 33 = 113. The scan is a BMP,
  // so no compression loss blurs the pixel comparison below.
  const std::unique_ptr<Picture> picture =
      alignment.Prepare(LoadPicture(out.Path("turned.bmp")), out.Path("turned.bmp"), regions);
  for (std::size_t k = 0; k < regions.size(); ++k) {
    const Region& r = kRegions[k];
    EXPECT_EQ(regions[k].X1, r.X1 + dx);
    EXPECT_EQ(regions[k].Y1, r.Y1 + dy);
    EXPECT_EQ(regions[k].X2, r.X2 + dx);
    EXPECT_EQ(regions[k].Y2, r.Y2 + dy);
  }
  // The page handed on is the upright page, pixel for pixel.
  struct Same : RowSink {
    const forms::Page& page;
    int differing = 0;
    explicit Same(const forms::Page& p) : page(p) {}
    void Row(int y, const std::uint8_t* bgr) override {
      // Counts rows that differ, not pixels: the negated comparison adds 1 for a row with at least
      // one wrong byte.
      differing += !std::equal(bgr, bgr + 3 * page.width, page.At(0, y));
    }
  } same(upright);
  picture->Draw(picture->Height(), same);
  EXPECT_EQ(same.differing, 0);
  // Motion is read after Prepare, which does the aligning. The shift is stated for the upright
  // page, so dx and dy are the values used before the half turn.
  const Placement& placement = alignment.Motion().placement;
  EXPECT_EQ(placement.turned, 180);
  EXPECT_NEAR(placement.dx, dx, 0.25);
  EXPECT_NEAR(placement.dy, dy, 0.25);
  EXPECT_NEAR(placement.scale_x, 1, 0.001);
  EXPECT_NEAR(placement.scale_y, 1, 0.001);
  EXPECT_GT(placement.agreed, 20);
  EXPECT_EQ(placement.sought, reference_->PlaceCount());
  EXPECT_FALSE(placement.weak);
  EXPECT_EQ(picture->Warnings(), "");
}

}  // namespace
}  // namespace orvandel
