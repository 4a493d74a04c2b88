#include "align/form_choice.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvandel {
namespace {

constexpr int kGrid = FormSignature::kGrid;

// The page held again with another factor: its own rows fed back in, which only the reduced
// copy takes (a row already where it is held is not copied).
void HoldAgain(HeldPage& page, int factor) {
  page.Start(page.Width(), page.Height(), factor);
  for (int y = 0; y < page.Height(); ++y) page.Row(y, page.Pixels(y));
}

// Whether `candidate` fits better than `best`: a larger share of its places agreeing, then
// more places.
bool Better(const Registration& candidate, const Registration& best) {
  if (candidate.confidence != best.confidence) return candidate.confidence > best.confidence;
  return candidate.matched > best.matched;
}

}  // namespace

FormSignature SignatureOf(const GrayImage& reduced) {
  FormSignature signature;
  std::array<int, kGrid * kGrid> counts{};
  for (int y = 0; y < reduced.height; ++y) {
    const float* row = reduced.Row(y);
    const int cell_y = y * kGrid / reduced.height;
    for (int x = 0; x < reduced.width; ++x) {
      const int cell = cell_y * kGrid + x * kGrid / reduced.width;
      signature.cells[cell] += 255.0f - row[x];
      ++counts[cell];
    }
  }
  double mean = 0;
  for (int i = 0; i < kGrid * kGrid; ++i) {
    if (counts[i] > 0) signature.cells[i] /= static_cast<float>(counts[i]);
    mean += signature.cells[i];
  }
  mean /= kGrid * kGrid;
  double norm = 0;
  for (float& cell : signature.cells) {
    cell -= static_cast<float>(mean);
    norm += static_cast<double>(cell) * cell;
  }
  // Below a tenth of a grey level per cell the page shows no layout at all.
  if (norm < 0.01 * kGrid * kGrid) {
    signature.cells.fill(0);
    return signature;
  }
  const auto scale = static_cast<float>(1 / std::sqrt(norm));
  for (float& cell : signature.cells) cell *= scale;
  return signature;
}

float Likeness(const FormSignature& page, const FormSignature& form) {
  // The form's cell (x, y) as it appears on a page lying turned by each quarter.
  float sums[4] = {};
  for (int y = 0; y < kGrid; ++y) {
    for (int x = 0; x < kGrid; ++x) {
      const float value = form.cells[y * kGrid + x];
      const int last = kGrid - 1;
      sums[0] += value * page.cells[y * kGrid + x];
      sums[1] += value * page.cells[x * kGrid + (last - y)];
      sums[2] += value * page.cells[(last - y) * kGrid + (last - x)];
      sums[3] += value * page.cells[(last - x) * kGrid + y];
    }
  }
  return *std::max_element(sums, sums + 4);
}

FormChooser::FormChooser(const std::vector<FormPage>& forms)
    : forms_(forms), registrars_(forms.size()), order_(forms.size()), likeness_(forms.size()) {}

int FormChooser::PageFactor(int width, int height) const {
  return forms_.front().reference->PageFactor(width, height);
}

Registration FormChooser::Choose(HeldPage& page, int& form) {
  const FormSignature signature = SignatureOf(page.Reduced());
  for (std::size_t i = 0; i < forms_.size(); ++i) {
    likeness_[i] = Likeness(signature, forms_[i].signature);
  }
  std::iota(order_.begin(), order_.end(), 0);
  std::stable_sort(order_.begin(), order_.end(),
                   [&](int a, int b) { return likeness_[a] > likeness_[b]; });
  // A page without layout (blank) goes no further than the likeliest candidates.
  const bool blank = std::all_of(signature.cells.begin(), signature.cells.end(),
                                 [](float cell) { return cell == 0; });
  const int candidates =
      blank ? std::min<int>(kCandidates, static_cast<int>(forms_.size()))
            : static_cast<int>(forms_.size());
  Registration chosen;
  form = -1;
  Registration likeliest;
  for (int c = 0; c < candidates; ++c) {
    const int index = order_[c];
    const ReferencePage& reference = *forms_[index].reference;
    const int factor = reference.PageFactor(page.Width(), page.Height());
    if (factor != page.Factor()) HoldAgain(page, factor);
    std::unique_ptr<PageRegistrar>& registrar = registrars_[index];
    if (!registrar) registrar = std::make_unique<PageRegistrar>(reference);
    const Registration registration = registrar->Upright(page);
    if (c == 0) likeliest = registration;
    if (registration.aligned && (form < 0 || Better(registration, chosen))) {
      chosen = registration;
      form = index;
    } else if (registration.aligned) {
      // It loses: the turn it gave the page is undone, for the transform of the form chosen.
      page.TurnClockwise(registration.turns);
    }
    if (form >= 0 && (!chosen.weak || c + 1 >= kCandidates)) break;
  }
  if (form < 0) {
    form = order_.front();
    return likeliest;
  }
  return chosen;
}

}  // namespace orvandel
