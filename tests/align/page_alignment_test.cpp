#include "align/page_alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/form_pages.h"
#include "support/picture_bytes.h"

namespace orvandel {
namespace {

TEST(MovedRegionTest, EachRegionMovesWithItsCentre) {
  struct Case {
    const char* what;
    Region region;
    Similarity transform;
    Region moved;
  };
  const Case cases[] = {
      {"shift", {10, 20, 110, 70}, Similarity::Shift(27, -41), {37, -21, 137, 29}},
      // Halves round away from zero.
      {"half a pixel", {10, 20, 110, 70}, Similarity::Shift(0.5, -0.5), {11, 19, 111, 69}},
      // A turn by 90° about the origin moves the centre (59.5, 44.5) to (−44.5, 59.5); the
      // region keeps its size.
      {"turn", {10, 20, 110, 70}, Similarity::Rotation(90, {0, 0}), {-94, 35, 6, 85}},
      {"no area stays", {50, 50, 50, 90}, Similarity::Shift(5, 5), {50, 50, 50, 90}},
      {"held in range",
       {INT32_MAX - 10, 0, INT32_MAX, 10},
       Similarity::Shift(100, 0),
       {INT32_MAX, 0, INT32_MAX, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.moved, MovedRegion(c.region, c.transform)) << c.what;
  }
}

// A picture that notes the rows each drawing of it asks for.
class NotedPicture : public Picture {
 public:
  NotedPicture(std::unique_ptr<Picture> picture, std::vector<RowBand>& drawn)
      : picture_(std::move(picture)), drawn_(drawn) {}
  int Width() const override { return picture_->Width(); }
  int Height() const override { return picture_->Height(); }
  bool IsBitmap() const override { return false; }
  void Draw(int row_end, RowSink& sink) override { DrawWindow({0, row_end, 0, Width()}, sink); }
  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    drawn_.push_back({window.row_begin, std::min(window.row_end, Height())});
    picture_->DrawWindow(window, sink);
  }

 private:
  std::unique_ptr<Picture> picture_;
  std::vector<RowBand>& drawn_;
};

TEST(PageAlignmentTest, RegionsInABandOfRowsDecodeOnlyThoseUnlessThePageNeedsMore) {
  // A4 at 150 dpi.
  constexpr int kWidth = 1240, kHeight = 1754;
  const forms::Page form = forms::FilledForm(1, 100, kWidth, kHeight);
  HeldPage held;
  held.Start(kWidth, kHeight, ReferencePage::MediumFactor());
  ReadJpeg(forms::Jpeg(form, 90))->Draw(kHeight, held);
  const ReferencePage reference(held);

  const std::vector<Region> top{{80, 80, 550, 230}, {700, 300, 1160, 360}};
  const std::vector<Region> below_top{{100, 500, 600, 700}};
  // Moved up by the page's shift, it reaches above the page's first row.
  const std::vector<Region> at_top{{80, 20, 550, 230}};
  const std::vector<Region> bottom{{100, 1500, 600, 1680}};
  const std::vector<Region> spread{{80, 80, 550, 230}, {100, 1500, 600, 1680}};
  struct Case {
    const char* name;
    const std::vector<Region>& regions;
    bool upside_down;
    // What the stage draws: a band of rows only, or (also) the whole page.
    bool band, whole;
  };
  const Case cases[] = {
      {"regions at the top", top, false, true, false},
      {"regions a little below the top", below_top, false, true, false},
      // The band starts at the page's top, so it holds all the rows a region's own
      // registration reads there.
      {"regions at the page's top edge", at_top, false, true, false},
      // Far from the reference's origin, whose landing a run records.
      {"regions at the bottom", bottom, false, false, true},
      {"regions far apart", spread, false, false, true},
      // A page upside down shows no upright form in the band: it is decoded again, whole.
      {"upside down", top, true, true, true},
  };
  const int dx = 23, dy = -31;
  const forms::Page shifted = forms::Place(forms::FilledForm(1, 300, kWidth, kHeight),
                                           Similarity::Shift(dx, dy), kWidth, kHeight);
  forms::Page turned(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::copy_n(shifted.At(x, y), 3, turned.At(kWidth - 1 - x, kHeight - 1 - y));
    }
  }
  const std::string upright_file = forms::Jpeg(shifted, 85), turned_file = forms::Jpeg(turned, 85);
  PageAlignment alignment(reference, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowBand> drawn;
    std::vector<Region> regions = c.regions;
    const std::unique_ptr<Picture> picture = alignment.Prepare(
        std::make_unique<NotedPicture>(ReadJpeg(c.upside_down ? turned_file : upright_file), drawn),
        "page.jpg", regions);
    const RowBand whole{0, kHeight};
    ASSERT_EQ(drawn.size(), (c.band ? 1u : 0u) + (c.whole ? 1u : 0u));
    if (c.band) {
      EXPECT_LT(drawn.front().Rows(), kHeight / 2);
      EXPECT_NE(drawn.front(), whole);
    }
    if (c.whole) {
      EXPECT_EQ(drawn.back(), whole);
    }
    EXPECT_EQ(alignment.Motion().placement.turned, c.upside_down ? 180 : 0);
    for (std::size_t k = 0; k < regions.size(); ++k) {
      const Region& r = c.regions[k];
      EXPECT_EQ(regions[k], (Region{r.X1 + dx, r.Y1 + dy, r.X2 + dx, r.Y2 + dy})) << k;
    }
    // What the cutter reads of the regions is the decoded page's pixels there, upright.
    HeldPage source;
    source.Start(kWidth, kHeight, 4);
    ReadJpeg(c.upside_down ? turned_file : upright_file)->Draw(kHeight, source);
    struct Compare : RowSink {
      const HeldPage& page;
      const std::vector<Region>& regions;
      bool upside_down;
      int differing = 0;
      Compare(const HeldPage& p, const std::vector<Region>& r, bool u)
          : page(p), regions(r), upside_down(u) {}
      void Row(int y, const std::uint8_t* bgr) override {
        for (const Region& region : regions) {
          if (y < region.Y1 || y >= region.Y2) continue;
          for (int x = region.X1; x < region.X2; ++x) {
            const std::uint8_t* pixel = upside_down
                                            ? page.Pixels(kHeight - 1 - y) + 3 * (kWidth - 1 - x)
                                            : page.Pixels(y) + 3 * x;
            differing += !std::equal(pixel, pixel + 3, bgr + 3 * x);
          }
        }
      }
    } compare(source, regions, c.upside_down);
    int row_begin = kHeight, row_end = 0;
    for (const Region& region : regions) {
      row_begin = std::min(row_begin, region.Y1);
      row_end = std::max(row_end, region.Y2);
    }
    picture->DrawWindow({row_begin, row_end, 0, kWidth}, compare);
    EXPECT_EQ(compare.differing, 0);
  }
}

}  // namespace
}  // namespace orvandel
