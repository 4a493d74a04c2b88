#include "align/page_alignment.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/exceptions.h"

namespace orvandel {
namespace {

// A coordinate moved by a whole number of pixels, held within the coordinates' range.
std::int32_t Moved(std::int32_t value, long shift) {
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

 private:
  std::unique_ptr<Picture> source_;
  const HeldPage& page_;
  std::string warning_;
  std::vector<std::uint8_t> white_;
};

// The held page resampled onto the reference page: pixel (x, y) is the page's colour at
// transform(x, y), bilinear between pixel centres, white beyond the page. Only the columns of
// the regions are computed, as only they are read.
class DeskewedPicture : public Picture {
 public:
  DeskewedPicture(std::unique_ptr<Picture> source, const HeldPage& page, int width, int height,
                  const Affine& transform, const std::vector<Region>& regions,
                  std::vector<std::uint8_t>& row, std::string warning)
      : source_(std::move(source)),
        page_(page),
        width_(width),
        height_(height),
        transform_(transform),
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
      for (const Region& region : regions_) {
        if (y < region.Y1 || y >= region.Y2) continue;
        Resample(y, std::max({region.X1, window.col_begin, 0}),
                 std::min({region.X2, window.col_end, width_}));
      }
      sink.Row(y, row_.data());
    }
  }
  std::string Warnings() const override { return JoinedWarnings(source_->Warnings(), warning_); }

 private:
  void Resample(int y, int x_begin, int x_end) {
    // Along a row the source point moves by a constant step, followed in 16.16 fixed point
    // (drifting less than a fiftieth of a pixel across the widest page); the weights are
    // 8-bit fractions.
    const Point start = transform_.Apply({static_cast<double>(x_begin), static_cast<double>(y)});
    std::int64_t sx = std::llround(start.x * kOne), sy = std::llround(start.y * kOne);
    const std::int64_t step_x = std::llround(transform_.a * kOne);
    const std::int64_t step_y = std::llround(transform_.c * kOne);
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
  Affine transform_;
  const std::vector<Region>& regions_;
  std::vector<std::uint8_t>& row_;
  std::string warning_;
};

}  // namespace

Region MovedRegion(const Region& region, const Affine& transform) {
  if (!region.HasArea()) return region;
  const Point centre{(static_cast<double>(region.X1) + region.X2 - 1) / 2,
                     (static_cast<double>(region.Y1) + region.Y2 - 1) / 2};
  const Point moved = transform.Apply(centre);
  const long dx = std::lround(moved.x - centre.x), dy = std::lround(moved.y - centre.y);
  return {Moved(region.X1, dx), Moved(region.Y1, dy), Moved(region.X2, dx), Moved(region.Y2, dy)};
}

PageAlignment::PageAlignment(const ReferencePage& reference, bool deskew)
    : reference_(&reference),
      deskew_(deskew),
      registrar_(std::make_unique<PageRegistrar>(reference)) {}

PageAlignment::PageAlignment(const std::vector<FormPage>& forms, bool deskew)
    : reference_(forms.front().reference),
      deskew_(deskew),
      chooser_(std::make_unique<FormChooser>(forms)),
      forms_(&forms) {}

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
  const Affine& transform = registration.transform;
  const Point centre = transform.Apply(
      {(reference_->Width() - 1) / 2.0, (reference_->Height() - 1) / 2.0});
  motion_.shift = std::hypot(centre.x - (page_.Width() - 1) / 2.0,
                             centre.y - (page_.Height() - 1) / 2.0);
  motion_.angle = transform.AngleDegrees();
  motion_.placement = PlacementOf(registration);
  const std::string warning = WeakFitWarning(motion_.placement);
  if (deskew_) {
    return std::make_unique<DeskewedPicture>(std::move(picture), page_, reference_->Width(),
                                             reference_->Height(), transform, regions, row_,
                                             warning);
  }
  for (Region& region : regions) region = MovedRegion(region, transform);
  return std::make_unique<HeldPicture>(std::move(picture), page_, warning);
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
  return read.Rows() <= 0 || (read.begin >= page_.RowBegin() && read.end <= page_.RowEnd());
}

Registration PageAlignment::Register(const std::string& path) {
  if (!chooser_) {
    const Registration registration = registrar_->Upright(page_);
    if (!registration.aligned) throw NotAligned(registration, path);
    return registration;
  }
  const Registration registration = chooser_->Choose(page_, form_);
  reference_ = (*forms_)[static_cast<std::size_t>(form_)].reference;
  if (!registration.aligned) {
    throw WithCause(CannotAlignToAnyForm(path),
                    "the likeliest forms matched " + std::to_string(registration.matched) +
                        " of " + std::to_string(registration.places) + " places at best");
  }
  return registration;
}

}  // namespace orvandel
