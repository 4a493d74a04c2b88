#pragma once

#include <memory>
#include <string>

#include "imaging/picture.h"

namespace orvandel {

/// Turns `picture`, showing its first page or loaded by LoadPages, to page `page` (1-based; a
/// file of one page has page 1 only). Fails as TurnPage does, with the first page's failure for
/// page 1, and with NoSuchPage naming `path` when the file holds fewer pages (the cause says
/// how many) or `page` is below 1.
void TurnToPage(Picture& picture, int page, const std::string& path);

/// The picture at `path` turned to page `page` (see TurnToPage), a first page that cannot be
/// read failing page 1 alone; fails as LoadPages and TurnToPage do.
std::unique_ptr<Picture> LoadPicturePage(const std::string& path, int page);

/// How many pages the picture at `path` holds, each page's header read in turn (no pixels).
/// Fails as LoadPicture and TurnPage do.
int PageCount(const std::string& path);

}  // namespace orvandel
