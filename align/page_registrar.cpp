#include "align/page_registrar.h"

#include <algorithm>
#include <cmath>

#include "base/exceptions.h"

namespace orvandel {
namespace {

// How far a place is searched for around where the last estimate puts it: at the medium level
// after the coarse search (whose angle step leaves up to half a degree), then at full size.
constexpr int kMediumRadius = 10;
constexpr int kFineRadius = 3;
// Matches weaker than this correlation are no evidence at all.
constexpr double kLeastScore = 0.4;
// Tolerances of agreement, in page pixels per unit of scale.
constexpr double kMediumTolerance = 4;
constexpr double kFineTolerance = 1.5;
// Pages turned further than this are not of this run (the search covers 4°).
constexpr double kLargestTurn = 6;

// The transform through which most pairs agree within `tolerance`, refitted on those; returns
// how many agree. Every pair of pairs far enough apart is tried, which for a few dozen places
// costs less than sampling at random, and gives the same answer every time.
int FitRobustly(const std::vector<Correspondence>& pairs, double tolerance,
                Similarity& transform) {
  const double tolerance2 = tolerance * tolerance;
  auto agreeing = [&](const Similarity& candidate, std::vector<Correspondence>* kept) {
    int count = 0;
    for (const Correspondence& pair : pairs) {
      const Point p = candidate.Apply(pair.from);
      const double dx = p.x - pair.to.x, dy = p.y - pair.to.y;
      if (dx * dx + dy * dy > tolerance2) continue;
      ++count;
      if (kept != nullptr) kept->push_back(pair);
    }
    return count;
  };
  int best = 0;
  Similarity best_transform;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    for (std::size_t j = i + 1; j < pairs.size(); ++j) {
      const double span = std::hypot(pairs[i].from.x - pairs[j].from.x,
                                     pairs[i].from.y - pairs[j].from.y);
      if (span < 20 * tolerance) continue;
      const Similarity candidate = FitSimilarity({pairs[i], pairs[j]});
      const int count = agreeing(candidate, nullptr);
      if (count > best) {
        best = count;
        best_transform = candidate;
      }
    }
  }
  if (best < 3) return best;
  std::vector<Correspondence> kept;
  for (int round = 0; round < 2; ++round) {
    kept.clear();
    agreeing(best_transform, &kept);
    if (kept.size() < 3) break;
    best_transform = FitSimilarity(kept);
  }
  transform = best_transform;
  return agreeing(transform, nullptr);
}

// The offset of a parabola's top through three values around the largest, middle one.
double Vertex(double before, double at, double after) {
  const double curvature = before - 2 * at + after;
  if (curvature >= 0) return 0;
  return std::clamp((before - after) / (2 * curvature), -0.5, 0.5);
}

}  // namespace

PageRegistrar::PageRegistrar(const ReferencePage& reference)
    : reference_(reference),
      picture_(NewRealArray(reference.fourier_->Pixels())),
      spectrum_(NewComplexArray(reference.fourier_->Bins())),
      product_(NewComplexArray(reference.fourier_->Bins())),
      best_picture_(NewRealArray(reference.fourier_->Pixels())) {}

