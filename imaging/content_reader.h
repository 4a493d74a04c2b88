#pragma once

#include <memory>
#include <string_view>

#include "imaging/bmp_reader.h"
#include "imaging/byte_source.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/picture.h"

namespace orvandel {

/// Whether a source named with `extension` (without the dot, any ASCII case) is read by its
/// content: "tif", "tiff", "png" and "pdf".
bool IsReadByContent(std::string_view extension);

/// Reads the picture in `source` with the reader its first bytes call for: TIFF, PNG, PDF, JPEG
/// or BMP, whatever the name says. JPEG is decoded with `jpeg_decoder` and a bitmap drawn through
/// `bmp_buffers` when given (both must outlive the picture). Fails with "%s image is not
/// valid" (the kind `extension` names) when the bytes are of no kind read here, and as the
/// reader does.
std::unique_ptr<Picture> ReadByContent(std::unique_ptr<ByteSource> source,
                                       std::string_view extension, JpegDecoder* jpeg_decoder,
                                       BmpBuffers* bmp_buffers);

}  // namespace orvandel
