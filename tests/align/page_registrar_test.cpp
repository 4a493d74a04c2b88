#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "align/held_page.h"
#include "align/page_registrar.h"
#include "align/reference_page.h"
#include "base/exceptions.h"
#include "imaging/jpeg_reader.h"
#include "regions/region_table.h"
#include "support/form_pages.h"
#include "support/test_helpers.h"
#include "support/picture_bytes.h"

namespace orvandel {
namespace {

// A4 at 150 dpi: small enough to be quick, large enough for a form's detail.
constexpr int kWidth = 1240, kHeight = 1754;

// The page as the cutter holds it after decoding the JPEG file of `quality`.
void Hold(const forms::Page& page, int quality, int factor, HeldPage& held) {
  const std::unique_ptr<Picture> picture = ReadJpeg(forms::Jpeg(page, quality));
  held.Start(picture->Width(), picture->Height(), factor);
  picture->Draw(picture->Height(), held);
}

class PageRegistrarTest : public ::testing::Test {
 protected:
  // The reference outlives this function but the held page does not. The fixture's tests share
  // that one reference until TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    HeldPage held;
    Hold(forms::FilledForm(1, 100, kWidth, kHeight), 90, ReferencePage::MediumFactor(), held);
    reference_ = new ReferencePage(held);
  }
  static void TearDownTestSuite() { delete reference_; }

  // `form` filled anew and scanned through `truth` onto a page `size` times the reference's.
  static void Scan(unsigned form, const Affine& truth, double size, double noise,
                   int quality, HeldPage& held) {
    // Each side is rounded by itself: 2/3 of 1240 × 1754 gives 827 × 1169.
    Scan(form, truth, static_cast<int>(std::lround(kWidth * size)),
         static_cast<int>(std::lround(kHeight * size)), noise, quality, held);
  }
  static void Scan(unsigned form, const Affine& truth, int width, int height, double noise,
                   int quality, HeldPage& held) {
    forms::Page page =
        forms::Place(forms::FilledForm(form, 200 + form, kWidth, kHeight), truth, width, height);
    // Noise goes on after the placement, so it is not resampled with the form, and before the
    // coding, so that compression acts on it too.
    forms::AddNoise(page, noise, 7);
    Hold(page, quality, reference_->PageFactor(width, height), held);
  }

