#include "imaging/bmp_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_format.h"

// What this reader accepts and how it treats damaged files:
// - Info header: the 12-byte OS/2 form or a Windows form of 40 bytes or more (V2 to V5 and
//   OS/2 2.x headers give their first 40 bytes and, from 52 bytes on, the bit-field masks); any
//   other size is not a valid bitmap.
// - 1, 4 and 8 bits per pixel with a colour table (uncompressed, or RLE8 for 8 bits and RLE4
//   for 4 bits); 16 and 32 bits uncompressed (5-5-5 and 8-8-8) or with bit-field masks; 24 bits.
//   Other bit counts and compressions (JPEG, PNG, Huffman, RLE24, alpha bit-fields) are not
//   valid bitmaps.
// - A file that ends inside its file header, info header, masks or colour table fails with
//   "Stream read error". Pixel data that the file does not hold reads as zero bytes: index 0 for
//   palette images, black for the others. Pixels that run-length data skips (delta, end of
//   line, end of bitmap, data cut short) are index 0 likewise; runs past the row end are
//   clipped. An index beyond the colour table is black.
// - A nonzero pixel-data offset that points into the headers is not a valid bitmap; one past
//   the end of the file leaves every pixel missing.
// - Run-length data without a size in the header runs to the end of the file.
// - A width or height of 0 gives an empty picture; a negative width is not a valid bitmap.
// - An image whose 24-bit bitmap would not fit the bound of BitmapBytes fails with
//   "Out of system resources" before anything is allocated.

namespace orvandel {
namespace {

using bmp::kFileHeaderSize;
using bmp::kInfoHeaderAt;
using bmp::kOs2InfoSize;
using bmp::kWindowsInfoSize;

// Headers of this size or more hold the red, green and blue masks themselves.
constexpr std::uint32_t kHeaderWithMasksSize = 52;
constexpr std::uint64_t kMasksSize = 12;

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

std::uint32_t Le16(std::string_view bytes, std::uint64_t at) {
  return bmp::ReadField(bytes, at, 2);
}

std::uint32_t Le32(std::string_view bytes, std::uint64_t at) {
  return bmp::ReadField(bytes, at, 4);
}

std::uint32_t Le32(const std::uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Turns one colour mask of a 16- or 32-bit pixel into an 8-bit level: the masked bits, cut to
// their top 16, index a table of levels scaled to 0..255 with rounding.
class Channel {
 public:
  explicit Channel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) {
      levels_.assign(1, 0);
      return;
    }
    shift_ = std::countr_zero(mask);
    const int span = std::bit_width(mask >> shift_);
    if (span > 16) shift_ += span - 16;
    const std::uint32_t max = (std::uint32_t{1} << std::min(span, 16)) - 1;
    levels_.resize(max + 1);
    for (std::uint32_t v = 0; v <= max; ++v) {
      levels_[v] = static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max / 2) / max);
    }
  }

  std::uint8_t Level(std::uint32_t pixel) const { return levels_[(pixel & mask_) >> shift_]; }

 private:
  std::uint32_t mask_;
  int shift_ = 0;
  std::vector<std::uint8_t> levels_;
};

struct Masks {
  std::uint32_t red, green, blue;
};

std::vector<std::uint8_t> AllocateBytes(std::size_t size) {
  try {
    return std::vector<std::uint8_t>(size);
  } catch (const std::bad_alloc&) {
    throw OutOfResources();
  }
}

