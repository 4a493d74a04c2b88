#include "align/page_alignment.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>

#include "base/exceptions.h"

namespace orvandel {
namespace {

// A coordinate moved by a whole number of pixels, held within the coordinates' range.
std::int32_t Moved(std::int32_t value, long shift) {
  // Added in 64 bits and then clamped, so 2147483647 moved by 5 stays 2147483647 instead of
  // wrapping.
  return static_cast<std::int32_t>(
      std::clamp<long long>(static_cast<long long>(value) + shift, INT32_MIN, INT32_MAX));
}

// A band of the page holds enough places for a sure fit only with this many or more.
constexpr int kLeastBandPlaces = 18;

// The held page as the source picture would draw it; rows not held (never those of a region)
// are white.
class HeldPicture : public Picture {
 public:
  HeldPicture(std::unique_ptr<Picture> source, const HeldPage& page, std::string warning)
      : source_(std::move(source)), page_(page), warning_(std::move(warning)) {
    if (!page_.Whole()) white_.assign(3 * static_cast<std::size_t>(page_.Width()), 0xFF);
  }
  int Width() const override { return page_.Width(); }
  int Height() const override { return page_.Height(); }
  bool IsBitmap() const override { return source_->IsBitmap(); }
  void Draw(int row_end, RowSink& sink) override { DrawWindow({0, row_end, 0, Width()}, sink); }
  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    const int end = std::min(window.row_end, Height());
    for (int y = std::max(window.row_begin, 0); y < end; ++y) {
      const bool held = y >= page_.RowBegin() && y < page_.RowEnd();
      sink.Row(y, held ? page_.Pixels(y) : white_.data());
    }
  }
  std::string Warnings() const override { return JoinedWarnings(source_->Warnings(), warning_); }
  // The page's own pixels, so its own resolution.
  Resolution Density() const override { return source_->Density(); }

 private:
  std::unique_ptr<Picture> source_;
  const HeldPage& page_;
  std::string warning_;
  std::vector<std::uint8_t> white_;
};

// The held page resampled onto the reference page: pixel (x, y) of a region is the page's
// colour at the region's transform(x, y), bilinear between pixel centres, white beyond the
// page. Only the columns of the regions are computed, as only they are read.
class DeskewedPicture : public Picture {
 public:
  DeskewedPicture(std::unique_ptr<Picture> source, const HeldPage& page, int width, int height,
                  const std::vector<Affine>& transforms, const std::vector<Region>& regions,
                  std::vector<std::uint8_t>& row, std::string warning)
      : source_(std::move(source)),
        page_(page),
        width_(width),
        height_(height),
        transforms_(transforms),
        regions_(regions),
        row_(row),
        warning_(std::move(warning)) {
    row_.assign(3 * static_cast<std::size_t>(width_), 0xFF);
  }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  bool IsBitmap() const override { return source_->IsBitmap(); }
  void Draw(int row_end, RowSink& sink) override { DrawWindow({0, row_end, 0, width_}, sink); }
  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    const int end = std::min(window.row_end, height_);
    for (int y = std::max(window.row_begin, 0); y < end; ++y) {
      for (std::size_t k = 0; k < regions_.size(); ++k) {
        const Region& region = regions_[k];
        if (y < region.Y1 || y >= region.Y2) continue;
        Resample(transforms_[k], y, std::max({region.X1, window.col_begin, 0}),
                 std::min({region.X2, window.col_end, width_}));
      }
      sink.Row(y, row_.data());
    }
  }
  std::string Warnings() const override { return JoinedWarnings(source_->Warnings(), warning_); }

