#include "align/page_registrar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "align/wide_loops.h"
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
// What one refinement may change of the transform it starts from: the coarse search leaves up
// to half a degree, and a page stretched along one axis by a few per cent.
constexpr double kLargestRefinedTurn = 3;
constexpr double kLargestRefinedStretch = 0.06;
// The full affine model wins over a similarity only when it explains the places this much
// better: the spread of the places' residuals smaller by this factor (noise alone gives a few
// per cent), or this many more places agreeing.
constexpr double kAffineResidualRatio = 0.7;
constexpr int kAffineMorePlaces = 2;
// In a band of rows, the least stretch (or shear) an affine fit must find to be taken over a
// similarity: a sheet feeder's is several times this.
constexpr double kLeastBandStretch = 0.002;
// How many of the coarse search's best guesses are refined, of the first guesses and again of
// the wider ones, before a page is refused.
constexpr int kGuessesTried = 3;
// A match whose window holds another peak higher than this share of its best is no evidence.
constexpr double kAmbiguousShare = 0.9;
// Scales of the wider guesses against the page's size: the form fills less of the scan than
// its size makes likely (a scanner's border, a larger platen).
constexpr double kBorderScales[] = {0.92, 0.84};
// What a region's own registration may change of the page's transform.
constexpr double kLargestLocalTurn = 0.5;
constexpr double kLargestLocalStretch = 0.02;
// Three places of a region span at least this area (reference pixels) to fix an affine change.
constexpr double kFinePatchArea = 2.0 * ReferencePage::kFinePatch * ReferencePage::kFinePatch;
// The second peak of a coarse search lies this many coarse pixels from the first at least.
constexpr int kPeakApart = 3;

// Whether `change` (a transform's linear part after the inverse of another's) is a change a
// refinement may make.
bool SmallChange(const Affine& change, double turn, double stretch) {
  return std::abs(change.AngleDegrees()) < turn && std::abs(change.ScaleX() - 1) < stretch &&
         std::abs(change.ScaleY() - 1) < stretch && std::abs(change.Shear()) < stretch;
}

// A number as a refusal quotes it: two decimals.
std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Why `change` (a page's transform's linear part after the inverse of its guess's) lies beyond
// where a page may lie; "" when it does not.
std::string Beyond(const Affine& change) {
  const double turn = change.AngleDegrees();
  if (std::abs(turn) > kLargestTurn) {
    return "the page is turned " + Decimal(turn) + "°, more than the " +
           Decimal(kLargestTurn) + "° a page may be turned";
  }
  const double scale = change.Scale() - 1;
  if (std::abs(scale) > kLargestScaleChange) {
    return "the page is scaled " + Decimal(100 * scale) + " % against its size, more than the " +
           Decimal(100 * kLargestScaleChange) + " % a page may be";
  }
  const double stretch = change.ScaleY() / change.ScaleX() - 1, shear = change.Shear();
  if (std::abs(stretch) > kLargestStretch || std::abs(shear) > kLargestStretch) {
    return "the page is stretched " + Decimal(100 * stretch) + " % and sheared " +
           Decimal(100 * shear) + " %, more than the " + Decimal(100 * kLargestStretch) +
           " % a page may be";
  }
  return "";
}

// The pairs that `candidate` maps within `tolerance` (squared) of their target, optionally
// kept, and the sum of their squared distances.
int Agreeing(const std::vector<Correspondence>& pairs, const Affine& candidate, double tolerance2,
             std::vector<Correspondence>* kept = nullptr, double* squares = nullptr) {
  int count = 0;
  for (const Correspondence& pair : pairs) {
    const Point p = candidate.Apply(pair.from);
    const double dx = p.x - pair.to.x, dy = p.y - pair.to.y;
    const double distance2 = dx * dx + dy * dy;
    if (distance2 > tolerance2) continue;
    ++count;
    if (kept != nullptr) kept->push_back(pair);
    if (squares != nullptr) *squares += distance2;
  }
  return count;
}

// A robust fit of one model: the hypothesis most pairs agree with, refitted on those.
struct Fit {
  Affine transform;
  int count = 0;
  std::vector<Correspondence> kept;
};

// Refits `fit` on the pairs that agree with it, twice, with `model` (similarity or affine).
template <typename Model>
void Polish(const std::vector<Correspondence>& pairs, double tolerance2, Model model, Fit& fit) {
  for (int round = 0; round < 2; ++round) {
    fit.kept.clear();
    Agreeing(pairs, fit.transform, tolerance2, &fit.kept);
    if (fit.kept.size() < 3) break;
    fit.transform = model(fit.kept);
  }
  fit.kept.clear();
  fit.count = Agreeing(pairs, fit.transform, tolerance2, &fit.kept);
}

// Whether three of `pairs` other than the one at `left_out` span at least `area` (twice their
// triangle's, reference pixels).
bool Spread(const std::vector<Correspondence>& pairs, std::size_t left_out, double area) {
  const std::size_t n = pairs.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      for (std::size_t k = j + 1; k < n; ++k) {
        if (i == left_out || j == left_out || k == left_out) continue;
        const Point u = pairs[i].from, v = pairs[j].from, w = pairs[k].from;
        if (std::abs((v.x - u.x) * (w.y - u.y) - (v.y - u.y) * (w.x - u.x)) >= area) return true;
      }
    }
  }
  return false;
}

