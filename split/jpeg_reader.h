#pragma once

#include <memory>
#include <string>

#include "split/picture.h"

namespace orvandel {

/// Reads a JPEG file's header (fails with "JPEG error #%d"); the pixels are decoded by Draw.
std::unique_ptr<Picture> ReadJpeg(std::string bytes);

}  // namespace orvandel