 private:
  void Resample(const Affine& transform, int y, int x_begin, int x_end) {
    // Along a row the source point moves by a constant step, followed in 16.16 fixed point
    // (drifting less than a fiftieth of a pixel across the widest page); the weights are
    // 8-bit fractions.
    const Point start = transform.Apply({static_cast<double>(x_begin), static_cast<double>(y)});
    std::int64_t sx = std::llround(start.x * kOne), sy = std::llround(start.y * kOne);
    const std::int64_t step_x = std::llround(transform.a * kOne);
    const std::int64_t step_y = std::llround(transform.c * kOne);
    const int last_x = page_.Width() - 1, last_y = page_.Height() - 1;
    for (int x = x_begin; x < x_end; ++x, sx += step_x, sy += step_y) {
      const int x0 = static_cast<int>(sx >> 16), y0 = static_cast<int>(sy >> 16);
      const int wx = static_cast<int>((sx >> 8) & 255), wy = static_cast<int>((sy >> 8) & 255);
      std::uint8_t* out = row_.data() + 3 * static_cast<std::size_t>(x);
      const bool inside = x0 >= 0 && y0 >= 0 && x0 < last_x && y0 < last_y;
      const std::uint8_t* top = inside ? page_.Pixels(y0) + 3 * x0 : nullptr;
      const std::uint8_t* bottom = inside ? page_.Pixels(y0 + 1) + 3 * x0 : nullptr;
      for (int c = 0; c < 3; ++c) {
        const int p00 = inside ? top[c] : At(x0, y0, c);
        const int p01 = inside ? top[c + 3] : At(x0 + 1, y0, c);
        const int p10 = inside ? bottom[c] : At(x0, y0 + 1, c);
        const int p11 = inside ? bottom[c + 3] : At(x0 + 1, y0 + 1, c);
        const int upper = p00 * (256 - wx) + p01 * wx;
        const int lower = p10 * (256 - wx) + p11 * wx;
        out[c] = static_cast<std::uint8_t>((upper * (256 - wy) + lower * wy + 32768) >> 16);
      }
    }
  }
  static constexpr double kOne = 65536;
  int At(int x, int y, int channel) const {
    if (x < 0 || y < 0 || x >= page_.Width() || y >= page_.Height()) return 255;
    return page_.Pixels(y)[3 * x + channel];
  }

  std::unique_ptr<Picture> source_;
  const HeldPage& page_;
  int width_, height_;
  const std::vector<Affine>& transforms_;
  const std::vector<Region>& regions_;
  std::vector<std::uint8_t>& row_;
  std::string warning_;
};

// The corners of `region`, its edges moved by `offset`: top-left, top-right, bottom-left,
// bottom-right.
std::array<Point, 4> Corners(const Region& region, double offset = 0) {
  const double x1 = region.X1 + offset, y1 = region.Y1 + offset;
  const double x2 = region.X2 + offset, y2 = region.Y2 + offset;
  return {Point{x1, y1}, Point{x2, y1}, Point{x1, y2}, Point{x2, y2}};
}

// A region's own registration that moves it less than this, in page pixels, confirms the
// page's transform there.
constexpr double kLeastLocalShift = 0.5;
// How far, in page pixels, `second` puts a corner of `region` from where `first` does.
double LargestMove(const Region& region, const Affine& first, const Affine& second) {
  double largest = 0;
  for (const Point corner : Corners(region)) {
    const Point p = first.Apply(corner), q = second.Apply(corner);
    largest = std::max(largest, std::hypot(p.x - q.x, p.y - q.y));
  }
  return largest;
}

// The places nearest a region that tell whether the page's transform holds there.
constexpr std::size_t kNearestPlaces = 3;
// Places further than this share of the reference's longer side from a region do not tell.
constexpr double kNearShare = 0.25;
// How far, in page pixels, those places may miss the transform.
constexpr double kNearMiss = 1;