// Whether an affine fit through `kept` is confirmed by each of them: without any one, the
// rest still fix an affine map (they do not lie in a line). Three places and a fourth in a
// line with two of them confirm nothing: every affine map through the three passes through
// the fourth, however far the third lies off.
bool EachConfirmed(const std::vector<Correspondence>& kept, double area) {
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!Spread(kept, i, area)) return false;
  }
  return true;
}

// Why the places around a region did not place it: how many there are, how many of them were
// found, ambiguous or not matched, and how many of those found agree on one transform.
std::string RegionDoubt(std::size_t places, std::size_t found, int ambiguous, int agreeing) {
  if (places == 0) return "the reference page shows no print around it";
  const std::size_t unmatched = places - found - static_cast<std::size_t>(ambiguous);
  std::string text = "of the " + std::to_string(places) + " places of the print around it " +
                     std::to_string(found) + " are found on the page, " +
                     std::to_string(ambiguous) +
                     " are ambiguous (a second match almost as good within the search) and " +
                     std::to_string(unmatched) + " do not match; ";
  char agreement[64];
  std::snprintf(agreement, sizeof agreement, "%g pixel%s", PageRegistrar::kLocalAgreement,
                PageRegistrar::kLocalAgreement == 1 ? "" : "s");
  if (found < 2) return text + "too few are found to place it";
  if (agreeing < 2) return text + "no two of those found agree within " + agreement;
  return text + "only " + std::to_string(agreeing) + " of those found agree within " +
         agreement + ", fewer than two thirds";
}

// The root mean square distance by which `transform` misses the pairs' targets.
double Residual(const std::vector<Correspondence>& pairs, const Affine& transform) {
  double squares = 0;
  Agreeing(pairs, transform, HUGE_VAL, nullptr, &squares);
  return pairs.empty() ? 0 : std::sqrt(squares / static_cast<double>(pairs.size()));
}

