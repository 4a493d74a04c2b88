#pragma once

// The layout of a BMP file, shared by the reader and by the bitmap that is written as one:
// a 14-byte file header, an info header, then masks, colour table and rows. Every field is
// little-endian.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvandel::bmp {

// File header.
inline constexpr std::size_t kFileHeaderSize = 14;
inline constexpr std::size_t kFileSizeAt = 2;
inline constexpr std::size_t kPixelOffsetAt = 10;

// Info header, right after the file header; its first field is its own size.
inline constexpr std::size_t kInfoHeaderAt = kFileHeaderSize;
/// The OS/2 form: 16-bit width and height, no compression.
inline constexpr std::uint32_t kOs2InfoSize = 12;
/// The Windows form that we write; the later forms (V2 to V5) begin with it.
inline constexpr std::uint32_t kWindowsInfoSize = 40;
/// The whole OS/2 2.x form, which numbers some compressions differently.
inline constexpr std::uint32_t kOs2V2InfoSize = 64;

/// Field offsets within the Windows info header.
namespace windows {
inline constexpr std::size_t kWidthAt = 4;
inline constexpr std::size_t kHeightAt = 8;
inline constexpr std::size_t kPlanesAt = 12;
inline constexpr std::size_t kBitsAt = 14;
inline constexpr std::size_t kCompressionAt = 16;
inline constexpr std::size_t kImageSizeAt = 20;
inline constexpr std::size_t kXPixelsPerMetreAt = 24;
inline constexpr std::size_t kYPixelsPerMetreAt = 28;
inline constexpr std::size_t kColoursUsedAt = 32;
}  // namespace windows

/// Field offsets within the OS/2 info header.
namespace os2 {
inline constexpr std::size_t kWidthAt = 4;
inline constexpr std::size_t kHeightAt = 6;
inline constexpr std::size_t kPlanesAt = 8;
inline constexpr std::size_t kBitsAt = 10;
}  // namespace os2

/// The headers of a file as we write it: file header and Windows info header.
inline constexpr std::size_t kWrittenHeaderSize = kFileHeaderSize + kWindowsInfoSize;

/// The `size`-byte little-endian field at `at`; the caller has checked that it is there.
inline std::uint32_t ReadField(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

/// Stores `value` as a `size`-byte little-endian field at `at`.
inline void WriteField(std::uint8_t* at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace orvandel::bmp
