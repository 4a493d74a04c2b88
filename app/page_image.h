#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "regions/region.h"
#include "split/output_options.h"

namespace orvandel {

/// The pixels of page `page` (1-based) of the image at `path` as our readers decode it for the
/// cutter (a grayscale JPEG quantized as the cutter sees it), in a form the window draws
/// quickly. Fails as LoadPicturePage and drawing fail.
QImage DecodePage(const std::string& path, int page = 1);

/// Page `page` of the image at `path` aligned to the page at `reference_path` as a deskewing
/// run aligns it: resampled onto the reference, white beyond the page, so that the reference's
/// regions lie where the run cuts them. Fails as loading either page and aligning fail.
QImage AlignedPage(const std::string& reference_path, const std::string& path, int page = 1);

/// Page `page` of the image at `path` reduced to show it at once while its full pixels are
/// decoded: the smallest of 1/8, 1/4 and 1/2 of the page's size that still fills a view of
/// `view` pixels with the whole page without being enlarged; a JPEG page reduced in its DCT,
/// any other averaged as its rows are read. A null image when no reduction is small enough or
/// no reader knows the name. Fails as reading the file and its header fail.
struct PageOverview {
  QImage image;
  QSize page_size;
};
PageOverview DecodeOverview(const std::string& path, QSize view, int page = 1);

/// What a run with `options` cuts out of page `page` of the image at `path` for each region, in
/// region order: the engine cuts the page in memory exactly as a run does, and each output is
/// decoded. A region without area gives a null image (its output is empty). Fails as cutting
/// the page fails.
std::vector<QImage> CutRegions(const std::string& path, const std::vector<Region>& regions,
                               const OutputOptions& options, int page = 1);

}  // namespace orvandel