// The transform through which most pairs agree within `tolerance`, refitted on those; returns
// how many agree. Hypotheses are similarities through every two pairs far enough apart and
// affine transforms through every three spread well enough (for a few dozen places this costs
// less than sampling at random, and gives the same answer every time), each only if it is a
// change from `prior` that a refinement may make. The affine fit is taken when it explains the
// places plainly better; `stretched` says which was taken.
int FitRobustly(const std::vector<Correspondence>& pairs, double tolerance, const Affine& prior,
                double least_stretch, Affine& transform, bool& stretched) {
  const double tolerance2 = tolerance * tolerance;
  const double span = 20 * tolerance;
  const Affine back = prior.Linear().Inverse();
  auto allowed = [&](const Affine& candidate) {
    return SmallChange(candidate.Linear() * back, kLargestRefinedTurn, kLargestRefinedStretch);
  };
  const std::size_t n = pairs.size();
  // Which pairs lie far enough apart, worked out once for the triples' inner loop.
  std::vector<char> apart(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const double dx = pairs[i].from.x - pairs[j].from.x, dy = pairs[i].from.y - pairs[j].from.y;
      apart[i * n + j] = dx * dx + dy * dy >= span * span;
    }
  }
  auto far = [&](std::size_t i, std::size_t j) { return apart[i * n + j] != 0; };
  Fit similar, general;
  std::vector<Correspondence> chosen(3);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (!far(i, j)) continue;
      chosen.assign({pairs[i], pairs[j]});
      // Counting costs less than judging the change, which only a better count needs.
      const Affine candidate = FitSimilarity(chosen);
      const int count = Agreeing(pairs, candidate, tolerance2);
      if (count > similar.count && allowed(candidate)) {
        similar.count = count, similar.transform = candidate;
      }
    }
  }
  if (similar.count >= 3) Polish(pairs, tolerance2, FitSimilarity, similar);
  if (static_cast<std::size_t>(similar.count + kAffineMorePlaces) > n && similar.count >= 3) {
    // The similarity leaves too few places for an affine fit to win by count, so only a
    // smaller residual on the same places could speak for it: the affine fit of those
    // places, without a search through every three.
    general.transform = FitAffine(similar.kept);
    if (allowed(general.transform)) Polish(pairs, tolerance2, FitAffine, general);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (!far(i, j)) continue;
        for (std::size_t k = j + 1; k < n; ++k) {
          const Point u{pairs[j].from.x - pairs[i].from.x, pairs[j].from.y - pairs[i].from.y};
          const Point v{pairs[k].from.x - pairs[i].from.x, pairs[k].from.y - pairs[i].from.y};
          if (!far(i, k) || !far(j, k) || std::abs(u.x * v.y - u.y * v.x) < span * span) continue;
          chosen.assign({pairs[i], pairs[j], pairs[k]});
          const Affine candidate3 = FitAffine(chosen);
          const int count3 = Agreeing(pairs, candidate3, tolerance2);
          if (count3 > general.count && allowed(candidate3)) {
            general.count = count3, general.transform = candidate3;
          }
        }
      }
    }
    if (general.count >= 3) Polish(pairs, tolerance2, FitAffine, general);
  }
  const Affine change = general.transform.Linear() * similar.transform.Linear().Inverse();
  stretched = general.count > ReferencePage::kLeastMatched &&
              (general.count >= similar.count + kAffineMorePlaces ||
               (general.count >= similar.count &&
                Residual(general.kept, general.transform) <
                    kAffineResidualRatio * Residual(general.kept, similar.transform))) &&
              (std::abs(change.ScaleY() / change.ScaleX() - 1) >= least_stretch ||
               std::abs(change.Shear()) >= least_stretch);
  const Fit& best = stretched ? general : similar;
  if (best.count >= 3) transform = best.transform;
  return best.count;
}

// The first guesses for a page of page_width × page_height lying turned clockwise by `turns`
// quarters: the reference's centre on the page's centre, scaled to the page's area alike along
// both axes (the same form scanned at another resolution, or on paper cut a little larger)
// and, where that differs, along each axis to the page's size (a fax's two resolutions, a
// sheet feeder's stretch).
std::vector<Affine> Guesses(int turns, int page_width, int page_height, int width, int height,
                            double shrink) {
  const bool across = turns % 2 == 1;
  const int upright_width = across ? page_height : page_width;
  const int upright_height = across ? page_width : page_height;
  const double sx = shrink * upright_width / width;
  const double sy = shrink * upright_height / height;
  const Affine turn = QuarterTurns(turns, upright_width, upright_height);
  auto centred = [&](double scale_x, double scale_y) {
    return turn * Affine{scale_x, 0, 0, scale_y,
                         (upright_width - 1) / 2.0 - scale_x * (width - 1) / 2.0,
                         (upright_height - 1) / 2.0 - scale_y * (height - 1) / 2.0};
  };
  const double uniform = std::sqrt(sx * sy);
  std::vector<Affine> guesses{centred(uniform, uniform)};
  if (std::abs(sx / sy - 1) > 0.01) guesses.push_back(centred(sx, sy));
  return guesses;
}

// Eight floats, one vector register where the processor has AVX2 (two otherwise).
using Eight = float __attribute__((vector_size(32)));

