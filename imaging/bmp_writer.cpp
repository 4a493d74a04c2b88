/*
 * Builds the whole BMP in one zero-filled string: Start sizes it and writes the headers and any
 * gray table, WriteRow copies each row to a place counted back from the end, and Finish swaps the
 * string out to the caller. Calls must come in that order, with one WriteRow for each row of the
 * height. Outside a picture height_ is 0, so a stray row is refused.
 */
#include "imaging/bmp_writer.h"

#include <cstring>
#include <new>

#include "base/exceptions.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_format.h"

namespace orvandel {
namespace {

constexpr std::size_t kGrayTableSize = 256 * 4;

// Expects zeroed bytes at h: fields left unwritten, compression among them, must read as 0.
void WriteHeader(std::uint8_t* h, std::size_t file_size, std::size_t pixel_offset, int width,
                 int height, int bits, const Resolution& resolution) {
  std::uint8_t* info = h + bmp::kInfoHeaderAt;
  h[0] = 'B';
  h[1] = 'M';
  bmp::WriteField(h + bmp::kFileSizeAt, static_cast<std::uint32_t>(file_size), 4);
  bmp::WriteField(h + bmp::kPixelOffsetAt, static_cast<std::uint32_t>(pixel_offset), 4);
  bmp::WriteField(info, bmp::kWindowsInfoSize, 4);
  bmp::WriteField(info + bmp::windows::kWidthAt, static_cast<std::uint32_t>(width), 4);
  bmp::WriteField(info + bmp::windows::kHeightAt, static_cast<std::uint32_t>(height), 4);
  bmp::WriteField(info + bmp::windows::kPlanesAt, 1, 2);
  bmp::WriteField(info + bmp::windows::kBitsAt, static_cast<std::uint32_t>(bits), 2);
  bmp::WriteField(info + bmp::windows::kImageSizeAt,
                  static_cast<std::uint32_t>(file_size - pixel_offset), 4);
  bmp::WriteField(info + bmp::windows::kXPixelsPerMetreAt,
                  PixelsPerMetre(resolution, &Resolution::x), 4);
  bmp::WriteField(info + bmp::windows::kYPixelsPerMetreAt,
                  PixelsPerMetre(resolution, &Resolution::y), 4);
  if (bits == 8) bmp::WriteField(info + bmp::windows::kColoursUsedAt, 256, 4);
}

}  // namespace

void BmpWriter::Start(int width, int height, PixelLayout layout, const Resolution& resolution) {
  bytes_.clear();
  height_ = 0;
  rows_done_ = 0;
  // A gray file is smaller than a 24-bit one of the same size, which is the limit.
  if (BitmapBytes(width, height) == 0) {
    throw WithCause(OutOfResources(), "the BMP output is " + BitmapBoundText(width, height));
  }
  const bool gray = layout != PixelLayout::kBgr;
  row_bytes_ = static_cast<std::size_t>(width) * BytesPerPixel(layout);
  // Rounds up to a multiple of four, as BMP rows require: 5 colour pixels take 15 bytes and a
  // stride of 16.
  stride_ = (row_bytes_ + 3) & ~std::size_t{3};
  const std::size_t pixel_offset = bmp::kWrittenHeaderSize + (gray ? kGrayTableSize : 0);
  const std::size_t file_size = pixel_offset + stride_ * static_cast<std::size_t>(height);
  try {
    bytes_.assign(file_size, '\0');
  } catch (const std::bad_alloc&) {
    throw OutOfResources();
  }
  // Set only once the storage exists, so after a failed Start rows are still refused.
  height_ = height;
  auto* h = reinterpret_cast<std::uint8_t*>(bytes_.data());
  WriteHeader(h, file_size, pixel_offset, width, height, gray ? 8 : 24, resolution);
  if (!gray) return;
  std::uint8_t* table = h + bmp::kWrittenHeaderSize;
  for (int level = 0; level < 256; ++level) {
    // Sets blue, green and red alike; the entry's fourth byte stays 0.
    std::memset(table + 4 * level, level, 3);
  }
}

void BmpWriter::WriteRow(const std::uint8_t* pixels) {
  if (rows_done_ >= height_) throw WithCause(StreamWriteError(), "a row after the BMP's last");
  // Row 0 fills the last stride; with 3 rows of stride 16, row 2 starts 48 bytes from the end,
  // right at the pixel offset.
  const std::size_t offset = bytes_.size() - stride_ * static_cast<std::size_t>(rows_done_ + 1);
  std::memcpy(bytes_.data() + offset, pixels, row_bytes_);
  ++rows_done_;
}

void BmpWriter::Finish(std::string& bytes) {
  // The empty test catches a Finish without a Start, when both counts are 0.
  if (rows_done_ < height_ || bytes_.empty()) {
    bytes_.clear();
    height_ = 0;
    throw WithCause(StreamWriteError(), "the BMP ended before its last row");
  }
  height_ = 0;
  bytes.swap(bytes_);
  bytes_.clear();
}

}  // namespace orvandel
