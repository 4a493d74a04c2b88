#pragma once

#include <memory>

#include "imaging/byte_source.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/picture.h"
#include "imaging/row_writer.h"

namespace orvandel {

/// The codecs whose libraries a run of JPEG and BMP pages never needs (libpng, libtiff, qpdf
/// with its crypto libraries). Each lives in a module of its own (imaging/modules/), loaded the
/// first time a file needs it, so that a process starts without those libraries: loading and
/// initialising them all costs more than cutting a small JPEG page.
enum class Codec { kPng, kTiff, kPdf };

/// What a module gives: its reader, and its writer where it has one (PDF has none). A module
/// exports one of these as `orvandel_codec_module`.
struct CodecModule {
  std::unique_ptr<Picture> (*read)(std::unique_ptr<ByteSource> source, JpegDecoder* jpeg_decoder);
  std::unique_ptr<RowWriter> (*new_writer)();
};

/// The module of `codec`, loaded on the first call (from any thread) and kept for the process.
/// Fails with "Cannot load library %s" and the loader's text as the cause when it cannot be
/// loaded.
const CodecModule& LoadCodec(Codec codec);

}  // namespace orvandel
