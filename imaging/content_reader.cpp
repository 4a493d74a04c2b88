/*
 * Picks a picture reader by the file's leading bytes and hands the source over to it; a codec
 * module is loaded only once its signature matches, and the kind given by name serves only the
 * error text.
 */
#include "imaging/content_reader.h"

#include <algorithm>
#include <string>

#include "base/exceptions.h"
#include "imaging/codec_modules.h"
#include "imaging/jpeg_reader.h"
#include "imaging/pdf_page_reader.h"
#include "imaging/png_reader.h"
#include "imaging/tiff_reader.h"

namespace orvandel {

std::unique_ptr<Picture> ReadByContent(std::unique_ptr<ByteSource> source,
                                       PictureReader named, JpegDecoder* jpeg_decoder,
                                       BmpBuffers* bmp_buffers) {
  std::string scratch;
  // A file under eight bytes gives a shorter head, hence the length checks before indexing below.
  // The view may point into the source's own memory, so it is not used after the source is moved.
  const std::string_view head =
      source->Read(0, static_cast<std::size_t>(std::min<std::uint64_t>(source->Size(), 8)), scratch);
  if (IsTiffSignature(head)) return LoadCodec(Codec::kTiff).read(std::move(source), nullptr);
  if (IsPngSignature(head)) return LoadCodec(Codec::kPng).read(std::move(source), nullptr);
  if (IsPdfSignature(head)) return LoadCodec(Codec::kPdf).read(std::move(source), jpeg_decoder);
  if (head.size() >= 2 && head[0] == '\xFF' && head[1] == '\xD8') {
    return jpeg_decoder ? ReadJpeg(std::move(source), *jpeg_decoder)
                        : ReadPicture(PictureReader::kJpeg, std::move(source));
  }
  if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') {
    return bmp_buffers ? ReadBmp(std::move(source), *bmp_buffers)
                       : ReadPicture(PictureReader::kBmp, std::move(source));
  }
  throw WithCause(InvalidImage(std::string(KindOf(named).caption)),
                  "page 1: the file begins as no picture file read here");
}

}  // namespace orvandel
