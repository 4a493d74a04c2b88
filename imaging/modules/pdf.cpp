// The PDF module: the page reader on qpdf (with libtiff for a page's fax images), loaded when
// a file first needs it.
#include "imaging/codec_modules.h"
#include "imaging/pdf_page_reader.h"

extern "C" const orvandel::CodecModule orvandel_codec_module = {
    [](std::unique_ptr<orvandel::ByteSource> source, orvandel::JpegDecoder* jpeg_decoder) {
      return orvandel::ReadPdf(std::move(source), jpeg_decoder);
    },
    nullptr,
};
