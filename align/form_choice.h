#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "align/gray_image.h"
#include "align/held_page.h"
#include "align/page_registrar.h"
#include "align/reference_page.h"
#include "regions/region.h"

namespace orvandel {

/// A page's layout at a glance: the ink of a kSignatureGrid × kSignatureGrid grid of cells over
/// the whole page, less its mean, of unit norm (all zero for a blank page). Pages of one form
/// have alike signatures however the form is filled in; a shift of a few per cent of the page
/// changes them little.
struct FormSignature {
  static constexpr int kGrid = 16;
  std::array<float, kGrid * kGrid> cells{};
};

/// The signature of a page from its reduced gray copy (HeldPage::Reduced).
FormSignature SignatureOf(const GrayImage& reduced);

/// How alike two signatures are, from −1 to 1, the second taken as it is and turned by a half
/// and by each quarter turn (a page may lie turned): the best of the four.
float Likeness(const FormSignature& page, const FormSignature& form);

/// One form of a run: the page its regions were drawn on, that page's signature, and the
/// regions.
struct FormPage {
  const ReferencePage* reference = nullptr;
  FormSignature signature;
  const std::vector<Region>* regions = nullptr;
};

/// Aligns pages to whichever of several forms each fits. The forms are ranked by how alike
/// their signatures are to the page's and registered in that order, so that ten forms cost
/// little more than one where the ranking is right: the first to align surely (not weakly) is
/// taken; one aligned weakly among the likeliest kCandidates is taken after those were
/// registered, the one with the larger share of its places agreeing winning; while none aligns
/// the next is registered, down to the last (a blank page, whose signature says nothing, no
/// further than kCandidates).
/// A page is accepted only as PageRegistrar accepts it for one reference page, so a blank page
/// or a page of no listed form is refused. One object serves one thread; the forms are shared
/// and only read, and must outlive it.
class FormChooser {
 public:
  static constexpr int kCandidates = 2;

  explicit FormChooser(const std::vector<FormPage>& forms);

  /// The factor to hold a page of width × height pixels with before Choose.
  int PageFactor(int width, int height) const;
  /// Registers `page` (held with PageFactor) against the likeliest forms and returns the
  /// registration of the one chosen, `form` its index; when none aligns, the registration is
  /// that of the likeliest form, not aligned. The page is turned upright as
  /// PageRegistrar::Upright does, and held again with another factor where a form needs it.
  Registration Choose(HeldPage& page, int& form);

 private:
  const std::vector<FormPage>& forms_;
  // One per form, made the first time the form is a candidate.
  std::vector<std::unique_ptr<PageRegistrar>> registrars_;
  std::vector<int> order_;
  std::vector<float> likeness_;
};

}  // namespace orvandel
