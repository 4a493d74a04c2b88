#pragma once

#include <memory>
#include <string>
#include <vector>

#include "align/held_page.h"
#include "align/page_motion.h"
#include "align/page_registrar.h"
#include "align/placement.h"
#include "align/reference_page.h"
#include "imaging/picture.h"
#include "regions/region.h"

namespace orvandel {

/// The alignment stage of a run: aligns each image to a reference page before its regions are
/// cut. The image
/// is decoded whole and held, registered against the reference, and then handed to the cutter
/// as a picture drawn from memory:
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
  PageAlignment(const PageAlignment&) = delete;
  PageAlignment& operator=(const PageAlignment&) = delete;
  ~PageAlignment();

  /// Decodes `picture` (the image at `path`) whole, registers it, moves `regions` (deskewing:
  /// leaves them) and returns the picture to cut them from. Fails with "Cannot align %s to the
  /// reference page" when the page does not match the reference with confidence, and as the
  /// picture's decoder does.
  std::unique_ptr<Picture> Prepare(std::unique_ptr<Picture> picture, const std::string& path,
                                   std::vector<Region>& regions);
  /// How the last page prepared lay.
  const PageMotion& Motion() const { return motion_; }

 private:
  const ReferencePage& reference_;
  bool deskew_;
  HeldPage page_;
  PageRegistrar registrar_;
  PageMotion motion_;
  // The deskewed picture's row, kept from one page to the next.
  std::vector<std::uint8_t> row_;
};

/// `region` moved by the displacement of its centre under `transform`, rounded to whole pixels
/// (halves away from zero); an empty region stays where it is.
Region MovedRegion(const Region& region, const Affine& transform);

}  // namespace orvandel
