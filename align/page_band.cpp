#include "align/page_band.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "align/page_alignment.h"

namespace orvandel {
namespace {

// How far a page may lie moved from the reference and still be found: shifted by a twentieth
// of its height (the coarse search's reach), turned by 4° (the search's widest angle) about its
// centre, and the medium level's template with its search around it (16 + 2 × 10 pixels of
// the fourfold reduced page).
constexpr double kShiftShare = 0.05;
constexpr double kTurnSine = 0.0698;
constexpr int kTemplateReach = 4 * (16 + 10);
// The scales a page may have against the guess from its size: a sheet feeder's stretch and a
// little more.
constexpr double kScaleLeeway = 0.04;
// A band holding more of the page than this saves too little to be worth a second decode of
// the pages it cannot align.
constexpr double kLargestShare = 0.6;

int Clamped(long long value, int low, int high) {
  return static_cast<int>(std::clamp<long long>(value, low, high));
}

}  // namespace

ReferenceBand BandFor(const std::vector<Region>& regions, int width, int height) {
  long long top = LLONG_MAX, bottom = LLONG_MIN;
  for (const Region& region : regions) {
    if (!region.HasArea()) continue;
    top = std::min<long long>(top, region.Y1);
    bottom = std::max<long long>(bottom, region.Y2);
  }
  if (top >= bottom || top >= height || bottom <= 0) return {};
  const auto reach = static_cast<long long>(
      std::ceil(kShiftShare * height + kTurnSine * width / 2 + kTemplateReach));
  ReferenceBand band;
  band.searched = {Clamped(top - reach, 0, height), Clamped(bottom + reach, 0, height)};
  if (band.searched.Rows() > kLargestShare * height) return {};
  // Where the reference's origin landed, which a run records, is known from the places of a
  // band only as well as the band reaches towards it: one further from the page's top than
  // it is high would leave the record an extrapolation (the regions themselves still cut
  // within a pixel).
  if (band.searched.begin > band.searched.Rows()) return {};
  band.placed = {Clamped(top - reach / 2, 0, height), Clamped(bottom + reach / 2, 0, height)};
  // At the page's own edges the band reaches no further than the page.
  if (band.searched.begin == 0) band.placed.begin = 0;
  if (band.searched.end == height) band.placed.end = height;
  return band;
}

RowBand PageRows(RowBand searched, int width, int height, int page_width, int page_height) {
  // The first guesses (PageRegistrar) put the reference's centre on the page's, scaled alike
  // along both axes or along each to the page's size.
  const double along = static_cast<double>(page_height) / height;
  const double alike = std::sqrt(along * page_width / width);
  double top = HUGE_VAL, bottom = -HUGE_VAL;
  for (const double guess : {along, alike}) {
    for (const double scale : {guess * (1 - kScaleLeeway), guess * (1 + kScaleLeeway)}) {
      auto to_page = [&](double y) {
        return scale * (y - (height - 1) / 2.0) + (page_height - 1) / 2.0;
      };
      top = std::min(top, to_page(searched.begin));
      bottom = std::max(bottom, to_page(searched.end));
    }
  }
  return {Clamped(static_cast<long long>(std::floor(top)), 0, page_height),
          Clamped(static_cast<long long>(std::ceil(bottom)), 0, page_height)};
}

RowBand RowsRead(const std::vector<Region>& regions, const Affine& transform, bool deskew,
                 int width, int height, int page_height) {
  long long top = LLONG_MAX, bottom = LLONG_MIN;
  for (const Region& region : regions) {
    if (!region.HasArea()) continue;
    if (!deskew) {
      const Region moved = PlacedRegion(region, transform);
      top = std::min<long long>(top, std::max(moved.Y1, 0));
      bottom = std::max<long long>(bottom, std::min(moved.Y2, page_height));
      continue;
    }
    // The part of the region on the reference page is resampled; an affine map takes its
    // rows' extremes at the corners, and each sample reads its row and the next.
    const double x1 = std::max(region.X1, 0), y1 = std::max(region.Y1, 0);
    const double x2 = std::min(region.X2, width) - 1.0, y2 = std::min(region.Y2, height) - 1.0;
    if (x1 > x2 || y1 > y2) continue;
    for (const Point corner : {Point{x1, y1}, Point{x2, y1}, Point{x1, y2}, Point{x2, y2}}) {
      const double y = transform.Apply(corner).y;
      // A row of slack for the resampling's fixed-point steps.
      top = std::min(top, static_cast<long long>(std::floor(y)) - 1);
      bottom = std::max(bottom, static_cast<long long>(std::floor(y)) + 3);
    }
  }
  if (top >= bottom) return {};
  return {Clamped(top, 0, page_height), Clamped(bottom, 0, page_height)};
}

}  // namespace orvandel
