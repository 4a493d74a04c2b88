// The TIFF module: libtiff's reader and writer, loaded when a file first needs them.
#include "imaging/codec_modules.h"
#include "imaging/tiff_reader.h"
#include "imaging/tiff_writer.h"

extern "C" const orvandel::CodecModule orvandel_codec_module = {
    [](std::unique_ptr<orvandel::ByteSource> source, orvandel::JpegDecoder*) {
      return orvandel::ReadTiff(std::move(source));
    },
    []() -> std::unique_ptr<orvandel::RowWriter> { return std::make_unique<orvandel::TiffWriter>(); },
};
