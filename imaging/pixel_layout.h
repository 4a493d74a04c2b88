#pragma once

#include <cstddef>
#include <cstdint>

namespace orvandel {

/// The pixels of the rows handed to a writer: blue, green, red bytes (as every reader and
/// bitmap here holds them), or one gray byte; kBilevel hands packed bits, a set bit black
/// (imaging/bit_row.h), which only the TIFF writer takes.
enum class PixelLayout { kBgr, kGray, kBilevel };

/// Bytes per pixel of the byte layouts (kBgr, kGray), as handed to a writer.
constexpr int BytesPerPixel(PixelLayout layout) { return layout == PixelLayout::kBgr ? 3 : 1; }

/// Converts `width` blue, green, red pixels to gray levels with the ITU-R BT.601 weights
/// (0.299 R + 0.587 G + 0.114 B) in libjpeg's 16-bit fixed point, rounded: the levels libjpeg
/// gives when it encodes colour as grayscale, and a pixel whose three bytes are equal keeps
/// that level exactly.
void BgrToGray(const std::uint8_t* bgr, std::size_t width, std::uint8_t* gray);

}  // namespace orvandel
