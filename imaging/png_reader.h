#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "imaging/byte_source.h"
#include "imaging/picture.h"

namespace orvandel {

/// Whether a file's first bytes are the PNG signature. Inline, as the readers' dispatch asks
/// it before libpng is loaded.
inline bool IsPngSignature(std::string_view head) {
  return head.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8);
}

/// Reads a PNG file's header from `source`, through libpng; rows are decoded when drawn. Every
/// kind: 1- to 16-bit gray, palette, RGB, with alpha or a transparent colour (laid over white),
/// interlaced or not; a 16-bit sample becomes its high byte. A file that is not
/// interlaced is decoded from its top only as far as the window's last row, holding one row;
/// an interlaced one is decoded whole, holding the rows down to the window's last (at most
/// kPngMaxInterlacedBytes). Fails with "PNG image is not valid", libpng's text as the cause.
std::unique_ptr<Picture> ReadPng(std::unique_ptr<ByteSource> source);

/// The most an interlaced PNG's rows may take in memory while it is drawn.
inline constexpr std::size_t kPngMaxInterlacedBytes = std::size_t{1} << 30;

}  // namespace orvandel