Similarity PageRegistrar::Coarse(const HeldPage& page, const Similarity& guess) {
  const ReferencePage& ref = reference_;
  const int n = ref.kFourierSize;
  ReduceInto(page.Reduced(), ref.coarse_factor_, coarse_);
  for (float& value : coarse_.pixels) value = 255 - value;
  const GrayImage& ink = coarse_;
  // The paper's ink: most of a form is paper, so a low percentile.
  values_ = ink.pixels;
  auto at = values_.begin() + static_cast<std::ptrdiff_t>(values_.size() / 10);
  std::nth_element(values_.begin(), at, values_.end());
  const float paper_ink = *at;

  // Fourier picture coordinates → reference coarse → reference → page → page coarse.
  const Similarity reference_coarse = Similarity::FromLevel(ref.kMediumFactor * ref.coarse_factor_);
  const Similarity from_picture =
      Similarity::FromLevel(page.Factor() * ref.coarse_factor_).Inverse() * guess *
      reference_coarse * Similarity::Shift(-ref.offset_x_, -ref.offset_y_);
  for (int v = 0; v < n; ++v) {
    for (int u = 0; u < n; ++u) {
      const Point p = from_picture.Apply({static_cast<double>(u), static_cast<double>(v)});
      const bool inside = p.x > -1 && p.y > -1 && p.x < ink.width && p.y < ink.height;
      picture_[v * n + u] = inside ? std::max(0.0f, ink.Sample(p.x, p.y) - paper_ink) : 0.0f;
    }
  }
  ref.fourier_->Forward(picture_.get(), spectrum_.get());

  // Phase correlation with the reference turned by each angle: the sharpest peak wins.
  peaks_.clear();
  int best_angle = 0;
  std::size_t best_at = 0;
  for (std::size_t k = 0; k < ref.angles_.size(); ++k) {
    const std::complex<float>* reference_spectrum = ref.spectra_[k].get();
    for (std::size_t i = 0; i < ref.fourier_->Bins(); ++i) {
      const std::complex<float> cross = spectrum_[i] * std::conj(reference_spectrum[i]);
      const float power = cross.real() * cross.real() + cross.imag() * cross.imag();
      product_[i] = power > 1e-12f ? cross * (ref.band_[i] / std::sqrt(power)) : std::complex<float>{};
    }
    ref.fourier_->Inverse(product_.get(), picture_.get());
    const float* top = std::max_element(picture_.get(), picture_.get() + ref.fourier_->Pixels());
    peaks_.push_back(*top);
    if (*top >= peaks_[best_angle]) {
      best_angle = static_cast<int>(k);
      best_at = static_cast<std::size_t>(top - picture_.get());
      std::swap(picture_, best_picture_);
    }
  }
  const float* surface = best_picture_.get();
  auto score = [&](int x, int y) { return surface[((y + n) % n) * n + (x + n) % n]; };
  const int px = static_cast<int>(best_at % n), py = static_cast<int>(best_at / n);
  const double dx = (px >= n / 2 ? px - n : px) +
                    Vertex(score(px - 1, py), score(px, py), score(px + 1, py));
  const double dy = (py >= n / 2 ? py - n : py) +
                    Vertex(score(px, py - 1), score(px, py), score(px, py + 1));
  double angle = ref.angles_[best_angle];
  if (best_angle > 0 && best_angle + 1 < static_cast<int>(peaks_.size())) {
    angle += (ref.angles_[1] - ref.angles_[0]) *
             Vertex(peaks_[best_angle - 1], peaks_[best_angle], peaks_[best_angle + 1]);
  }
  return guess * reference_coarse * Similarity::Shift(-ref.offset_x_, -ref.offset_y_) *
         Similarity::Shift(dx, dy) * Similarity::Rotation(angle, {n / 2.0, n / 2.0}) *
         Similarity::Shift(ref.offset_x_, ref.offset_y_) * reference_coarse.Inverse();
}

double PageRegistrar::Match(const std::vector<float>& pattern, int size, int radius,
                            Point& offset) {
  const int span = size + 2 * radius;
  const int stride = span + 1;
  // Sums and sums of squares of the window's samples, to normalize each placement.
  sums_.assign(static_cast<std::size_t>(stride) * stride, 0.0);
  squares_.assign(sums_.size(), 0.0);
  for (int y = 0; y < span; ++y) {
    double row_sum = 0, row_square = 0;
    for (int x = 0; x < span; ++x) {
      const double value = window_[y * span + x];
      row_sum += value;
      row_square += value * value;
      sums_[(y + 1) * stride + x + 1] = sums_[y * stride + x + 1] + row_sum;
      squares_[(y + 1) * stride + x + 1] = squares_[y * stride + x + 1] + row_square;
    }
  }
  const int placements = 2 * radius + 1;
  scores_.resize(static_cast<std::size_t>(placements) * placements);
  for (int dy = 0; dy < placements; ++dy) {
    for (int dx = 0; dx < placements; ++dx) {
      // Eight partial sums, which the compiler keeps in one vector register.
      float partial[8] = {};
      for (int j = 0; j < size; ++j) {
        const float* window = window_.data() + (dy + j) * span + dx;
        const float* row = pattern.data() + j * size;
        for (int i = 0; i < size; i += 8) {
          for (int k = 0; k < 8; ++k) partial[k] += row[i + k] * window[i + k];
        }
      }
      float dot = 0;
      for (float value : partial) dot += value;
      scores_[dy * placements + dx] = dot;
    }
  }
  const double count = static_cast<double>(size) * size;
  int best = -1;
  float best_score = -2;
  for (int dy = 0; dy < placements; ++dy) {
    for (int dx = 0; dx < placements; ++dx) {
      auto box = [&](const std::vector<double>& s) {
        return s[(dy + size) * stride + dx + size] - s[dy * stride + dx + size] -
               s[(dy + size) * stride + dx] + s[dy * stride + dx];
      };
      const double sum = box(sums_);
      const double spread = box(squares_) - sum * sum / count;
      float& score = scores_[dy * placements + dx];
      score = spread > count ? static_cast<float>(score / std::sqrt(spread)) : 0.0f;
      if (score > best_score) {
        best_score = score;
        best = dy * placements + dx;
      }
    }
  }
  const int bx = best % placements, by = best / placements;
  // A best match on the search's edge may lie beyond it: no evidence.
  if (bx == 0 || by == 0 || bx == placements - 1 || by == placements - 1) return -1;
  auto at = [&](int x, int y) { return scores_[y * placements + x]; };
  offset.x = bx - radius + Vertex(at(bx - 1, by), at(bx, by), at(bx + 1, by));
  offset.y = by - radius + Vertex(at(bx, by - 1), at(bx, by), at(bx, by + 1));
  return best_score;
}

