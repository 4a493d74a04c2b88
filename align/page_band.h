#pragma once

#include <vector>

#include "align/affine.h"
#include "align/row_band.h"
#include "regions/region.h"

namespace orvandel {

/// Where a page is looked at when only its rows near the regions are decoded: the reference's
/// rows the search reads, and those among them whose places it seeks.
struct ReferenceBand {
  /// The regions' rows and beyond them as far as the search lets a page move.
  RowBand searched;
  /// The regions' rows and beyond them half as far: places there are found on pages moved
  /// as far as most are.
  RowBand placed;
};

/// The band of a reference page of width × height for cutting `regions`; empty when no
/// region has an area, when the band would hold most of the page, or when it lies further
/// from the page's top (the reference's origin) than it is high: the page is then decoded
/// whole.
ReferenceBand BandFor(const std::vector<Region>& regions, int width, int height);

/// The rows of a page of page_width × page_height (a scan of the reference of width × height)
/// that hold the reference's rows `searched` wherever a transform the search accepts puts
/// them.
RowBand PageRows(RowBand searched, int width, int height, int page_width, int page_height);

/// The rows of a page of page_height that cutting `regions` (reference coordinates) reads once
/// the page is registered by `transform`: the regions placed as PlacedRegion places them or,
/// deskewing onto a reference of width × height, the rows their resampling reads. Empty when
/// it reads none.
RowBand RowsRead(const std::vector<Region>& regions, const Affine& transform, bool deskew,
                 int width, int height, int page_height);

}  // namespace orvandel
