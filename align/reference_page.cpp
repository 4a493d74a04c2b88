#include "align/reference_page.h"

#include <algorithm>
#include <cmath>

#include "align/similarity.h"
#include "imaging/picture.h"

namespace orvandel {
namespace {

// The angles the coarse search tries, in degrees; pages turn by up to 3°.
constexpr double kLargestAngle = 4;
constexpr double kAngleStep = 1;
// The distinctive places are the best one of each cell of this grid.
constexpr int kPlaceColumns = 5;
constexpr int kPlaceRows = 7;
// A band chooses among places of a grid twice as fine, so that a band of a few rows of the
// coarse grid still offers about as many places as the whole page does.
constexpr int kDenseFactor = 2;
// The coarse level is at most this many pixels across, leaving room in the Fourier picture for
// shifts of a twentieth of the page either way.
constexpr int kCoarseSize = 112;
// The spread of the correlation's frequency weights, in cycles per coarse pixel.
constexpr double kBand = 0.12;

// The paper's gray: most of a form is paper, so a high percentile of its pixels.
float PaperLevel(const GrayImage& image) {
  std::vector<float> values = image.pixels;
  if (values.empty()) return 255;
  auto at = values.begin() + static_cast<std::ptrdiff_t>(values.size() * 9 / 10);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

// Ink instead of gray: 0 on paper, growing with darkness, so the picture fades to 0 at its
// edges as the Fourier picture around it does.
GrayImage Ink(const GrayImage& image) {
  const float paper = PaperLevel(image);
  GrayImage ink = image;
  for (float& value : ink.pixels) value = std::max(0.0f, paper - value);
  return ink;
}

// The template of size × size pixels at (x, y), with zero mean and unit norm; empty when flat.
template <typename PixelAt>
std::vector<float> Template(int x, int y, int size, PixelAt pixel_at) {
  std::vector<float> values(static_cast<std::size_t>(size) * size);
  double sum = 0;
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i < size; ++i) {
      values[j * size + i] = pixel_at(x + i, y + j);
      sum += values[j * size + i];
    }
  }
  const double mean = sum / static_cast<double>(values.size());
  double norm = 0;
  for (float& value : values) {
    value -= static_cast<float>(mean);
    norm += value * value;
  }
  // Below about two gray levels of spread per pixel there is nothing to match.
  if (norm < 4.0 * static_cast<double>(values.size())) return {};
  for (float& value : values) value /= static_cast<float>(std::sqrt(norm));
  return values;
}

// The smaller eigenvalue of the gradients' structure tensor summed over each window of
// size × size pixels with its top-left at (x, y): large only where edges run two ways (corners,
// crossings, print), so a match there is fixed in both directions.
GrayImage CornerStrength(const GrayImage& image, int size) {
  const int w = image.width, h = image.height;
  // Integral images of the tensor's three entries, one row and column larger.
  std::vector<double> xx((w + 1) * static_cast<std::size_t>(h + 1)), yy(xx.size()), xy(xx.size());
  auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * (w + 1) + x; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float* row = image.Row(y);
      const double gx = x > 0 && x < w - 1 ? (row[x + 1] - row[x - 1]) / 2.0 : 0;
      const double gy = y > 0 && y < h - 1 ? (image.Row(y + 1)[x] - image.Row(y - 1)[x]) / 2.0 : 0;
      xx[at(x + 1, y + 1)] = gx * gx + xx[at(x, y + 1)] + xx[at(x + 1, y)] - xx[at(x, y)];
      yy[at(x + 1, y + 1)] = gy * gy + yy[at(x, y + 1)] + yy[at(x + 1, y)] - yy[at(x, y)];
      xy[at(x + 1, y + 1)] = gx * gy + xy[at(x, y + 1)] + xy[at(x + 1, y)] - xy[at(x, y)];
    }
  }
  GrayImage strength;
  strength.Resize(std::max(0, w - size + 1), std::max(0, h - size + 1));
  auto box = [&](const std::vector<double>& s, int x, int y) {
    return s[at(x + size, y + size)] - s[at(x, y + size)] - s[at(x + size, y)] + s[at(x, y)];
  };
  for (int y = 0; y < strength.height; ++y) {
    for (int x = 0; x < strength.width; ++x) {
      const double a = box(xx, x, y), c = box(yy, x, y), b = box(xy, x, y);
      strength.Row(y)[x] =
          static_cast<float>((a + c) / 2 - std::sqrt((a - c) * (a - c) / 4 + b * b));
    }
  }
  return strength;
}

}  // namespace

