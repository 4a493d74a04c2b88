#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "imaging/jpeg_decoder.h"
#include "imaging/picture.h"

namespace orvandel {

/// Reads a JPEG file's header (fails with "JPEG error #%d"); the pixels are decoded by Draw.
std::unique_ptr<Picture> ReadJpeg(std::string bytes);
/// The same, decoding with `decoder`, which must outlive the picture, from `bytes`, which must
/// stay until the picture's end (the decoder's FileBytes, say).
std::unique_ptr<Picture> ReadJpeg(std::string_view bytes, JpegDecoder& decoder);

}  // namespace orvandel
