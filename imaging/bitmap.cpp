#include "imaging/bitmap.h"

#include <cstring>

#include "base/exceptions.h"

namespace orvandel {
namespace {

void PutLE(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Bitmap::Bitmap(int width, int height) {
  if (width <= 0 || height <= 0) return;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  if (stride > kMaxBytes / static_cast<std::size_t>(height)) throw OutOfResources();
  const std::size_t pixel_bytes = stride * static_cast<std::size_t>(height);
  if (pixel_bytes > kMaxBytes - kHeaderSize) throw OutOfResources();
  try {
    data_.assign(kHeaderSize + pixel_bytes, 0xFF);
  } catch (const std::bad_alloc&) {
    throw OutOfResources();
  }
  width_ = width;
  height_ = height;
  stride_ = stride;
}

std::string_view Bitmap::BmpFile() {
  if (Empty()) return {};
  const auto image_size = static_cast<std::uint32_t>(stride_ * static_cast<std::size_t>(height_));
  std::uint8_t* h = data_.data();
  std::memset(h, 0, kHeaderSize);
  h[0] = 'B';
  h[1] = 'M';
  PutLE(h + 2, static_cast<std::uint32_t>(kHeaderSize) + image_size, 4);
  PutLE(h + 10, static_cast<std::uint32_t>(kHeaderSize), 4);
  PutLE(h + 14, 40, 4);
  PutLE(h + 18, static_cast<std::uint32_t>(width_), 4);
  PutLE(h + 22, static_cast<std::uint32_t>(height_), 4);
  PutLE(h + 26, 1, 2);
  PutLE(h + 28, 24, 2);
  PutLE(h + 34, image_size, 4);
  // Resolution fields stay 0: no resolution is carried over or set.
  return {reinterpret_cast<const char*>(data_.data()), data_.size()};
}

}  // namespace orvandel
