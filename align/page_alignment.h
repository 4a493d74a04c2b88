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
/// Then:
/// - plainly, each region moves by the displacement of its own centre under the page's
///   transform, rounded to whole pixels, and is cut as usual (a plain copy, white outside the
///   page): for a page that is only shifted, the cut of the shifted region, byte for byte;
/// - deskewing, the regions stay and the picture is the page resampled (bilinear, white
///   outside the page) onto the reference page, so rotation and scale are undone and every
///   output has its region's own size.
/// One object serves one thread; the reference is shared and only read.
class PageAlignment {
 public:
  PageAlignment(const ReferencePage& reference, bool deskew);
  /// Aligns each page to whichever of `forms` it fits (see FormChooser), whose regions are then
  /// the ones cut; the forms must outlive the object.
  PageAlignment(const std::vector<FormPage>& forms, bool deskew);
  PageAlignment(const PageAlignment&) = delete;
  PageAlignment& operator=(const PageAlignment&) = delete;
  ~PageAlignment();

  /// Decodes `picture` (the image at `path`) whole, registers it, moves `regions` (deskewing:
  /// leaves them) and returns the picture to cut them from. Fails with "Cannot align %s to the
  /// reference page" when the page does not match the reference with confidence, and as the
  /// picture's decoder does. With forms, `regions` become those of the form chosen first, and
  /// a page that fits none fails with "Cannot align %s to any form".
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

  const ReferencePage* reference_;
  bool deskew_;
  HeldPage page_;
  // One of the two: a registrar for the one reference page, or a chooser among forms.
  std::unique_ptr<PageRegistrar> registrar_;
  std::unique_ptr<FormChooser> chooser_;
  // The band of the last regions, the reference as it shows it and its registrar; no
  // registrar while the regions need the whole page or the band offers too few places.
  ReferenceBand band_;
  std::unique_ptr<ReferencePage> band_reference_;
  std::unique_ptr<PageRegistrar> band_registrar_;
  const std::vector<FormPage>* forms_ = nullptr;
  int form_ = -1;
  PageMotion motion_;
  // The deskewed picture's row, kept from one page to the next.
  std::vector<std::uint8_t> row_;
};

/// `region` moved by the displacement of its centre under `transform`, rounded to whole pixels
/// (halves away from zero); an empty region stays where it is.
Region MovedRegion(const Region& region, const Affine& transform);

}  // namespace orvandel
