/*
 * Sizes, allocates and labels a 24-bit picture held in memory as a finished BMP file. One size
 * calculation decides whether a picture fits; the constructor and the refusal text both rely on
 * it, so they cannot disagree. Pixels are written into the buffer first, and the header bytes in
 * front of them stay meaningless until the file view is asked for.
 */
#include "imaging/bitmap.h"

#include <cstring>
#include <new>

#include "base/exceptions.h"

namespace orvandel {
namespace {

constexpr std::uint64_t kPixelLimit = Bitmap::kMaxBytes - Bitmap::kHeaderSize;

// Rounds up to a multiple of 4: width 5 needs 15 bytes and takes 16.
std::uint64_t Stride(std::int64_t width) {
  return (static_cast<std::uint64_t>(width) * 3 + 3) & ~std::uint64_t{3};
}

}  // namespace

std::size_t BitmapBytes(std::int64_t width, std::int64_t height) {
  const std::uint64_t stride = Stride(width);
  // Dividing the limit avoids a product that could overflow; a height of 0 would divide by zero,
  // so callers rule it out first.
  if (stride > kPixelLimit / static_cast<std::uint64_t>(height)) return 0;
  return Bitmap::kHeaderSize +
         static_cast<std::size_t>(stride * static_cast<std::uint64_t>(height));
}

std::string BitmapBoundText(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || BitmapBytes(width, height) != 0) return "";
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels; ";
  constexpr const char* kBound = " (1 GiB of 24-bit pixels)";
  const std::uint64_t rows = kPixelLimit / Stride(width);
  if (rows == 0) {
    // The widest row whose padded length still fits.
    constexpr std::uint64_t kWidest = (kPixelLimit & ~std::uint64_t{3}) / 3;
    return size + "a picture may have at most " + std::to_string(kWidest) + " pixels a row" +
           kBound;
  }
  return size + "a picture of " + std::to_string(width) + (width == 1 ? " pixel" : " pixels") +
         " a row may have at most " + std::to_string(rows) + " rows" + kBound;
}

Bitmap::Bitmap(int width, int height) {
  if (width <= 0 || height <= 0) return;
  const std::size_t bytes = BitmapBytes(width, height);
  if (bytes == 0) {
    throw WithCause(OutOfResources(), "the bitmap is " + BitmapBoundText(width, height));
  }
  try {
    data_.assign(bytes, 0xFF);
  } catch (const std::bad_alloc&) {
    throw OutOfResources();
  }
  width_ = width;
  height_ = height;
  // Divides without remainder, since the pixel bytes are stride times height.
  stride_ = (bytes - kHeaderSize) / static_cast<std::size_t>(height);
}

std::string_view Bitmap::BmpFile() {
  if (Empty()) return {};
  const auto image_size = static_cast<std::uint32_t>(data_.size() - kHeaderSize);
  std::uint8_t* h = data_.data();
  std::uint8_t* info = h + bmp::kInfoHeaderAt;
  // The constructor filled these bytes with 0xFF too, so fields not written below would otherwise
  // not read as 0.
  std::memset(h, 0, kHeaderSize);
  h[0] = 'B';
  h[1] = 'M';
  bmp::WriteField(h + bmp::kFileSizeAt, static_cast<std::uint32_t>(data_.size()), 4);
  bmp::WriteField(h + bmp::kPixelOffsetAt, static_cast<std::uint32_t>(kHeaderSize), 4);
  bmp::WriteField(info, bmp::kWindowsInfoSize, 4);
  bmp::WriteField(info + bmp::windows::kWidthAt, static_cast<std::uint32_t>(width_), 4);
  // A positive height marks the rows as bottom-up, matching RowOffset.
  bmp::WriteField(info + bmp::windows::kHeightAt, static_cast<std::uint32_t>(height_), 4);
  bmp::WriteField(info + bmp::windows::kPlanesAt, 1, 2);
  bmp::WriteField(info + bmp::windows::kBitsAt, 24, 2);
  bmp::WriteField(info + bmp::windows::kImageSizeAt, image_size, 4);
  // Compression stays 0 (none); the resolution fields stay 0: no resolution is carried over
  // or set.
  return {reinterpret_cast<const char*>(data_.data()), data_.size()};
}

}  // namespace orvandel
