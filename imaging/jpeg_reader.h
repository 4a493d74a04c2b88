#pragma once

#include <memory>
#include <string>

#include "imaging/byte_source.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/picture.h"

namespace orvandel {

/// Reads a JPEG file's header (fails with "JPEG error #%d"); the pixels are decoded by Draw.
std::unique_ptr<Picture> ReadJpeg(std::string bytes);
/// The same, decoding with `decoder`, which must outlive the picture.
std::unique_ptr<Picture> ReadJpeg(std::string bytes, JpegDecoder& decoder);
/// Reads the header of the JPEG file in `file`, which the picture keeps and reads again where
/// drawn; decodes with `decoder`, which must outlive the picture.
std::unique_ptr<Picture> ReadJpeg(std::unique_ptr<ByteSource> file, JpegDecoder& decoder);

}  // namespace orvandel
