#pragma once

#include <memory>
#include <string>

#include "imaging/byte_source.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/picture.h"

namespace orvandel {

/// Reads the header of the JPEG file in `file` (fails with "JPEG error #%d"), which the picture
/// keeps and reads again where drawn; decodes with `decoder`, which must outlive the picture.
/// Reached through ReadPicture.
std::unique_ptr<Picture> ReadJpeg(std::unique_ptr<ByteSource> file, JpegDecoder& decoder);

}  // namespace orvandel