// Why the page's transform in `registration` cannot be trusted at `region` of a reference
// whose longer side is `side`, by the places nearest it: "" when the kNearestPlaces nearest,
// within kNearShare of the side, agree with the transform within kNearMiss, and so does the
// trend of the agreeing places' misses carried to the region's corners. A page that bends (a
// sheet flattened from a photograph) drifts from an affine fit steadily across the sheet, so
// a region beyond the places, where they miss by a little more at each step towards it, is
// missed by more than they are.
std::string NearestPlacesDoubt(const Region& region, const Registration& registration, int side) {
  struct Near {
    double distance, miss;
    Point from, off;
  };
  std::vector<Near> near;
  for (const Correspondence& pair : registration.found) {
    const double dx = std::max({region.X1 - pair.from.x, 0.0, pair.from.x - region.X2});
    const double dy = std::max({region.Y1 - pair.from.y, 0.0, pair.from.y - region.Y2});
    const double distance = std::hypot(dx, dy);
    if (distance > kNearShare * side) continue;
    const Point p = registration.transform.Apply(pair.from);
    const Point off{pair.to.x - p.x, pair.to.y - p.y};
    near.push_back({distance, std::hypot(off.x, off.y), pair.from, off});
  }
  if (near.size() < kNearestPlaces) {
    return "too few places of the reference page were found near it";
  }
  static_assert(kNearestPlaces == 3, "the text below names three places");
  std::partial_sort(near.begin(), near.begin() + kNearestPlaces, near.end(),
                    [](const Near& p, const Near& q) { return p.distance < q.distance; });
  double largest = 0;
  for (std::size_t i = 0; i < kNearestPlaces; ++i) largest = std::max(largest, near[i].miss);
  char text[240];
  if (largest > kNearMiss) {
    std::snprintf(text, sizeof text,
                  "the 3 places of the reference page nearest it (%.0f, %.0f and %.0f reference "
                  "pixels away) miss the page's fit by up to %.2f pixels, more than %g",
                  near[0].distance, near[1].distance, near[2].distance, largest, kNearMiss);
    return text;
  }
  // The misses of the agreeing places as a least-squares plane over the reference: the mean
  // miss at their centroid and its change along each axis.
  double n = 0, mx = 0, my = 0, ox = 0, oy = 0;
  for (const Near& place : near) {
    if (place.miss > kNearMiss) continue;
    n += 1, mx += place.from.x, my += place.from.y, ox += place.off.x, oy += place.off.y;
  }
  mx /= n, my /= n, ox /= n, oy /= n;
  double sxx = 0, sxy = 0, syy = 0, bxx = 0, bxy = 0, byx = 0, byy = 0;
  for (const Near& place : near) {
    if (place.miss > kNearMiss) continue;
    const double u = place.from.x - mx, v = place.from.y - my;
    sxx += u * u, sxy += u * v, syy += v * v;
    bxx += (place.off.x - ox) * u, bxy += (place.off.x - ox) * v;
    byx += (place.off.y - oy) * u, byy += (place.off.y - oy) * v;
  }
  // Places nearly in a line tell no trend across it.
  const double det = sxx * syy - sxy * sxy;
  if (det <= 0 || det < 1e-6 * (sxx + syy) * (sxx + syy)) return "";
  const double gxx = (bxx * syy - bxy * sxy) / det, gxy = (bxy * sxx - bxx * sxy) / det;
  const double gyx = (byx * syy - byy * sxy) / det, gyy = (byy * sxx - byx * sxy) / det;
  double drift = 0;
  for (const Point corner : Corners(region)) {
    const double u = corner.x - mx, v = corner.y - my;
    drift = std::max(drift, std::hypot(ox + gxx * u + gxy * v, oy + gyx * u + gyy * v));
  }
  if (drift <= kNearMiss) return "";
  std::snprintf(text, sizeof text,
                "the misses of the places of the reference page near it that agree with the "
                "page's fit grow towards it, to %.2f pixels at its corners, more than %g",
                drift, kNearMiss);
  return text;
}

}  // namespace

// Shifts a region by the rounded movement of its centre and keeps its size, short of the
// coordinate limits. X2 is exclusive: columns 10 to 20 have their centre at 14.5, and if that
// lands on 17.2 the region becomes 13 to 23. A region without area comes back unchanged.
Region MovedRegion(const Region& region, const Affine& transform) {
  if (!region.HasArea()) return region;
  const Point centre{(static_cast<double>(region.X1) + region.X2 - 1) / 2,
                     (static_cast<double>(region.Y1) + region.Y2 - 1) / 2};
  const Point moved = transform.Apply(centre);
  const long dx = std::lround(moved.x - centre.x), dy = std::lround(moved.y - centre.y);
  return {Moved(region.X1, dx), Moved(region.Y1, dy), Moved(region.X2, dx), Moved(region.Y2, dy)};
}