// The dot products of the size × size `pattern` (size a multiple of 8) with the window of
// span × span samples at each of placements × placements offsets. Each offset sums into eight
// partial sums, lane k taking columns k, k + 8, …, row after row, which add up in lane order
// at the end; four offsets of a row go together, so that each pattern vector loaded serves
// four of them.
ORVANDEL_WIDE_LOOPS void Correlate(const float* pattern, int size, const float* window, int span,
                                   int placements, float* scores) {
  constexpr int kTogether = 4;
  Eight weights, samples;
  float dot;
  for (int dy = 0; dy < placements; ++dy) {
    int dx = 0;
    for (; dx + kTogether <= placements; dx += kTogether) {
      Eight partial[kTogether] = {};
      for (int j = 0; j < size; ++j) {
        const float* window_row = window + (dy + j) * span + dx;
        const float* row = pattern + j * size;
        for (int i = 0; i < size; i += 8) {
          std::memcpy(&weights, row + i, sizeof weights);
          for (int t = 0; t < kTogether; ++t) {
            std::memcpy(&samples, window_row + t + i, sizeof samples);
            partial[t] += weights * samples;
          }
        }
      }
      for (int t = 0; t < kTogether; ++t) {
        dot = 0;
        for (int k = 0; k < 8; ++k) dot += partial[t][k];
        scores[dy * placements + dx + t] = dot;
      }
    }
    for (; dx < placements; ++dx) {
      Eight partial = {};
      for (int j = 0; j < size; ++j) {
        const float* window_row = window + (dy + j) * span + dx;
        const float* row = pattern + j * size;
        for (int i = 0; i < size; i += 8) {
          std::memcpy(&weights, row + i, sizeof weights);
          std::memcpy(&samples, window_row + i, sizeof samples);
          partial += weights * samples;
        }
      }
      dot = 0;
      for (int k = 0; k < 8; ++k) dot += partial[k];
      scores[dy * placements + dx] = dot;
    }
  }
}

// Adds reduced.Sample at start + x·step + y·row_step to row[x], for x < count: row y of a
// window of samples.
ORVANDEL_WIDE_LOOPS void AddSampledRow(const GrayImage& reduced, Point start, Point step,
                                       Point row_step, int y, int count, float* row) {
  for (int x = 0; x < count; ++x) {
    row[x] += reduced.Sample(start.x + x * step.x + y * row_step.x,
                             start.y + x * step.y + y * row_step.y);
  }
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

void PageRegistrar::Coarse(const HeldPage& page, const Guess& guess, Guess& best, Guess* second) {
  const ReferencePage& ref = reference_;
  const int n = ref.kFourierSize;
  const GrayImage& ink = coarse_;
  const float paper_ink = paper_ink_;
  // Fourier picture coordinates → reference coarse → reference → page → page coarse.
  const Similarity reference_coarse = Similarity::FromLevel(ref.kMediumFactor * ref.coarse_factor_);
  const Affine from_picture =
      Similarity::FromLevel(page.Factor() * ref.coarse_factor_).Inverse() * guess.guess *
      reference_coarse * Similarity::Shift(-ref.offset_x_, -ref.offset_y_);
  for (int v = 0; v < n; ++v) {
    for (int u = 0; u < n; ++u) {
      const Point p = from_picture.Apply({static_cast<double>(u), static_cast<double>(v)});
      const bool inside = p.x > -1 && p.y > -1 && p.x < ink.width && p.y < ink.height;
      picture_[v * n + u] = inside ? std::max(0.0f, ink.Sample(p.x, p.y) - paper_ink) : 0.0f;
    }
  }
  ref.fourier_->Forward(picture_.get(), spectrum_.get());
  Whiten(spectrum_.get(), nullptr, ref.fourier_->Bins());

  // Phase correlation with the reference turned by each angle: the sharpest peak wins.
  peaks_.clear();
  int best_angle = 0;
  std::size_t best_at = 0;
  for (std::size_t k = 0; k < ref.angles_.size(); ++k) {
    CrossPower(spectrum_.get(), ref.spectra_[k].get(), ref.fourier_->Bins(), product_.get());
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
  double angle = ref.angles_[best_angle];
  if (best_angle > 0 && best_angle + 1 < static_cast<int>(peaks_.size())) {
    angle += (ref.angles_[1] - ref.angles_[0]) *
             Vertex(peaks_[best_angle - 1], peaks_[best_angle], peaks_[best_angle + 1]);
  }
  auto placed = [&](std::size_t at, Guess& result) {
    const int px = static_cast<int>(at % n), py = static_cast<int>(at / n);
    const double dx = (px >= n / 2 ? px - n : px) +
                      Vertex(score(px - 1, py), score(px, py), score(px + 1, py));
    const double dy = (py >= n / 2 ? py - n : py) +
                      Vertex(score(px, py - 1), score(px, py), score(px, py + 1));
    result = guess;
    result.peak = score(px, py);
    result.coarse = guess.guess * reference_coarse *
                    Similarity::Shift(-ref.offset_x_, -ref.offset_y_) * Similarity::Shift(dx, dy) *
                    Similarity::Rotation(angle, {n / 2.0, n / 2.0}) *
                    Similarity::Shift(ref.offset_x_, ref.offset_y_) * reference_coarse.Inverse();
  };
  placed(best_at, best);
  if (second == nullptr) return;
  // The highest peak of the surface apart from the best: where a layout that repeats (rows of
  // bubbles, a table) would lie shifted by its period.
  const int bx = static_cast<int>(best_at % n), by = static_cast<int>(best_at / n);
  std::size_t second_at = best_at;
  float second_score = -HUGE_VALF;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int ax = std::abs(x - bx), ay = std::abs(y - by);
      if (std::min(ax, n - ax) < kPeakApart && std::min(ay, n - ay) < kPeakApart) continue;
      const float value = surface[y * n + x];
      if (value <= second_score || value < score(x - 1, y) || value < score(x + 1, y) ||
          value < score(x, y - 1) || value < score(x, y + 1)) {
        continue;
      }
      second_score = value;
      second_at = static_cast<std::size_t>(y) * n + x;
    }
  }
  placed(second_at, *second);
}

