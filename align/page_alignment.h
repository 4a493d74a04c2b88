#pragma once

#include <memory>
#include <string>
#include <vector>

#include "align/form_choice.h"
#include "align/held_page.h"
#include "align/page_band.h"
#include "align/page_motion.h"
#include "align/page_registrar.h"
#include "align/placement.h"
#include "align/reference_page.h"
#include "imaging/picture.h"
#include "regions/region.h"

namespace orvandel {

/// The alignment stage of a run: aligns each image to a reference page before its regions are
/// cut. The image is decoded and held, registered against the reference, and then handed to
/// the cutter as a picture drawn from memory. Where the regions lie in a band of the page's
/// rows, only the rows around them are decoded first (BandFor), and the page is registered on
/// the reference's places there; a page that does not align there surely, upright, with every
/// region's pixels among the rows held, is decoded whole and registered on the whole page.
/// A page aligned only weakly (fewer than kSureMatched places agreeing) fails unless weak fits
/// are accepted, and is then cut with a warning.
/// Each region is then registered once more on its own (PageRegistrar::PlaceRegion): where
/// the print around it is found surely, the region lands where that print says; where it is
/// not (plain paper around a field), the page's transform holds for it only if the three
/// places of the reference nearest the region agree with the transform within a pixel, and
/// otherwise the page fails naming the region. So a page that is not quite affine (a slight
/// perspective, a bent sheet) is cut right field by field, or refused. Then:
/// - plainly, each region is cut where PlacedRegion puts it (a plain copy, white outside the
///   page): for a page that is only shifted, the cut of the shifted region, byte for byte;
/// - deskewing, the regions stay and the picture is the page resampled (bilinear, white
///   outside the page) onto the reference page, each region through its own transform, so
///   rotation and scale are undone and every output has its region's own size.
/// One object serves one thread; the reference is shared and only read.
class PageAlignment {
 public:
  PageAlignment(const ReferencePage& reference, bool deskew, bool accept_weak = false);
  /// Aligns each page to whichever of `forms` it fits (see FormChooser), whose regions are then
  /// the ones cut; the forms must outlive the object.
  PageAlignment(const std::vector<FormPage>& forms, bool deskew, bool accept_weak = false);
  PageAlignment(const PageAlignment&) = delete;
  PageAlignment& operator=(const PageAlignment&) = delete;
  ~PageAlignment();

  /// Decodes `picture` (the image at `path`) whole, registers it, moves `regions` (deskewing:
  /// leaves them) and returns the picture to cut them from. Fails with "Cannot align %s to the
  /// reference page" when the page does not match the reference with confidence (its cause
  /// says why: too few places, a transform beyond the limits, a weak fit, a region that
  /// cannot be placed), and as the picture's decoder does. With forms, `regions` become those
  /// of the form chosen first, and a page that fits none fails with "Cannot align %s to any
  /// form".
  std::unique_ptr<Picture> Prepare(std::unique_ptr<Picture> picture, const std::string& path,
                                   std::vector<Region>& regions);
  /// How the last page prepared lay.
  const PageMotion& Motion() const { return motion_; }
  /// The form the last page prepared was aligned to; -1 without forms.
  int Form() const { return form_; }

 private:
  // The page's registration against the one reference page or the forms; sets `reference_`.
  Registration Register(const std::string& path);
  // Decodes the band of `picture` that `regions` need and registers it into `registration`;
  // false when there is no band or the page must be registered whole.
  bool RegisteredInBand(Picture& picture, const std::vector<Region>& regions, int factor,
                        Registration& registration);
  // Each region's own transform (PageRegistrar::PlaceRegion) into `transforms_`; fails naming
  // the first region that cannot be placed.
  void PlaceRegions(const std::vector<Region>& regions, const Registration& registration,
                    const std::string& path);

  const ReferencePage* reference_;
  bool deskew_;
  bool accept_weak_;
  HeldPage page_;
  // One of the two: a registrar for the one reference page, or a chooser among forms.
  std::unique_ptr<PageRegistrar> registrar_;
  std::unique_ptr<FormChooser> chooser_;
  // The band of the last regions, the reference as it shows it and its registrar; no
  // registrar while the regions need the whole page or the band offers too few places.
  ReferenceBand band_;
  std::shared_ptr<const ReferencePage> band_reference_;
  std::unique_ptr<PageRegistrar> band_registrar_;
  const std::vector<FormPage>* forms_ = nullptr;
  int form_ = -1;
  PageMotion motion_;
  // The deskewed picture's row, kept from one page to the next.
  std::vector<std::uint8_t> row_;
  // The places around each region of the last regions and reference page, and the
  // registrars (one per form) that place regions on their own.
  std::vector<Region> around_regions_;
  const ReferencePage* around_reference_ = nullptr;
  std::vector<std::vector<ReferencePage::Place>> around_;
  std::vector<std::unique_ptr<PageRegistrar>> local_;
  // Each region's transform of the last page.
  std::vector<Affine> transforms_;
};

/// `region` moved by the displacement of its centre under `transform`, rounded to whole pixels
/// (halves away from zero); an empty region stays where it is.
Region MovedRegion(const Region& region, const Affine& transform);

/// A page whose scale against the reference differs by more than this along either axis is
/// at another resolution.
inline constexpr double kResolutionChange = 0.05;

/// Where `region` is cut from a page registered by `transform` without deskewing: moved as
/// MovedRegion moves it or, on a page at another resolution (kResolutionChange), the bounding
/// box of its rectangle as the transform maps it, out to whole pixels, so that the cut holds
/// the field at the page's own resolution. An empty region stays where it is.
Region PlacedRegion(const Region& region, const Affine& transform);

}  // namespace orvandel
