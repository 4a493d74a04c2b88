#pragma once

#include <memory>
#include <string_view>

#include "imaging/byte_source.h"
#include "imaging/picture.h"

namespace orvandel {

/// Whether a file's first bytes are those of a TIFF file (classic or BigTIFF, either byte
/// order). Inline, as the readers' dispatch asks it before libtiff is loaded.
inline bool IsTiffSignature(std::string_view head) {
  if (head.size() < 4) return false;
  const std::string_view magic = head.substr(0, 4);
  return magic == std::string_view("II*\0", 4) || magic == std::string_view("MM\0*", 4) ||
         magic == std::string_view("II+\0", 4) || magic == std::string_view("MM\0+", 4);
}

/// Reads the first page of a TIFF file from `source`, through libtiff; the picture turns to the
/// file's further pages (TurnPage). Strips and tiles; no, CCITT Group 3 and 4, LZW, Deflate,
/// PackBits and JPEG compression; contiguous samples of 1-, 2-, 4-, 8- and 16-bit gray (either
/// sense), palette, 8- and 16-bit RGB and CMYK, with or without alpha, which is laid over
/// white. Rows are decoded when drawn, from the window's first row (a strip's rows from the
/// strip's start) to its last, and only the tiles that hold the window's columns; a bilevel
/// page's strips go to a sink that takes bits as bits. Memory
/// stays bounded whatever the file claims: a row, or a band of tiles across the window, and
/// libtiff's buffers, each at most kTiffMaxAllocation; and time too, whatever the rows it
/// claims: fax data that end before the strip's or tile's rows fail the page where they end
/// ("the coded data end after 512 of 2147483647 rows"), as a strip the file cuts short does;
/// a fax page wider than 65536 columns must hold a bit of coded data per column and per 65536
/// pixels; and the strips or tiles of the pages read may claim no more bytes than the file
/// holds (strips that share data are refused), so each byte is decoded for one page at most.
/// A page that cannot be read after its directory was fails alone, the first too when another
/// directory follows (Picture::FirstPageFailure). Fails with "TIFF image is not valid", its
/// cause naming the page and libtiff's text or what is not read, or that the directory chain
/// loops.
std::unique_ptr<Picture> ReadTiff(std::unique_ptr<ByteSource> source);

/// The most libtiff or the reader allocates at once for one TIFF picture.
inline constexpr std::size_t kTiffMaxAllocation = std::size_t{256} << 20;

}  // namespace orvandel