double PageRegistrar::Match(const std::vector<float>& pattern, int size, int radius,
                            Point& offset, bool* ambiguous) {
  if (ambiguous != nullptr) *ambiguous = false;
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
  Correlate(pattern.data(), size, window_.data(), span, placements, scores_.data());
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
  // Print that repeats (a grid of bubbles, comb boxes, the rows of a table) matches again one
  // period away, so a place whose window holds a second top almost as high as the best is no
  // evidence of where it lies, however high both are: the search could as well be a period
  // off. A top is a placement no lower than its neighbours, away from the best's own slopes.
  const double rival = kAmbiguousShare * best_score;
  for (int y = 0; y < placements; ++y) {
    for (int x = 0; x < placements; ++x) {
      const float value = at(x, y);
      if (value < rival || (std::abs(x - bx) <= 1 && std::abs(y - by) <= 1)) continue;
      if ((x > 0 && at(x - 1, y) > value) || (x + 1 < placements && at(x + 1, y) > value) ||
          (y > 0 && at(x, y - 1) > value) || (y + 1 < placements && at(x, y + 1) > value)) {
        continue;
      }
      if (ambiguous != nullptr) *ambiguous = true;
      return -1;
    }
  }
  offset.x = bx - radius + Vertex(at(bx - 1, by), at(bx, by), at(bx + 1, by));
  offset.y = by - radius + Vertex(at(bx, by - 1), at(bx, by), at(bx, by + 1));
  return best_score;
}

