#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "imaging/byte_source.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/picture.h"

namespace orvandel {

/// Whether a file's first bytes are those of a PDF file ("%PDF-"). Inline, as the readers'
/// dispatch asks it before qpdf is loaded.
inline bool IsPdfSignature(std::string_view head) { return head.substr(0, 5) == "%PDF-"; }

/// Reads the first page of a PDF file from `source`, through qpdf, as the one image the page
/// draws; the picture turns to the file's further pages (TurnPage). What scanners write is
/// read: a page whose content draws one image XObject over the whole page (upright, within
/// 1 % of the media box) gives that image, without re-coding it: DCT (JPEG) through the JPEG
/// decoder (with `jpeg_decoder` when given, which must outlive the picture), CCITT Group 3 and 4
/// through the TIFF reader's fax decoding, and Flate, LZW or unfiltered samples (with their
/// predictors) of gray, RGB or CMYK through the TIFF reader too. The resolution is the
/// image's pixels over the page's size, in dots per inch. Anything else fails with "PDF image
/// is not valid", its cause naming the page and why: a page that is not one image, an image
/// kind not read (JBIG2, JPEG 2000, an indexed colour space), an encrypted file, a damaged
/// one. A page that cannot be read fails alone, the first too once the page tree leads on to
/// a second (Picture::FirstPageFailure). Time and memory follow what the file holds, not what
/// it claims: the page tree is walked as far as the pages read, each node once (at most
/// kPdfMaxPages pages, kPdfMaxDepth levels; a node listed again that led to pages, and a tree
/// that loops, are refused); one page's image is held at a time, as its data are decoded (at
/// most kPdfMaxImageBytes), and its samples must all be there; a predictor's rows may be no
/// longer than the image's; fax data that end before the rows they claim fail the page where
/// they end.
std::unique_ptr<Picture> ReadPdf(std::unique_ptr<ByteSource> source, JpegDecoder* jpeg_decoder);

inline constexpr int kPdfMaxPages = 100000;
inline constexpr int kPdfMaxDepth = 64;
inline constexpr std::size_t kPdfMaxImageBytes = std::size_t{256} << 20;

}  // namespace orvandel
