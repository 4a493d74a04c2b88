#pragma once

#include <memory>
#include <string>

#include "align/reference_page.h"

namespace orvandel {

/// Whether and how a run aligns its pages: the page the regions were drawn on ("" when pages
/// are cut where they lie) or a folder of forms, and whether turn and scale are undone too. The command line's flags
/// and the window's choices fill it alike.
struct AlignChoice {
  std::string reference;
  bool deskew = false;
  /// A folder of forms (reference pages with their coordinate files) to sort pages by, in
  /// place of one reference page; "" when none.
  std::string forms = {};
  /// Cut pages aligned only weakly, with a warning, instead of failing them.
  bool accept_weak = false;

  bool Aligns() const { return !reference.empty(); }
  bool SortsForms() const { return !forms.empty(); }
};

/// The reference page of `choice`, loaded and analysed once for a run (or a cut, or the
/// window's aligned preview) and shared by its workers; null when the choice aligns nothing.
/// Fails as loading the page fails, naming the page, and with "Cannot align pages to the
/// reference page %s" when the page shows fewer than ReferencePage::kLeastMatched distinctive
/// places (too small or too blank), since no page could then be aligned to it.
std::unique_ptr<ReferencePage> LoadReference(const AlignChoice& choice);

}  // namespace orvandel