int PageRegistrar::Refine(const HeldPage& page, bool fine, int radius, Similarity& transform) {
  const ReferencePage& ref = reference_;
  const int size = fine ? ref.kFinePatch : ref.kMediumPatch;
  const int span = size + 2 * radius;
  window_.resize(static_cast<std::size_t>(span) * span);
  // Template level → page (full size, or the page's reduced copy at the medium level).
  const Similarity level = fine ? Similarity{} : Similarity::FromLevel(ref.kMediumFactor);
  const Similarity to_page = fine ? transform * level
                                  : Similarity::FromLevel(page.Factor()).Inverse() * transform * level;
  // A page finer than the reference is averaged over each sample's footprint.
  const double scale = to_page.Scale();
  const int supersample = fine && scale >= 1.5 ? static_cast<int>(std::lround(scale)) : 1;
  std::vector<Correspondence> pairs;
  for (const ReferencePage::Place& place : ref.places_) {
    const int x0 = (fine ? place.fine_x : place.medium_x) - radius;
    const int y0 = (fine ? place.fine_y : place.medium_y) - radius;
    for (int y = 0; y < span; ++y) {
      for (int x = 0; x < span; ++x) {
        float value = 0;
        for (int sy = 0; sy < supersample; ++sy) {
          for (int sx = 0; sx < supersample; ++sx) {
            const Point p = to_page.Apply({x0 + x + (sx + 0.5) / supersample - 0.5,
                                           y0 + y + (sy + 0.5) / supersample - 0.5});
            value += fine ? page.SampleGray(p.x, p.y) : page.Reduced().Sample(p.x, p.y);
          }
        }
        window_[y * span + x] = value;
      }
    }
    Point offset;
    const double score = Match(fine ? place.fine : place.medium, size, radius, offset);
    if (score < kLeastScore || (fine && std::hypot(offset.x, offset.y) > kFineRadius - 1)) continue;
    const Point centre{x0 + radius + (size - 1) / 2.0, y0 + radius + (size - 1) / 2.0};
    pairs.push_back({level.Apply(centre),
                     (transform * level).Apply({centre.x + offset.x, centre.y + offset.y}),
                     score});
  }
  const double tolerance =
      (fine ? kFineTolerance : kMediumTolerance) * std::max(1.0, transform.Scale());
  return FitRobustly(pairs, tolerance, transform);
}

Registration PageRegistrar::Register(const HeldPage& page) {
  const ReferencePage& ref = reference_;
  Registration result;
  result.places = static_cast<int>(ref.places_.size());
  // First guess: the page is the reference scanned at its own resolution, centre on centre.
  const double scale = std::sqrt(static_cast<double>(page.Width()) / ref.width_ *
                                 static_cast<double>(page.Height()) / ref.height_);
  const Similarity guess{scale, 0, (page.Width() - 1) / 2.0 - scale * (ref.width_ - 1) / 2.0,
                         (page.Height() - 1) / 2.0 - scale * (ref.height_ - 1) / 2.0};
  Similarity transform = Coarse(page, guess);
  result.matched = Refine(page, false, kMediumRadius, transform);
  if (result.matched < 3) return result;
  result.matched = Refine(page, true, kFineRadius, transform);
  result.transform = transform;
  result.confidence = result.places > 0 ? static_cast<double>(result.matched) / result.places : 0;
  const double relative_scale = transform.Scale() / scale;
  result.aligned = result.matched >= ReferencePage::kLeastMatched && relative_scale > 0.9 &&
                   relative_scale < 1.1 && std::abs(transform.AngleDegrees()) < kLargestTurn;
  return result;
}

Similarity PageRegistrar::Align(const HeldPage& page, const std::string& path) {
  const Registration registration = Register(page);
  if (!registration.aligned) {
    throw WithCause(CannotAlign(path), std::to_string(registration.matched) + " of " +
                                           std::to_string(registration.places) +
                                           " places of the reference page found");
  }
  return registration.transform;
}

}  // namespace orvandel
