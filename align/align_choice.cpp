#include "align/align_choice.h"

namespace orvandel {

std::unique_ptr<ReferencePage> LoadReference(const AlignChoice& choice) {
  if (!choice.Aligns()) return nullptr;
  return ReferencePage::Load(choice.reference);
}

}  // namespace orvandel
