#pragma once

#include <memory>
#include <string_view>

#include "imaging/bmp_reader.h"
#include "imaging/byte_source.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/picture.h"

namespace orvandel {

/// Reads the picture in `source` with the reader its first bytes call for: TIFF, PNG, PDF, JPEG
/// or BMP, whatever the name says. JPEG is decoded with `jpeg_decoder` and a bitmap drawn through
/// `bmp_buffers` when given (both must outlive the picture). Fails with "%s image is not
/// valid" (the caption of `named`, the kind the file's name gives) when the bytes are of no
/// kind read here, and as the reader does.
std::unique_ptr<Picture> ReadByContent(std::unique_ptr<ByteSource> source,
                                       PictureReader named, JpegDecoder* jpeg_decoder,
                                       BmpBuffers* bmp_buffers);

}  // namespace orvandel