Region PlacedRegion(const Region& region, const Affine& transform) {
  if (!region.HasArea()) return region;
  if (std::abs(transform.ScaleX() - 1) <= kResolutionChange &&
      std::abs(transform.ScaleY() - 1) <= kResolutionChange) {
    return MovedRegion(region, transform);
  }
  // The rectangle's edges, pixel centres being whole numbers; an affine map takes its
  // extremes at the corners.
  double low_x = HUGE_VAL, low_y = HUGE_VAL, high_x = -HUGE_VAL, high_y = -HUGE_VAL;
  for (const Point corner : Corners(region, -0.5)) {
    const Point p = transform.Apply(corner);
    low_x = std::min(low_x, p.x), low_y = std::min(low_y, p.y);
    high_x = std::max(high_x, p.x), high_y = std::max(high_y, p.y);
  }
  auto edge = [](double value) {
    return static_cast<std::int32_t>(
        std::clamp<double>(std::round(value + 0.5), INT32_MIN, INT32_MAX));
  };
  return {edge(low_x), edge(low_y), edge(high_x), edge(high_y)};
}

PageAlignment::PageAlignment(const ReferencePage& reference, bool deskew, bool accept_weak)
    : reference_(&reference),
      deskew_(deskew),
      accept_weak_(accept_weak),
      registrar_(std::make_unique<PageRegistrar>(reference)),
      local_(1) {}

PageAlignment::PageAlignment(const std::vector<FormPage>& forms, bool deskew, bool accept_weak)
    : reference_(forms.front().reference),
      deskew_(deskew),
      accept_weak_(accept_weak),
      chooser_(std::make_unique<FormChooser>(forms)),
      forms_(&forms),
      local_(forms.size()) {}

PageAlignment::~PageAlignment() = default;

std::unique_ptr<Picture> PageAlignment::Prepare(std::unique_ptr<Picture> picture,
                                                const std::string& path,
                                                std::vector<Region>& regions) {
  const int factor = chooser_ ? chooser_->PageFactor(picture->Width(), picture->Height())
                              : reference_->PageFactor(picture->Width(), picture->Height());
  Registration registration;
  if (!RegisteredInBand(*picture, regions, factor, registration)) {
    page_.Start(picture->Width(), picture->Height(), factor);
    picture->Draw(picture->Height(), page_);
    registration = Register(path);
  }
  if (forms_ != nullptr) regions = *(*forms_)[static_cast<std::size_t>(form_)].regions;
  if (registration.weak && !accept_weak_) {
    if (forms_ == nullptr) throw WeaklyAligned(registration, path);
    throw WithCause(CannotAlignToAnyForm(path),
                    "the form it fits best aligns weakly: " +
                        WeakAgreement(registration, "places"));
  }
  PlaceRegions(regions, registration, path);
  const Affine& transform = registration.transform;
  const Point centre = transform.Apply(
      {(reference_->Width() - 1) / 2.0, (reference_->Height() - 1) / 2.0});
  motion_.shift = std::hypot(centre.x - (page_.Width() - 1) / 2.0,
                             centre.y - (page_.Height() - 1) / 2.0);
  motion_.angle = transform.AngleDegrees();
  motion_.placement = PlacementOf(registration);
  std::vector<Point>& placements = motion_.placement.placements;
  const std::string warning = WeakFitWarning(motion_.placement);
  if (deskew_) {
    for (std::size_t k = 0; k < regions.size(); ++k) {
      placements.push_back(transforms_[k].Apply({1.0 * regions[k].X1, 1.0 * regions[k].Y1}));
    }
    return std::make_unique<DeskewedPicture>(std::move(picture), page_, reference_->Width(),
                                             reference_->Height(), transforms_, regions, row_,
                                             warning);
  }
  for (std::size_t k = 0; k < regions.size(); ++k) {
    regions[k] = PlacedRegion(regions[k], transforms_[k]);
    placements.push_back({1.0 * regions[k].X1, 1.0 * regions[k].Y1});
  }
  return std::make_unique<HeldPicture>(std::move(picture), page_, warning);
}

