#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/bmp_format.h"

namespace orvandel {

/// A 24-bit picture (blue, green, red bytes per pixel) laid out exactly as a BMP file: a
/// 54-byte header area, then rows padded to 4 bytes, stored bottom-up. Writing it as a BMP is
/// one write of the whole buffer, and a JPEG encoder reads its rows in place.
class Bitmap {
 public:
  static constexpr std::size_t kHeaderSize = bmp::kWrittenHeaderSize;
  /// The largest bitmap held, header included. Sizes come from coordinate files and image
  /// headers, which are never trusted: anything beyond this fails before a byte is allocated.
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 30;

  /// An empty bitmap: 0 × 0, no pixels.
  Bitmap() = default;
  /// An all-white bitmap. A width or height of 0 or less gives an empty one. Fails with
  /// "Out of system resources" before allocating when the size cannot be held.
  Bitmap(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  /// Row y counted from the top.
  std::uint8_t* Row(int y) { return data_.data() + RowOffset(y); }
  const std::uint8_t* Row(int y) const { return data_.data() + RowOffset(y); }

  /// The whole BMP file: fills in the header and returns header and pixels; empty for an
  /// empty bitmap.
  std::string_view BmpFile();

 private:
  std::size_t RowOffset(int y) const {
    return kHeaderSize + static_cast<std::size_t>(height_ - 1 - y) * stride_;
  }

  int width_ = 0;
  int height_ = 0;
  // Bytes per row including padding: 3 × width rounded up to 4.
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> data_;
};

/// The bytes of a bitmap of width × height pixels (both above 0), header included; 0 when they
/// would exceed Bitmap::kMaxBytes. The one size check: every size from a coordinate file or an
/// image header passes it before anything is multiplied further or allocated.
std::size_t BitmapBytes(std::int64_t width, std::int64_t height);

/// Why a picture of width × height pixels that BitmapBytes refuses cannot be held, in words
/// that follow "is" ("40000 x 40000 pixels; a picture of 40000 pixels a row may have at most
/// 8947 rows (1 GiB of 24-bit pixels)"); a size that is held gives "".
std::string BitmapBoundText(std::int64_t width, std::int64_t height);

}  // namespace orvandel
