/*
 * Sizes, allocates and labels a picture buffer that doubles as a BMP file. The constructor takes
 * its byte count from BitmapBytes and fills everything with white, header area included; BmpFile
 * writes the header only on request, so pixels can be drawn before or after that call.
 */
#include "imaging/bitmap.h"

#include <cstring>
#include <new>

#include "base/exceptions.h"

namespace orvandel {

std::size_t BitmapBytes(std::int64_t width, std::int64_t height) {
  // Rounds up to a multiple of 4: width 5 needs 15 bytes and gets 16.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * 3 + 3) & ~std::uint64_t{3};
  constexpr std::uint64_t kPixelLimit = Bitmap::kMaxBytes - Bitmap::kHeaderSize;
  // Dividing the limit keeps the product below from overflowing; height must not be 0 here.
  if (stride > kPixelLimit / static_cast<std::uint64_t>(height)) return 0;
  return Bitmap::kHeaderSize +
         static_cast<std::size_t>(stride * static_cast<std::uint64_t>(height));
}

Bitmap::Bitmap(int width, int height) {
  if (width <= 0 || height <= 0) return;
  const std::size_t bytes = BitmapBytes(width, height);
  if (bytes == 0) throw OutOfResources();
  try {
    data_.assign(bytes, 0xFF);
  } catch (const std::bad_alloc&) {
    throw OutOfResources();
  }
  width_ = width;
  height_ = height;
  stride_ = (bytes - kHeaderSize) / static_cast<std::size_t>(height);
}

std::string_view Bitmap::BmpFile() {
  if (Empty()) return {};
  const auto image_size = static_cast<std::uint32_t>(data_.size() - kHeaderSize);
  std::uint8_t* h = data_.data();
  std::uint8_t* info = h + bmp::kInfoHeaderAt;
  // Clears the constructor's 0xFF fill, so that fields not written below read as 0.
  std::memset(h, 0, kHeaderSize);
  h[0] = 'B';
  h[1] = 'M';
  bmp::WriteField(h + bmp::kFileSizeAt, static_cast<std::uint32_t>(data_.size()), 4);
  bmp::WriteField(h + bmp::kPixelOffsetAt, static_cast<std::uint32_t>(kHeaderSize), 4);
  bmp::WriteField(info, bmp::kWindowsInfoSize, 4);
  bmp::WriteField(info + bmp::windows::kWidthAt, static_cast<std::uint32_t>(width_), 4);
  // A positive height declares the bottom-up row order that RowOffset uses.
  bmp::WriteField(info + bmp::windows::kHeightAt, static_cast<std::uint32_t>(height_), 4);
  bmp::WriteField(info + bmp::windows::kPlanesAt, 1, 2);
  bmp::WriteField(info + bmp::windows::kBitsAt, 24, 2);
  bmp::WriteField(info + bmp::windows::kImageSizeAt, image_size, 4);
  // Compression stays 0 (none); the resolution fields stay 0: no resolution is carried over
  // or set.
  return {reinterpret_cast<const char*>(data_.data()), data_.size()};
}

}  // namespace orvandel
