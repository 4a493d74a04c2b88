#pragma once

#include <memory>
#include <string>

#include "imaging/picture.h"

namespace orvandel {

/// Reads a BMP file's bytes. A file of zero bytes is an empty 0 × 0 picture.
std::unique_ptr<Picture> ReadBmp(std::string bytes);

}  // namespace orvandel