// Expands RLE8 or RLE4 data into one palette index per pixel, rows in stored order.
std::string ExpandRle(std::string_view data, int width, int height, int bits) {
  std::string indices;
  try {
    indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), '\0');
  } catch (const std::bad_alloc&) {
    throw OutOfResources();
  }
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(data[at]); };
  int x = 0;
  int y = 0;
  auto put = [&](std::uint8_t index) {
    if (x < width) indices[static_cast<std::size_t>(y) * width + x++] = static_cast<char>(index);
  };
  std::size_t pos = 0;
  // Every step consumes at least two bytes, so the loop ends with the data.
  while (y < height && pos + 2 <= data.size()) {
    const std::uint8_t count = byte(pos);
    const std::uint8_t value = byte(pos + 1);
    pos += 2;
    if (count > 0) {
      for (int i = 0; i < count && x < width; ++i) {
        put(bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F));
      }
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (pos + 2 > data.size()) break;
      x = std::min(x + byte(pos), width);
      y += byte(pos + 1);
      pos += 2;
    } else {
      const std::size_t bytes = bits == 8 ? value : (value + 1) / 2;
      for (int i = 0; i < value && x < width; ++i) {
        const std::size_t at = pos + (bits == 8 ? i : i / 2);
        if (at >= data.size()) break;
        put(bits == 8 ? byte(at) : (i % 2 == 0 ? byte(at) >> 4 : byte(at) & 0x0F));
      }
      pos += (bytes + 1) & ~std::size_t{1};
    }
  }
  return indices;
}

class BmpPicture final : public Picture {
 public:
  explicit BmpPicture(std::string warnings = {})
      : red_(0), green_(0), blue_(0), warnings_(std::move(warnings)) {}

  // `pixels` holds the stored rows from `offset` on; bytes past `size` are missing.
  BmpPicture(int width, int height, bool bottom_up, int bits, std::uint64_t row_length,
             std::string pixels, std::size_t offset, std::size_t size,
             const std::array<std::uint8_t, 256 * 3>& palette, const Masks& masks,
             std::string warnings)
      : width_(width),
        height_(height),
        bottom_up_(bottom_up),
        bits_(bits),
        row_length_(row_length),
        store_(std::move(pixels)),
        offset_(offset),
        size_(size),
        palette_(palette),
        red_(masks.red),
        green_(masks.green),
        blue_(masks.blue),
        warnings_(std::move(warnings)) {}

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  bool IsBitmap() const override { return true; }
  std::string Warnings() const override { return warnings_; }

  void Draw(int row_end, RowSink& sink) override {
    const int rows = std::min(row_end, height_);
    if (rows <= 0) return;
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * 3;
    std::vector<std::uint8_t> bgr = AllocateBytes(row_bytes);
    // Bytes the file does not hold read as zero, so every pixel past its data is the same one.
    const std::array<std::uint8_t, 4> zeros{};
    std::array<std::uint8_t, 3> missing{};
    ConvertRow(zeros.data(), missing.data(), 1);
    // The one stored row that the file holds in part is copied here, zero-padded past its data;
    // the buffer is never longer than the file's bytes of that row plus one pixel.
    std::vector<std::uint8_t> partial;
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(store_.data()) + offset_;
    for (int y = 0; y < rows; ++y) {
      const std::uint64_t start =
          static_cast<std::uint64_t>(bottom_up_ ? height_ - 1 - y : y) * row_length_;
      int converted = width_;
      if (start + row_length_ <= size_) {
        ConvertRow(pixels + start, bgr.data(), width_);
      } else if (start < size_) {
        const std::size_t held = size_ - start;
        partial.assign(std::min<std::uint64_t>(row_length_, held + zeros.size()), 0);
        std::memcpy(partial.data(), pixels + start, held);
        converted = static_cast<int>(std::min<std::uint64_t>(width_, partial.size() * 8 / bits_));
        ConvertRow(partial.data(), bgr.data(), converted);
      } else {
        converted = 0;
      }
      for (std::size_t at = 3 * static_cast<std::size_t>(converted); at < row_bytes; at += 3) {
        std::memcpy(bgr.data() + at, missing.data(), 3);
      }
      sink.Row(y, bgr.data());
    }
  }