int PageRegistrar::Refine(const HeldPage& page, bool fine, int radius, Affine& transform,
                          bool& stretched) {
  const ReferencePage& ref = reference_;
  const int size = fine ? ref.kFinePatch : ref.kMediumPatch;
  const int span = size + 2 * radius;
  window_.resize(static_cast<std::size_t>(span) * span);
  // Template level → page (full size, or the page's reduced copy at the medium level).
  const Affine level = fine ? Affine{} : Affine(Similarity::FromLevel(ref.kMediumFactor));
  const Affine to_page = fine ? transform * level
                              : Similarity::FromLevel(page.Factor()).Inverse() * transform * level;
  // A page finer than the reference is averaged over each sample's footprint.
  const double scale = to_page.Scale();
  const int supersample = fine && scale >= 1.5 ? static_cast<int>(std::lround(scale)) : 1;
  std::vector<Correspondence> pairs;
  for (const ReferencePage::Place& place : ref.places_) {
    const int x0 = (fine ? place.fine_x : place.medium_x) - radius;
    const int y0 = (fine ? place.fine_y : place.medium_y) - radius;
    // Along a row the page's point moves by a constant step, and from row to row by another.
    const Point step{to_page.a, to_page.c}, row_step{to_page.b, to_page.d};
    std::fill(window_.begin(), window_.end(), 0.0f);
    for (int sy = 0; sy < supersample; ++sy) {
      for (int sx = 0; sx < supersample; ++sx) {
        const Point start = to_page.Apply(
            {x0 + (sx + 0.5) / supersample - 0.5, y0 + (sy + 0.5) / supersample - 0.5});
        if (fine) {
          page.AddGrayGrid(start, step, row_step, span, span, box_, window_.data());
          continue;
        }
        for (int y = 0; y < span; ++y) {
          AddSampledRow(page.Reduced(), start, step, row_step, y, span,
                        window_.data() + static_cast<std::size_t>(y) * span);
        }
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
  if (fine) found_ = pairs;
  const double tolerance =
      (fine ? kFineTolerance : kMediumTolerance) * std::max(1.0, transform.Scale());
  // Places in a band of rows say little of the scale along the page: a stretch too small to
  // tell from noise there is not taken.
  return FitRobustly(pairs, tolerance, Affine(transform), page.Whole() ? 0 : kLeastBandStretch,
                     transform, stretched);
}

Registration PageRegistrar::Register(const HeldPage& page) {
  const ReferencePage& ref = reference_;
  ReduceInto(page.Reduced(), ref.coarse_factor_, coarse_);
  for (float& value : coarse_.pixels) value = 255 - value;
  // Of a band, only the coarse rows wholly inside it show the page.
  const RowBand band = WholeBlocks({page.RowBegin(), page.RowEnd()},
                                   page.Factor() * ref.coarse_factor_, page.Height());
  const auto row_values = [this](int y) {
    return coarse_.pixels.begin() + std::ptrdiff_t{y} * coarse_.width;
  };
  // The paper's ink: most of a form is paper, so a low percentile.
  values_.assign(row_values(band.begin), row_values(std::max(band.begin, band.end)));
  if (values_.empty()) {
    Registration none;
    none.places = static_cast<int>(ref.places_.size());
    return none;
  }
  auto at = values_.begin() + static_cast<std::ptrdiff_t>(values_.size() / 10);
  std::nth_element(values_.begin(), at, values_.end());
  paper_ink_ = *at;
  // Outside the band, paper.
  std::fill(row_values(0), row_values(band.begin), paper_ink_);
  std::fill(row_values(band.end), coarse_.pixels.end(), paper_ink_);

  guesses_.clear();
  seconds_.clear();
  AddGuesses(page, false);
  Registration best = TryGuesses(page, 0);
  if (best.aligned && !best.weak) return best;
  // How a fit a period off is ruled out, where the form repeats (bubbles, comb boxes, tables):
  // the coarse search places the page by its whole layout, weighted to the low frequencies
  // that a repeat of a few rows barely shows, and places whose search window holds two tops
  // almost alike do not count (Match); a fit shifted by a period is then agreed on only by
  // places that repeat and whose window missed the true top, never by the print that does not
  // repeat (titles, headers, corners), so a sure fit is never a shifted one. Where the first
  // guesses give no sure fit, the coarse search's second peaks and the scales of a form
  // within a border are tried as well, and the fit most places agree with wins.
  const std::size_t first = guesses_.size();
  AddGuesses(page, true);
  const Registration wider = TryGuesses(page, first);
  const auto rank = [](const Registration& r) {
    return std::tuple(r.aligned && !r.weak, r.aligned, r.matched);
  };
  return rank(wider) > rank(best) ? wider : best;
}

void PageRegistrar::AddGuesses(const HeldPage& page, bool wider) {
  const ReferencePage& ref = reference_;
  // Upright and upside down always (the coarse search costs little); a quarter turn either
  // way when the page's shape is nearer the reference's turned than upright. A band holds the
  // rows of the page upright, so it is sought upright only.
  const double page_shape = std::log(static_cast<double>(page.Width()) / page.Height());
  const double shape = std::log(static_cast<double>(ref.width_) / ref.height_);
  const bool across = std::abs(page_shape + shape) < std::abs(page_shape - shape);
  const std::size_t begin = guesses_.size();
  for (const int turns : {0, 2, 1, 3}) {
    if ((turns % 2 == 1 && !across) || (turns != 0 && !page.Whole())) continue;
    if (!wider) {
      for (const Affine& guess :
           Guesses(turns, page.Width(), page.Height(), ref.width_, ref.height_, 1)) {
        Guess best, second;
        Coarse(page, {guess, {}, 0, turns}, best, &second);
        guesses_.push_back(best);
        seconds_.push_back(second);
      }
      continue;
    }
    for (const double shrink : kBorderScales) {
      for (const Affine& guess :
           Guesses(turns, page.Width(), page.Height(), ref.width_, ref.height_, shrink)) {
        Guess best;
        Coarse(page, {guess, {}, 0, turns}, best, nullptr);
        guesses_.push_back(best);
      }
    }
  }
  if (wider) {
    guesses_.insert(guesses_.end(), seconds_.begin(), seconds_.end());
    seconds_.clear();
  }
  std::stable_sort(guesses_.begin() + static_cast<std::ptrdiff_t>(begin), guesses_.end(),
                   [](const Guess& p, const Guess& q) { return p.peak > q.peak; });
}

Registration PageRegistrar::TryGuesses(const HeldPage& page, std::size_t first) {
  Registration best;
  best.places = static_cast<int>(reference_.places_.size());
  const std::size_t end = std::min(guesses_.size(), first + kGuessesTried);
  for (std::size_t i = first; i < end; ++i) {
    Registration registration = Settle(page, guesses_[i].guess, guesses_[i].coarse);
    registration.turns = guesses_[i].turns;
    if (registration.aligned && !registration.weak) return registration;
    const bool better = registration.aligned != best.aligned
                            ? registration.aligned
                            : registration.matched > best.matched;
    if (better) best = std::move(registration);
  }
  return best;
}

Registration PageRegistrar::Settle(const HeldPage& page, const Affine& guess, Affine transform) {
  Registration result;
  result.places = static_cast<int>(reference_.places_.size());
  bool stretched = false;
  result.matched = Refine(page, false, kMediumRadius, transform, stretched);
  if (result.matched < 3) return result;
  // A stretch the coarse search could not see moves the places far from the page's centre
  // beyond the first search's reach: they are sought again where the stretch puts them.
  if (stretched) result.matched = Refine(page, false, kMediumRadius, transform, stretched);
  if (result.matched < 3) return result;
  result.matched = Refine(page, true, kFineRadius, transform, stretched);
  // The medium level leaves a pixel or two at full size where a page is stretched or finer
  // than it shows, and the places a search found on its edge pull the fit a little each time:
  // places are sought again around each fine fit for as long as more of them agree.
  while (result.matched >= ReferencePage::kLeastMatched && result.matched < result.places) {
    Affine again = transform;
    const int matched = Refine(page, true, kFineRadius, again, stretched);
    if (matched <= result.matched) break;
    result.matched = matched, transform = again;
  }
  result.transform = transform;
  result.found = found_;
  result.confidence = result.places > 0 ? static_cast<double>(result.matched) / result.places : 0;
  if (result.matched < ReferencePage::kLeastMatched) return result;
  result.beyond = Beyond(transform.Linear() * guess.Linear().Inverse());
  result.aligned = result.beyond.empty();
  result.weak = result.aligned && result.matched < kSureMatched;
  return result;
}

Registration PageRegistrar::Upright(HeldPage& page) {
  Registration registration = Register(page);
  if (registration.aligned && registration.turns != 0) {
    const int undo = 4 - registration.turns;
    const Affine turn = QuarterTurns(undo, page.Width(), page.Height());
    registration.transform = turn * registration.transform;
    for (Correspondence& pair : registration.found) pair.to = turn.Apply(pair.to);
    page.TurnClockwise(undo);
  }
  return registration;
}

bool PageRegistrar::PlaceRegion(const HeldPage& page, const Affine& transform,
                                const std::vector<ReferencePage::Place>& around, Affine& local,
                                std::string* why) {
  const int size = ReferencePage::kFinePatch, radius = kLocalRadius;
  const int span = size + 2 * radius;
  window_.resize(static_cast<std::size_t>(span) * span);
  // A page finer than the reference is averaged over each sample's footprint.
  const double scale = transform.Scale();
  const int supersample = scale >= 1.5 ? static_cast<int>(std::lround(scale)) : 1;
  const Point step{transform.a, transform.c}, row_step{transform.b, transform.d};
  local_pairs_.clear();
  int ambiguous = 0;
  for (const ReferencePage::Place& place : around) {
    const int x0 = place.fine_x - radius, y0 = place.fine_y - radius;
    std::fill(window_.begin(), window_.end(), 0.0f);
    for (int sy = 0; sy < supersample; ++sy) {
      for (int sx = 0; sx < supersample; ++sx) {
        const Point start = transform.Apply(
            {x0 + (sx + 0.5) / supersample - 0.5, y0 + (sy + 0.5) / supersample - 0.5});
        page.AddGrayGrid(start, step, row_step, span, span, box_, window_.data());
      }
    }
    Point offset;
    bool repeats = false;
    if (Match(place.fine, size, radius, offset, &repeats) < kLeastScore) {
      ambiguous += repeats;
      continue;
    }
    const Point centre{place.fine_x + (size - 1) / 2.0, place.fine_y + (size - 1) / 2.0};
    local_pairs_.push_back(
        {centre, transform.Apply({centre.x + offset.x, centre.y + offset.y}), 1});
  }
  const auto doubt = [&](int agreeing) {
    if (why != nullptr) *why = RegionDoubt(around.size(), local_pairs_.size(), ambiguous, agreeing);
    return false;
  };
  if (local_pairs_.size() < 2) return doubt(0);
  // Which of the places found tell the truth: a few may match print that is not quite the
  // reference's (a word set anew in another weight lands a pixel or two off, a mark filled in
  // over a line), so the transform is the one most places agree with, within
  // kLocalAgreement. Its hypotheses are the page's transform shifted onto each place, and the
  // affine change of it through every three places spread apart (a page whose scale drifts
  // over the sheet), which may only be small and counts only when the places it keeps confirm
  // one another (EachConfirmed).
  const double tolerance2 = kLocalAgreement * kLocalAgreement;
  const Affine back = transform.Linear().Inverse();
  Fit best;
  for (const Correspondence& pair : local_pairs_) {
    const Point p = transform.Apply(pair.from);
    Fit shift;
    shift.transform = Affine(Similarity::Shift(pair.to.x - p.x, pair.to.y - p.y)) * transform;
    shift.count = Agreeing(local_pairs_, shift.transform, tolerance2, &shift.kept);
    if (shift.count <= best.count) continue;
    // The shift that the agreeing places give together.
    Point mean{0, 0};
    for (const Correspondence& kept : shift.kept) {
      const Point q = transform.Apply(kept.from);
      mean.x += (kept.to.x - q.x) / shift.count, mean.y += (kept.to.y - q.y) / shift.count;
    }
    const Affine refitted = Affine(Similarity::Shift(mean.x, mean.y)) * transform;
    if (Agreeing(local_pairs_, refitted, tolerance2) == shift.count) shift.transform = refitted;
    best = std::move(shift);
  }
  const std::size_t n = local_pairs_.size();
  std::vector<Correspondence> three(3);
  for (std::size_t i = 0; i + 2 < n; ++i) {
    for (std::size_t j = i + 1; j + 1 < n; ++j) {
      for (std::size_t k = j + 1; k < n; ++k) {
        three.assign({local_pairs_[i], local_pairs_[j], local_pairs_[k]});
        const Point u = three[0].from, v = three[1].from, w = three[2].from;
        // Three places nearly in a line fix no change across the line.
        const double area = std::abs((v.x - u.x) * (w.y - u.y) - (v.y - u.y) * (w.x - u.x));
        if (area < kFinePatchArea) continue;
        Fit general;
        general.transform = FitAffine(three);
        if (!SmallChange(general.transform.Linear() * back, kLargestLocalTurn,
                         kLargestLocalStretch)) {
          continue;
        }
        general.count = Agreeing(local_pairs_, general.transform, tolerance2);
        if (general.count < 4 || general.count <= best.count) continue;
        Polish(local_pairs_, tolerance2, FitAffine, general);
        if (general.count > best.count && EachConfirmed(general.kept, kFinePatchArea) &&
            SmallChange(general.transform.Linear() * back, kLargestLocalTurn,
                        kLargestLocalStretch)) {
          best = std::move(general);
        }
      }
    }
  }
  // Sure when at least two places agree and at most a third of those found do not.
  if (best.count < 2 || 3 * best.count < 2 * static_cast<int>(n)) return doubt(best.count);
  local = best.transform;
  return true;
}

EAlignError NotAligned(const Registration& registration, std::string_view path) {
  if (!registration.beyond.empty()) return WithCause(CannotAlign(path), registration.beyond);
  return WithCause(CannotAlign(path), std::to_string(registration.matched) + " of " +
                                          std::to_string(registration.places) +
                                          " places of the reference page found");
}

std::string WeakAgreement(const Registration& registration, std::string_view places) {
  return std::to_string(registration.matched) + " of " + std::to_string(registration.places) +
         " " + std::string(places) + " agree, " + std::to_string(kSureMatched) +
         " are needed to be sure (--accept-weak cuts such pages with a warning)";
}

EAlignError WeaklyAligned(const Registration& registration, std::string_view path) {
  return WithCause(CannotAlign(path),
                   "alignment is weak: " +
                       WeakAgreement(registration, "places of the reference page"));
}

}  // namespace orvandel
