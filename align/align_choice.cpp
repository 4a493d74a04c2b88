/*
 * Loads the reference page a run aligns to and refuses it up front when too few distinctive places
 * were found on it.
 */
#include "align/align_choice.h"

#include <string>

#include "base/exceptions.h"

namespace orvandel {

std::unique_ptr<ReferencePage> LoadReference(const AlignChoice& choice) {
  if (!choice.Aligns()) return nullptr;
  const std::string& path = choice.reference;
  std::unique_ptr<ReferencePage> reference;
  try {
    reference = ReferencePage::Load(path);
  } catch (Exception& failure) {
    // Only an empty path is filled in, so a failure that already names a file keeps that name when
    // it is rethrown.
    if (failure.Path().empty()) failure.SetPath(path);
    throw;
  }
  // Checked once here rather than failing every page of the run one by one.
  if (reference->PlaceCount() < ReferencePage::kLeastMatched) {
    EAlignError refusal = WithCause(
        UnusableReference(path),
        std::to_string(reference->PlaceCount()) + " distinctive places found, at least " +
            std::to_string(ReferencePage::kLeastMatched) +
            " needed: the page is too small or too blank to align on");
    refusal.SetPath(path);
    throw refusal;
  }
  return reference;
}

}  // namespace orvandel