ReferencePage::ReferencePage(const HeldPage& page)
    : width_(page.Width()), height_(page.Height()), medium_(page.Reduced()) {
  const int largest = std::max(medium_.width, medium_.height);
  coarse_factor_ = std::max(1, (largest + kCoarseSize - 1) / kCoarseSize);
  coarse_ink_ = Ink(Reduce(medium_, coarse_factor_));
  for (double angle = -kLargestAngle; angle <= kLargestAngle + 1e-9; angle += kAngleStep) {
    angles_.push_back(angle);
  }
  MakeSpectra();
  auto gray = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width_) *
                                                           height_);
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* row = gray->data() + static_cast<std::size_t>(y) * width_;
    for (int x = 0; x < width_; ++x) row[x] = static_cast<std::uint8_t>(page.Gray(x, y) + 0.5f);
  }
  gray_ = std::move(gray);
  strength_ = std::make_shared<const GrayImage>(CornerStrength(medium_, kMediumPatch));
  places_ = FindPlaces(*strength_, kPlaceColumns, kPlaceRows);
  dense_places_ = FindPlaces(*strength_, kDenseFactor * kPlaceColumns, kDenseFactor * kPlaceRows);
}

ReferencePage::ReferencePage(const ReferencePage& whole, RowBand searched, RowBand placed)
    : width_(whole.width_),
      height_(whole.height_),
      medium_(whole.medium_),
      gray_(whole.gray_),
      strength_(whole.strength_),
      kept_around_(whole.kept_around_),
      around_(whole.around_),
      coarse_factor_(whole.coarse_factor_),
      coarse_ink_(whole.coarse_ink_),
      angles_(whole.angles_) {
  // Coarse rows that reach outside the band are blank, as the page's are.
  const RowBand inside = WholeBlocks(searched, kMediumFactor * coarse_factor_, height_);
  for (int y = 0; y < coarse_ink_.height; ++y) {
    if (y < inside.begin || y >= inside.end) {
      std::fill(coarse_ink_.Row(y), coarse_ink_.Row(y) + coarse_ink_.width, 0.0f);
    }
  }
  MakeSpectra();
  for (const Place& place : whole.dense_places_) {
    const int medium_top = place.medium_y * kMediumFactor;
    const int medium_bottom = (place.medium_y + kMediumPatch) * kMediumFactor;
    if (place.fine_y >= placed.begin && place.fine_y + kFinePatch <= placed.end &&
        medium_top >= placed.begin && medium_bottom <= placed.end) {
      places_.push_back(place);
    }
  }
}

std::shared_ptr<const ReferencePage> ReferencePage::Band(RowBand searched, RowBand placed) const {
  const std::lock_guard lock(kept_band_->mutex);
  if (!kept_band_->band || kept_band_->searched != searched || kept_band_->placed != placed) {
    kept_band_->band.reset(new ReferencePage(*this, searched, placed));
    kept_band_->searched = searched;
    kept_band_->placed = placed;
  }
  return kept_band_->band;
}

std::unique_ptr<ReferencePage> ReferencePage::Load(const std::string& path) {
  std::unique_ptr<Picture> picture = LoadPicture(path);
  HeldPage page;
  page.Start(picture->Width(), picture->Height(), kMediumFactor);
  picture->Draw(picture->Height(), page);
  return std::make_unique<ReferencePage>(page);
}

int ReferencePage::PageFactor(int width, int height) const {
  const double scale =
      std::sqrt(static_cast<double>(width) / width_ * static_cast<double>(height) / height_);
  return std::max(1, static_cast<int>(std::lround(kMediumFactor * scale)));
}