  static ReferencePage* reference_;
};
ReferencePage* PageRegistrarTest::reference_ = nullptr;

// Fields of the layout, in reference pixels.
const Region kRegions[] = {{80, 80, 550, 230}, {700, 300, 1160, 360}, {100, 1500, 600, 1680}};

TEST_F(PageRegistrarTest, FindsTheTransformOfShiftedTurnedAndRescaledScans) {
  struct Case {
    const char* name;
    double dx, dy, degrees, scale;
    // A page scanned at another resolution is that much larger or smaller.
    bool resolution;
    double noise;
    int quality;
    // The largest distance, in page pixels, between where the estimate and the truth put a
    // region's corner.
    double tolerance;
  };
  const Case cases[] = {
      {"shifted only", 31, -47, 0, 1, false, 3, 85, 0.5},
      {"turned 3 degrees", -12.4, 20.7, 3, 1, false, 4, 75, 1},
      {"turned back, scaled up 2 %", 40.2, 10.1, -2.2, 1.02, false, 4, 90, 1},
      {"noisy at quality 70", 18, 9, -0.7, 1, false, 8, 70, 1},
      {"scanned at 2/3 of the resolution", 5, -8, 1.2, 2.0 / 3, true, 3, 80, 1},
      {"scanned at twice the resolution", -30, 12, -1.5, 2, true, 3, 85, 1},
  };
  // One page buffer and one registrar serve all cases, so nothing kept from a former page may
  // affect the next, even when their sizes differ.
  HeldPage held;
  PageRegistrar registrar(*reference_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a change of resolution resizes the page; at 1.02 the form grows on a page of the
    // reference's size. Shifts scale along with the page, so -30 at twice the resolution is -60
    // page pixels.
    const double size = c.resolution ? c.scale : 1;
    const Similarity truth = forms::ScanTransform(
        kWidth, kHeight, static_cast<int>(std::lround(kWidth * size)),
        static_cast<int>(std::lround(kHeight * size)), c.dx * size, c.dy * size, c.degrees, c.scale);
    Scan(1, truth, size, c.noise, c.quality, held);
    const Registration registration = registrar.Register(held);
    ASSERT_TRUE(registration.aligned) << registration.matched << " of " << registration.places;
    for (const Region& r : kRegions) {
      for (const Point corner : {Point{1.0 * r.X1, 1.0 * r.Y1}, Point{1.0 * r.X2, 1.0 * r.Y2},
                                 Point{1.0 * r.X2, 1.0 * r.Y1}, Point{1.0 * r.X1, 1.0 * r.Y2}}) {
        const Point a = registration.transform.Apply(corner), b = truth.Apply(corner);
        EXPECT_LE(std::hypot(a.x - b.x, a.y - b.y), c.tolerance) << corner.x << "," << corner.y;
      }
    }
  }
}

// The largest distance, in page pixels, between where `estimate` and `truth` put a corner of
// the regions.
double CornerError(const Affine& estimate, const Affine& truth) {
  double largest = 0;
  for (const Region& r : kRegions) {
    for (const Point corner : {Point{1.0 * r.X1, 1.0 * r.Y1}, Point{1.0 * r.X2, 1.0 * r.Y2},
                               Point{1.0 * r.X2, 1.0 * r.Y1}, Point{1.0 * r.X1, 1.0 * r.Y2}}) {
      const Point a = estimate.Apply(corner), b = truth.Apply(corner);
      largest = std::max(largest, std::hypot(a.x - b.x, a.y - b.y));
    }
  }
  return largest;
}

TEST_F(PageRegistrarTest, FindsStretchedFaxAndTurnedPagesAndTurnsThemUpright) {
  // Each page: the reference through `upright` (its own stretch and turn), on a page of
  // width × height, lying turned clockwise by `turns` quarters.
  struct Case {
    const char* name;
    Affine upright;
    int width, height, turns;
  };
  const Similarity turn = forms::ScanTransform(kWidth, kHeight, kWidth, kHeight, 9, -14, 1.1, 1);
  // Stretched about the page's centre.
  auto stretched = [&](double sx, double sy, int width, int height) {
    // Read from the right: turn, bring the reference's centre (619.5, 876.5) to the origin,
    // stretch, then move to the centre of the new page, (843, 1145.5) for fax fine. Size minus one
    // is halved because coordinates run from 0 to size - 1.
    return Affine(Similarity::Shift((width - 1) / 2.0, (height - 1) / 2.0)) *
           Affine{sx, 0, 0, sy, 0, 0} *
           Similarity::Shift(-(kWidth - 1) / 2.0, -(kHeight - 1) / 2.0) * turn;
  };
  // Most page sizes follow the stretch: 1754 × 98 / 150 is 1146 rows for fax normal. The first
  // case keeps 1754 rows, so some 53 of its 1807 stretched rows fall outside the page.
  const Case cases[] = {
      {"3 % longer, same page size", stretched(1, 1.03, kWidth, kHeight), kWidth, kHeight, 0},
      {"1.5 % longer, page longer too", stretched(1, 1.015, kWidth, 1780), kWidth, 1780, 0},
      {"fax fine (204 × 196 dpi against 150)",
       stretched(204 / 150.0, 196 / 150.0, 1687, 2292), 1687, 2292, 0},
      {"fax normal (204 × 98 dpi against 150)",
       stretched(204 / 150.0, 98 / 150.0, 1687, 1146), 1687, 1146, 0},
      {"upside down", turn, kWidth, kHeight, 2},
      {"upside down and 2 % longer", stretched(1, 1.02, kWidth, kHeight), kWidth, kHeight, 2},
      {"a quarter turn clockwise", turn, kWidth, kHeight, 1},
      {"a quarter turn back", turn, kWidth, kHeight, 3},
  };
  HeldPage held;
  PageRegistrar registrar(*reference_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The quarter turns act last and take the upright page's size. For odd turns the scan itself
    // has its sides swapped, 1754 × 1240.
    const Affine truth = QuarterTurns(c.turns, c.width, c.height) * c.upright;
    const bool across = c.turns % 2 == 1;
    Scan(1, truth, across ? c.height : c.width, across ? c.width : c.height, 3, 85, held);
    const Registration registration = registrar.Upright(held);
    ASSERT_TRUE(registration.aligned) << registration.matched << " of " << registration.places;
    EXPECT_EQ(registration.turns, c.turns);
    // Upright turns the held page itself, so size and transform are compared with the upright page
    // and not with `truth`, which includes the quarter turns.
    ASSERT_EQ(held.Width(), c.width);
    ASSERT_EQ(held.Height(), c.height);
    EXPECT_LE(CornerError(registration.transform, c.upright), 1);
  }
}

TEST_F(PageRegistrarTest, ShiftedPageMovesEveryPointByTheShiftToTheNearestPixel) {
  HeldPage held;
  Scan(1, Similarity::Shift(-23, 58), 1, 5, 80, held);
  PageRegistrar registrar(*reference_);
  const Registration registration = registrar.Register(held);
  ASSERT_TRUE(registration.aligned);
  const Affine transform = registration.transform;
  for (int y = 0; y < kHeight; y += kHeight / 8) {
    for (int x = 0; x < kWidth; x += kWidth / 6) {
      const Point moved = transform.Apply({1.0 * x, 1.0 * y});
      EXPECT_EQ(std::lround(moved.x) - x, -23) << x << "," << y;
      EXPECT_EQ(std::lround(moved.y) - y, 58) << x << "," << y;
    }
  }
}

TEST_F(PageRegistrarTest, RefusesPagesThatAreNotThisForm) {
  HeldPage held;
  PageRegistrar registrar(*reference_);
  struct Case {
    const char* name;
    std::function<void()> scan;
  };
  const Case cases[] = {
      {"another form", [&] { Scan(9, Similarity::Shift(4, -6), 1, 3, 85, held); }},
      {"another form upside down",
       [&] {
         Scan(9, forms::ScanTransform(kWidth, kHeight, kWidth, kHeight, 3, 5, 180.5, 1), 1, 3,
              85, held);
       }},
      {"blank",
       [&] {
         forms::Page page(kWidth, kHeight, 242);
         forms::AddNoise(page, 4, 3);
         Hold(page, 85, reference_->PageFactor(kWidth, kHeight), held);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.scan();
    EXPECT_EQ("Cannot align scans/page.jpg to the reference page",
              testing::ErrorMessage([&] {
                const Registration registration = registrar.Register(held);
                if (!registration.aligned) throw NotAligned(registration, "scans/page.jpg");
              }));
  }
}

// A page beyond the limits is refused saying where it lies; a page inside a scanner's grey
// border, whose size then says nothing of its scale, aligns.
TEST_F(PageRegistrarTest, RefusalsSayTheirCauseAndABorderedPageAligns) {
  HeldPage held;
  PageRegistrar registrar(*reference_);
  const Similarity turned = forms::ScanTransform(kWidth, kHeight, kWidth, kHeight, 5, 8, 5.5, 1);
  Scan(1, turned, 1, 3, 85, held);
  const Registration beyond = registrar.Register(held);
  EXPECT_FALSE(beyond.aligned);
  EXPECT_EQ("Cannot align p.jpg to the reference page",
            testing::ErrorMessage([&] { throw NotAligned(beyond, "p.jpg"); }));
  EXPECT_TRUE(NotAligned(beyond, "p.jpg").Cause().starts_with("the page is turned 5."))
      << NotAligned(beyond, "p.jpg").Cause();
  EXPECT_TRUE(NotAligned(beyond, "p.jpg").Cause().ends_with(", more than the 4.00° a page may be turned"));

  // The form at its own resolution, 5 % of the scan's width and height of grey around it.
  const int border_x = kWidth / 20, border_y = kHeight / 20;
  const int width = kWidth + 2 * border_x, height = kHeight + 2 * border_y;
  forms::Page page = forms::Place(forms::FilledForm(1, 201, kWidth, kHeight),
                                  Similarity::Shift(border_x + 6, border_y - 9), width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= border_x + 6 && x < border_x + 6 + kWidth && y >= border_y - 9 &&
                          y < border_y - 9 + kHeight;
      if (!inside) std::fill_n(page.At(x, y), 3, std::uint8_t{150});
    }
  }
  forms::AddNoise(page, 3, 4);
  Hold(page, 85, reference_->PageFactor(width, height), held);
  const Registration bordered = registrar.Register(held);
  ASSERT_TRUE(bordered.aligned) << bordered.matched << " of " << bordered.places;
  EXPECT_LE(CornerError(bordered.transform, Similarity::Shift(border_x + 6, border_y - 9)), 1);
}

// A grid of bubbles repeats every row: a page of the grid under another header, moved by one
// row, must not be placed a row off on the grid alone.
TEST(PeriodicFormTest, AGridIsNeverFittedAPeriodOff) {
  constexpr int kPeriod = 46;
  auto grid_form = [&](unsigned header) {
    forms::Page page(kWidth, kHeight);
    std::mt19937 random(header);
    for (int k = 0; k < 6; ++k) forms::Label(page, 100, 80 + 40 * k, 1100, 24, random);
    for (int row = 0; row < 28; ++row) {
      for (int column = 0; column < 20; ++column) {
        const double cx = 150 + 48 * column, cy = 420 + kPeriod * row;
        for (int a = 0; a < 64; ++a) {
          const double t = a * 6.2832 / 64;
          forms::FillRect(page, cx + 14 * std::cos(t) - 1.5, cy + 14 * std::sin(t) - 1.5,
                          cx + 14 * std::cos(t) + 1.5, cy + 14 * std::sin(t) + 1.5, forms::kPrint);
        }
      }
    }
    forms::Soften(page);
    return page;
  };
  HeldPage held;
  Hold(grid_form(1), 90, ReferencePage::MediumFactor(), held);
  const ReferencePage reference(held);
  PageRegistrar registrar(reference);
  struct Case {
    const char* name;
    unsigned header;
    Similarity truth;
  };
  const Case cases[] = {
      {"the same form shifted by a row", 1, Similarity::Shift(7, kPeriod + 5)},
      {"the same form shifted by two rows", 1, Similarity::Shift(-12, -2 * kPeriod + 3)},
      {"another header over the grid", 5, Similarity::Shift(4, kPeriod)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forms::Page page = forms::Place(grid_form(c.header), c.truth, kWidth, kHeight);
    forms::AddNoise(page, 3, 2);
    Hold(page, 85, reference.PageFactor(kWidth, kHeight), held);
    const Registration registration = registrar.Register(held);
    if (!registration.aligned || registration.weak) continue;
    // Where the grid's rows lie: the page's transform must put them where the truth does.
    for (const Point p : {Point{150, 420}, Point{1062, 1662}}) {
      const Point a = registration.transform.Apply(p), b = c.truth.Apply(p);
      EXPECT_LE(std::hypot(a.x - b.x, a.y - b.y), 1) << p.x << "," << p.y;
    }
  }
}

// Around a region, three words in a line below it and one above that lies 4 px off on the
// page (print set anew): every affine map through the word above and two below passes through
// the third below too, so four places "agree" with a shear that is not there. The region is
// placed by the three that agree with the page.
TEST(RegionPlacementTest, ThreePlacesInALineDoNotConfirmAShearThroughAFourth) {
  constexpr int kOff = 4;
  const Region region{300, 300, 600, 500};
  auto draw = [&](int above_x) {
    forms::Page page(kWidth, kHeight);
    auto word = [&page](unsigned seed, double x, double y) {
      std::mt19937 random(seed);
      forms::Label(page, x, y, x + 100, 14, random);
    };
    word(1, 400 + above_x, 275);
    for (int k = 0; k < 3; ++k) word(2 + k, 270 + 132 * k, 485);
    // Print elsewhere on the page, for the page's own places.
    for (int k = 0; k < 24; ++k) word(10 + k, 100 + 260 * (k % 4), 800 + 150 * (k / 4));
    forms::Soften(page);
    return page;
  };
  HeldPage held;
  Hold(draw(0), 90, ReferencePage::MediumFactor(), held);
  const ReferencePage reference(held);
  const std::vector<ReferencePage::Place> around =
      reference.PlacesAround(region.X1, region.Y1, region.X2, region.Y2);
  ASSERT_GE(around.size(), 4u);
  HeldPage page;
  Hold(draw(kOff), 90, reference.PageFactor(kWidth, kHeight), page);
  PageRegistrar registrar(reference);
  Affine local;
  ASSERT_TRUE(registrar.PlaceRegion(page, Affine{}, around, local));
  for (const Point corner : {Point{300, 300}, Point{599, 300}, Point{300, 499}, Point{599, 499}}) {
    const Point moved = local.Apply(corner);
    EXPECT_LE(std::hypot(moved.x - corner.x, moved.y - corner.y), 0.5)
        << corner.x << "," << corner.y;
  }
}

TEST(SimilarityTest, FitRecoversTheTransformAndComposesWithItsInverse) {
  const Similarity truth = Similarity::Shift(12.5, -3) * Similarity::Rotation(2.5, {600, 800}) *
                           Similarity::Scaling(1.5);
  // Two pairs would fix a similarity; the third must agree with them. The shift and the turning
  // centre do not affect scale or angle, so 1.5 and 2.5 come back as given.
  std::vector<Correspondence> pairs;
  for (const Point p : {Point{0, 0}, Point{1000, 40}, Point{300, 1700}}) {
    pairs.push_back({p, truth.Apply(p)});
  }
  const Similarity fitted = FitSimilarity(pairs);
  EXPECT_NEAR(fitted.Scale(), 1.5, 1e-9);
  EXPECT_NEAR(fitted.AngleDegrees(), 2.5, 1e-9);
  const Point back = (fitted.Inverse() * truth).Apply({700, 900});
  EXPECT_NEAR(back.x, 700, 1e-6);
  EXPECT_NEAR(back.y, 900, 1e-6);
}

}  // namespace
}  // namespace orvandel
