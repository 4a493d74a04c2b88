#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/picture.h"
#include "regions/region_table.h"

namespace orvandel {

/// A colour of a preview, as blue, green, red.
struct PreviewColour {
  std::uint8_t b, g, r;
  friend bool operator==(const PreviewColour&, const PreviewColour&) = default;
};
/// A region that lies on the page and has area.
inline constexpr PreviewColour kPreviewRegion{255, 80, 0};
/// A region that reaches outside the page or has no area.
inline constexpr PreviewColour kPreviewWarning{0, 0, 255};
/// Outline width in preview pixels, drawn inside the region's rectangle.
inline constexpr int kPreviewLine = 2;
/// The largest preview drawn, in pixels.
inline constexpr std::int64_t kMaxPreviewPixels = std::int64_t{1} << 28;

/// A side of `side` pixels at `scale`: rounded, at least 1.
int PreviewSide(int side, double scale);

/// Why a region is drawn in the warning colour ("has no area", "reaches outside the page"), or
/// "" when it is not.
std::string RegionWarning(const Region& region, int page_width, int page_height);

/// Draws the picture scaled by `scale` with every region over it and hands the rows, top
/// first, to `row` (PreviewSide of the width pixels of blue, green, red bytes, valid during
/// the call). The picture is decoded once from the top and no more than a row of it is held:
/// above scale 1 each picture pixel becomes a block, below it each preview pixel is the mean
/// of the picture pixels it covers. A region is outlined inside its rectangle, its corners
/// scaled outward to whole preview pixels, and numbered in a box at its top-left corner, kept
/// inside the preview; one that reaches outside the page or has no area is drawn in the warning
/// colour, one without area as a cross at its X1, Y1. Fails as drawing the picture fails, and
/// with "Out of system resources" for a preview of more than kMaxPreviewPixels.
void DrawPreview(Picture& picture, const std::vector<Region>& regions, double scale,
                 const std::function<void(const std::uint8_t* bgr)>& row);

}  // namespace orvandel