 private:
  // Converts the first `count` pixels of a stored row.
  void ConvertRow(const std::uint8_t* row, std::uint8_t* bgr, int count) const {
    switch (bits_) {
      case 1:
        for (int x = 0; x < count; ++x) PutIndex(bgr, x, (row[x >> 3] >> (7 - (x & 7))) & 1);
        break;
      case 4:
        for (int x = 0; x < count; ++x)
          PutIndex(bgr, x, (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
        break;
      case 8:
        for (int x = 0; x < count; ++x) PutIndex(bgr, x, row[x]);
        break;
      case 16:
        for (int x = 0; x < count; ++x) PutMasked(bgr, x, row[2 * x] | row[2 * x + 1] << 8);
        break;
      case 24:
        std::memcpy(bgr, row, static_cast<std::size_t>(count) * 3);
        break;
      case 32:
        for (int x = 0; x < count; ++x) PutMasked(bgr, x, Le32(row + 4 * x));
        break;
    }
  }

  void PutIndex(std::uint8_t* bgr, int x, unsigned index) const {
    std::memcpy(bgr + 3 * x, palette_.data() + 3 * index, 3);
  }

  void PutMasked(std::uint8_t* bgr, int x, std::uint32_t pixel) const {
    bgr[3 * x] = blue_.Level(pixel);
    bgr[3 * x + 1] = green_.Level(pixel);
    bgr[3 * x + 2] = red_.Level(pixel);
  }

  int width_ = 0;
  int height_ = 0;
  bool bottom_up_ = true;
  int bits_ = 24;
  std::uint64_t row_length_ = 1;
  std::string store_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
  // Blue, green, red per entry; entries the file's table does not give stay black.
  std::array<std::uint8_t, 256 * 3> palette_{};
  Channel red_;
  Channel green_;
  Channel blue_;
  std::string warnings_;
};

// The fields of the info header that the reader uses; the OS/2 form has no compression, image
// size or colours used and gives them as 0.
struct InfoHeader {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t image_size = 0;
  std::uint32_t colours_used = 0;
};

InfoHeader ReadOs2Header(std::string_view file) {
  InfoHeader info;
  info.width = Le16(file, kInfoHeaderAt + bmp::os2::kWidthAt);
  info.height = Le16(file, kInfoHeaderAt + bmp::os2::kHeightAt);
  info.planes = Le16(file, kInfoHeaderAt + bmp::os2::kPlanesAt);
  info.bits = Le16(file, kInfoHeaderAt + bmp::os2::kBitsAt);
  return info;
}

InfoHeader ReadWindowsHeader(std::string_view file) {
  InfoHeader info;
  info.width = static_cast<std::int32_t>(Le32(file, kInfoHeaderAt + bmp::windows::kWidthAt));
  info.height = static_cast<std::int32_t>(Le32(file, kInfoHeaderAt + bmp::windows::kHeightAt));
  info.planes = Le16(file, kInfoHeaderAt + bmp::windows::kPlanesAt);
  info.bits = Le16(file, kInfoHeaderAt + bmp::windows::kBitsAt);
  info.compression = Le32(file, kInfoHeaderAt + bmp::windows::kCompressionAt);
  info.image_size = Le32(file, kInfoHeaderAt + bmp::windows::kImageSizeAt);
  info.colours_used = Le32(file, kInfoHeaderAt + bmp::windows::kColoursUsedAt);
  return info;
}

bool ValidFormat(std::uint32_t bits, std::uint32_t compression) {
  switch (bits) {
    case 1:
      return compression == kRgb;
    case 4:
      return compression == kRgb || compression == kRle4;
    case 8:
      return compression == kRgb || compression == kRle8;
    case 16:
    case 32:
      return compression == kRgb || compression == kBitFields;
    case 24:
      return compression == kRgb;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<Picture> ReadBmp(std::string bytes) {
  const std::string_view file = bytes;
  const std::uint64_t file_size = file.size();
  if (file_size == 0) return std::make_unique<BmpPicture>("the file is empty");
  if (file_size < kFileHeaderSize) throw StreamReadError();
  if (file[0] != 'B' || file[1] != 'M') throw InvalidBitmap();
  const std::uint32_t pixel_offset = Le32(file, bmp::kPixelOffsetAt);

  if (file_size < kInfoHeaderAt + 4) throw StreamReadError();
  const std::uint32_t header_size = Le32(file, kInfoHeaderAt);
  if (header_size != kOs2InfoSize && header_size < kWindowsInfoSize) throw InvalidBitmap();
  if (file_size < kInfoHeaderAt + header_size) throw StreamReadError();
  const bool os2 = header_size == kOs2InfoSize;
  const InfoHeader info = os2 ? ReadOs2Header(file) : ReadWindowsHeader(file);
  const std::uint32_t bits = info.bits;
  if (info.planes != 1) throw InvalidBitmap();
  if (!ValidFormat(bits, info.compression)) throw InvalidBitmap();
  if (info.width < 0) throw InvalidBitmap();
  const bool bottom_up = info.height >= 0;
  const std::int64_t width = info.width;
  const std::int64_t height = bottom_up ? info.height : -info.height;
  if (height > std::numeric_limits<std::int32_t>::max()) throw InvalidBitmap();

  std::uint64_t headers_end = kInfoHeaderAt + header_size;
  Masks masks = bits == 16 ? Masks{0x7C00, 0x03E0, 0x001F} : Masks{0xFF0000, 0x00FF00, 0x0000FF};
  if (info.compression == kBitFields) {
    const std::uint64_t at =
        header_size >= kHeaderWithMasksSize ? kInfoHeaderAt + kWindowsInfoSize : headers_end;
    if (file_size < at + kMasksSize) throw StreamReadError();
    masks = {Le32(file, at), Le32(file, at + 4), Le32(file, at + 8)};
    headers_end = std::max(headers_end, at + kMasksSize);
  }

  std::array<std::uint8_t, 256 * 3> palette{};
  std::uint64_t table_end = headers_end;
  if (bits <= 8) {
    const std::uint64_t entries =
        info.colours_used != 0 ? info.colours_used : std::uint64_t{1} << bits;
    const std::uint64_t entry_size = os2 ? 3 : 4;
    table_end = headers_end + entries * entry_size;
    if (file_size < table_end) throw StreamReadError();
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(entries, 256); ++i) {
      std::memcpy(palette.data() + 3 * i, file.data() + headers_end + i * entry_size, 3);
    }
  }

  if (width == 0 || height == 0) return std::make_unique<BmpPicture>();
  // A decoded image is bounded like the bitmaps it is drawn into.
  if (BitmapBytes(width, height) == 0) throw OutOfResources();

  if (pixel_offset != 0 && pixel_offset < headers_end) throw InvalidBitmap();
  const std::uint64_t data_start =
      std::min(pixel_offset != 0 ? pixel_offset : table_end, file_size);
  const std::uint64_t row_length = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const bool rle = info.compression == kRle8 || info.compression == kRle4;
  // Run-length data has no size of its own: without the header's size it runs to the end.
  const std::uint64_t stated_size = info.image_size != 0 ? info.image_size
                                    : rle                ? file_size
                                          : row_length * static_cast<std::uint64_t>(height);
  const std::uint64_t data_size = std::min(stated_size, file_size - data_start);

  const int columns = static_cast<int>(width);
  const int rows = static_cast<int>(height);
  if (rle) {
    // The expanded image is drawn as an uncompressed 8-bit one, one byte per pixel.
    std::string indices =
        ExpandRle(file.substr(data_start, data_size), columns, rows, static_cast<int>(bits));
    const std::size_t size = indices.size();
    return std::make_unique<BmpPicture>(columns, rows, bottom_up, 8,
                                        static_cast<std::uint64_t>(columns), std::move(indices), 0,
                                        size, palette, masks, std::string());
  }
  const std::uint64_t needed = row_length * static_cast<std::uint64_t>(rows);
  std::string warnings;
  if (data_size < needed) {
    warnings = "the pixel data ends after " + std::to_string(data_size / row_length) + " of " +
               std::to_string(rows) + " rows";
  }
  return std::make_unique<BmpPicture>(columns, rows, bottom_up, static_cast<int>(bits), row_length,
                                      std::move(bytes), data_start, data_size, palette, masks,
                                      std::move(warnings));
}

}  // namespace orvandel