void ReferencePage::MakeSpectra() {
  fourier_ = std::make_unique<Fourier2d>(kFourierSize);
  offset_x_ = (kFourierSize - coarse_ink_.width) / 2;
  offset_y_ = (kFourierSize - coarse_ink_.height) / 2;
  const Point centre{kFourierSize / 2.0, kFourierSize / 2.0};
  std::vector<float> weights(fourier_->Bins());
  const int columns = kFourierSize / 2 + 1;
  for (int v = 0; v < kFourierSize; ++v) {
    for (int u = 0; u < columns; ++u) {
      const double fy = static_cast<double>(std::min(v, kFourierSize - v)) / kFourierSize;
      const double fx = static_cast<double>(u) / kFourierSize;
      weights[v * columns + u] =
          static_cast<float>(std::exp(-(fx * fx + fy * fy) / (2 * kBand * kBand)));
    }
  }
  FourierArray<float> picture = NewRealArray(fourier_->Pixels());
  for (double angle : angles_) {
    // The coarse level turned by the angle about the picture's centre.
    const Similarity back = Similarity::Rotation(-angle, centre);
    for (int v = 0; v < kFourierSize; ++v) {
      for (int u = 0; u < kFourierSize; ++u) {
        const Point p = back.Apply({static_cast<double>(u), static_cast<double>(v)});
        const double x = p.x - offset_x_, y = p.y - offset_y_;
        const bool inside = x > -1 && y > -1 && x < coarse_ink_.width && y < coarse_ink_.height;
        picture[v * kFourierSize + u] = inside ? coarse_ink_.Sample(x, y) : 0.0f;
      }
    }
    spectra_.push_back(NewComplexArray(fourier_->Bins()));
    fourier_->Forward(picture.get(), spectra_.back().get());
    Whiten(spectra_.back().get(), weights.data(), fourier_->Bins());
  }
}

std::vector<ReferencePage::Place> ReferencePage::FindPlaces(const GrayImage& strength,
                                                            int columns, int rows) const {
  std::vector<Place> places;
  if (strength.width <= 0 || strength.height <= 0) return places;
  // Clear of the fine search's reach beyond the medium template, so every sample lies inside.
  const int margin = 2;
  std::vector<std::pair<float, Place>> best;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int x_begin = std::max(margin, strength.width * column / columns);
      const int x_end = std::min(strength.width - margin, strength.width * (column + 1) / columns);
      const int y_begin = std::max(margin, strength.height * row / rows);
      const int y_end = std::min(strength.height - margin, strength.height * (row + 1) / rows);
      float top = 0;
      Place place;
      for (int y = y_begin; y < y_end; ++y) {
        for (int x = x_begin; x < x_end; ++x) {
          if (strength.Row(y)[x] <= top) continue;
          top = strength.Row(y)[x];
          place.medium_x = x;
          place.medium_y = y;
        }
      }
      if (top > 0) best.emplace_back(top, place);
    }
  }
  if (best.empty()) return places;
  // A cell of plain paper still has a best place; it must be a fair part of a typical one.
  std::vector<float> tops;
  for (const auto& [top, place] : best) tops.push_back(top);
  std::nth_element(tops.begin(), tops.begin() + tops.size() / 2, tops.end());
  const float least = tops[tops.size() / 2] / 20;
  for (auto& [top, place] : best) {
    if (top >= least && MakePlace(place.medium_x, place.medium_y, place)) {
      places.push_back(std::move(place));
    }
  }
  return places;
}

bool ReferencePage::MakePlace(int medium_x, int medium_y, Place& place) const {
  // The full-size template is the most distinctive part of what the medium one covers:
  // centred, it could miss the corner that made the place.
  const int area_x = medium_x * kMediumFactor, area_y = medium_y * kMediumFactor;
  const int area = kMediumPatch * kMediumFactor;
  if (area_x < 0 || area_y < 0 || area_x + area > width_ || area_y + area > height_) return false;
  const auto gray = [this](int x, int y) {
    return static_cast<float>((*gray_)[static_cast<std::size_t>(y) * width_ + x]);
  };
  GrayImage surroundings;
  surroundings.Resize(area, area);
  for (int y = 0; y < area; ++y) {
    for (int x = 0; x < area; ++x) surroundings.Row(y)[x] = gray(area_x + x, area_y + y);
  }
  const GrayImage fine_strength = CornerStrength(surroundings, kFinePatch);
  const auto top_fine = std::max_element(fine_strength.pixels.begin(), fine_strength.pixels.end());
  const auto at = static_cast<int>(top_fine - fine_strength.pixels.begin());
  place.medium_x = medium_x;
  place.medium_y = medium_y;
  place.fine_x = area_x + at % fine_strength.width;
  place.fine_y = area_y + at / fine_strength.width;
  place.medium = Template(medium_x, medium_y, kMediumPatch,
                          [this](int x, int y) { return medium_.Row(y)[x]; });
  place.fine = Template(place.fine_x, place.fine_y, kFinePatch, gray);
  return !place.medium.empty() && !place.fine.empty();
}

