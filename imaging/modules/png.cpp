// The PNG module: libpng's reader and writer, loaded when a file first needs them.
#include "imaging/codec_modules.h"
#include "imaging/png_reader.h"
#include "imaging/png_writer.h"

extern "C" const orvandel::CodecModule orvandel_codec_module = {
    [](std::unique_ptr<orvandel::ByteSource> source, orvandel::JpegDecoder*) {
      return orvandel::ReadPng(std::move(source));
    },
    []() -> std::unique_ptr<orvandel::RowWriter> { return std::make_unique<orvandel::PngWriter>(); },
};