void PageAlignment::PlaceRegions(const std::vector<Region>& regions,
                                 const Registration& registration, const std::string& path) {
  if (regions != around_regions_ || reference_ != around_reference_) {
    around_regions_ = regions;
    around_reference_ = reference_;
    around_.clear();
    for (const Region& r : regions) {
      around_.push_back(r.HasArea() ? reference_->PlacesAround(r.X1, r.Y1, r.X2, r.Y2)
                                    : std::vector<ReferencePage::Place>{});
    }
  }
  const std::size_t slot = forms_ != nullptr ? static_cast<std::size_t>(form_) : 0;
  if (!local_[slot]) local_[slot] = std::make_unique<PageRegistrar>(*reference_);
  PageRegistrar& local = *local_[slot];
  const Affine& transform = registration.transform;
  transforms_.assign(regions.size(), transform);
  for (std::size_t k = 0; k < regions.size(); ++k) {
    const Region& r = regions[k];
    if (!r.HasArea()) continue;
    Affine own;
    std::string unplaced;
    if (local.PlaceRegion(page_, transform, around_[k], own, &unplaced)) {
      // Moving the region's corners less than this confirms the page's transform: the
      // matches' own noise.
      if (LargestMove(r, own, transform) >= kLeastLocalShift) transforms_[k] = own;
      continue;
    }
    // The print around the region tells nothing sure: the page's transform holds for it only
    // where the places nearest it agree with it.
    const std::string doubt = NearestPlacesDoubt(
        r, registration, std::max(reference_->Width(), reference_->Height()));
    if (doubt.empty()) continue;
    throw WithCause(CannotAlign(path), "region " + std::to_string(k + 1) + " (" +
                                           std::to_string(r.X1) + "," + std::to_string(r.Y1) +
                                           "," + std::to_string(r.X2) + "," +
                                           std::to_string(r.Y2) +
                                           ") cannot be placed surely: " + unplaced +
                                           "; and " + doubt);
  }
}

bool PageAlignment::RegisteredInBand(Picture& picture, const std::vector<Region>& regions,
                                     int factor, Registration& registration) {
  if (chooser_) return false;
  const int width = reference_->Width(), height = reference_->Height();
  const ReferenceBand band = BandFor(regions, width, height);
  if (band.searched != band_.searched || band.placed != band_.placed) {
    band_ = band;
    band_registrar_.reset();
    band_reference_.reset();
    if (band.searched.Rows() > 0) {
      band_reference_ = reference_->Band(band.searched, band.placed);
      if (band_reference_->PlaceCount() >= kLeastBandPlaces) {
        band_registrar_ = std::make_unique<PageRegistrar>(*band_reference_);
      }
    }
  }
  if (!band_registrar_) return false;
  const int page_width = picture.Width(), page_height = picture.Height();
  page_.Start(page_width, page_height, factor,
              PageRows(band.searched, width, height, page_width, page_height));
  picture.DrawWindow({page_.RowBegin(), page_.RowEnd(), 0, page_width}, page_);
  registration = band_registrar_->Register(page_);
  if (!registration.aligned || registration.weak) return false;
  const RowBand read =
      RowsRead(regions, registration.transform, deskew_, width, height, page_height);
  // Each region may still move by its own registration, a few pixels; at the page's own top
  // and bottom the band holds all there is, as the whole page would.
  const int slack = static_cast<int>(std::ceil((PageRegistrar::kLocalRadius + 1) *
                                               std::max(1.0, registration.transform.Scale())));
  return read.Rows() <= 0 ||
         ((page_.RowBegin() == 0 || read.begin - slack >= page_.RowBegin()) &&
          (page_.RowEnd() == page_height || read.end + slack <= page_.RowEnd()));
}

Registration PageAlignment::Register(const std::string& path) {
  if (!chooser_) {
    const Registration registration = registrar_->Upright(page_);
    if (!registration.aligned) throw NotAligned(registration, path);
    return registration;
  }
  const Registration registration = chooser_->Choose(page_, form_);
  // Choose sets form_ to the likeliest form even when none aligns, so the index is valid before
  // the check below.
  reference_ = (*forms_)[static_cast<std::size_t>(form_)].reference;
  if (!registration.aligned) {
    // The counts are those of the likeliest form's registration, which Choose returns when it has
    // nothing aligned.
    throw WithCause(CannotAlignToAnyForm(path),
                    "the likeliest forms matched " + std::to_string(registration.matched) +
                        " of " + std::to_string(registration.places) + " places at best");
  }
  return registration;
}

}  // namespace orvandel