void ReferencePage::KeepPlacesAround(const std::vector<Region>& regions) {
  if (kept_around_) return;
  for (const Region& r : regions) {
    const std::array<int, 4> edges{r.X1, r.Y1, r.X2, r.Y2};
    const bool known = std::any_of(around_.begin(), around_.end(),
                                   [&edges](const auto& kept) { return kept.first == edges; });
    if (!known && r.HasArea()) around_.emplace_back(edges, PlacesAround(r.X1, r.Y1, r.X2, r.Y2));
  }
  kept_around_ = true;
  gray_.reset();
  medium_ = GrayImage();
}

std::vector<ReferencePage::Place> ReferencePage::PlacesAround(int x1, int y1, int x2,
                                                              int y2) const {
  if (kept_around_) {
    const std::array<int, 4> edges{x1, y1, x2, y2};
    for (const auto& [kept, places] : around_) {
      if (kept == edges) return places;
    }
    return {};
  }
  std::vector<Place> places;
  // The surroundings in medium windows that lie wholly inside them and the page.
  const int left = std::max(0, x1 - kAround), top = std::max(0, y1 - kAround);
  const int right = std::min(width_, x2 + kAround), bottom = std::min(height_, y2 + kAround);
  const int span = kMediumPatch * kMediumFactor;
  if (right - left < span || bottom - top < span) return places;
  const GrayImage& strength = *strength_;
  // A cell of plain paper still has a best window; it must be a fair part of a typical
  // place of the page's.
  std::vector<float> tops;
  for (const Place& place : places_) tops.push_back(strength.Row(place.medium_y)[place.medium_x]);
  if (tops.empty()) return places;
  std::nth_element(tops.begin(), tops.begin() + tops.size() / 2, tops.end());
  const float least = tops[tops.size() / 2] / 20;
  // Each cell's windows lie wholly inside it, so that the places show different print and
  // not one word seen from each cell around it; a cell is at least a window wide and tall.
  const int columns = std::min(kAroundCells, (right - left) / span);
  const int rows = std::min(kAroundCells, (bottom - top) / span);
  for (int cell = 0; cell < columns * rows; ++cell) {
    const int column = cell % columns, row = cell / columns;
    const int cell_left = left + (right - left) * column / columns;
    const int cell_right = left + (right - left) * (column + 1) / columns;
    const int cell_top = top + (bottom - top) * row / rows;
    const int cell_bottom = top + (bottom - top) * (row + 1) / rows;
    const int xa = (cell_left + kMediumFactor - 1) / kMediumFactor;
    const int ya = (cell_top + kMediumFactor - 1) / kMediumFactor;
    const int xb = std::min(strength.width, (cell_right - span) / kMediumFactor + 1);
    const int yb = std::min(strength.height, (cell_bottom - span) / kMediumFactor + 1);
    float best = least;
    int bx = -1, by = -1;
    for (int y = ya; y < yb; ++y) {
      for (int x = xa; x < xb; ++x) {
        if (strength.Row(y)[x] <= best) continue;
        best = strength.Row(y)[x];
        bx = x, by = y;
      }
    }
    Place place;
    if (bx < 0 || !MakePlace(bx, by, place)) continue;
    // Two cells may pick the same print at their common edge: it counts once.
    const bool again = std::any_of(places.begin(), places.end(), [&place](const Place& other) {
      return std::abs(other.fine_x - place.fine_x) < kFinePatch / 2 &&
             std::abs(other.fine_y - place.fine_y) < kFinePatch / 2;
    });
    if (!again) places.push_back(std::move(place));
  }
  return places;
}

}  // namespace orvandel
