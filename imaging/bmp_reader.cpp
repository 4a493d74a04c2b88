#include "imaging/bmp_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string>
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
// - Uncompressed rows are read from the source only when drawn: the rows of the window, in
//   bands, so a page costs a band and a row whatever its size. A file that has shrunk since
//   its headers were read reads as one that ends where the file now does.
// - Every failure gives its cause in words: the field at fault and what the reader reads, or
//   how many bytes the file has against what its headers need.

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

// Where a picture's stored rows are: in the file, the `size` bytes from `start` on, each row
// `row_length` bytes, the bottom row first when `bottom_up`.
struct PixelData {
  int width = 0;
  int height = 0;
  bool bottom_up = true;
  int bits = 24;
  std::uint64_t row_length = 1;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  Resolution density;
};

// The pixel data of a file that ends early, in words.
std::string CutShortWarning(const PixelData& data) {
  return "the pixel data ends after " + std::to_string(data.size / data.row_length) + " of " +
         std::to_string(data.height) + " rows";
}

void ResizeBytes(std::vector<std::uint8_t>& bytes, std::size_t size) {
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    throw OutOfResources();
  }
}

// The bytes of one pixel of any depth, all zero.
constexpr std::array<std::uint8_t, 4> kZeroPixel{};

class BmpPicture final : public Picture {
 public:
  explicit BmpPicture(std::string warnings = {})
      : red_(0), green_(0), blue_(0), warnings_(std::move(warnings)) {}

  // Draws through `buffers`.
  BmpPicture(std::unique_ptr<ByteSource> source, const PixelData& data,
             const std::array<std::uint8_t, 256 * 3>& palette, const Masks& masks,
             BmpBuffers& buffers, std::string warnings)
      : source_(std::move(source)),
        data_(data),
        buffers_(&buffers),
        palette_(palette),
        red_(masks.red),
        green_(masks.green),
        blue_(masks.blue),
        warnings_(std::move(warnings)) {
    ConvertRow(kZeroPixel.data(), missing_.data(), 0, 1);
  }

  int Width() const override { return data_.width; }
  int Height() const override { return data_.height; }
  bool IsBitmap() const override { return true; }
  std::string Warnings() const override { return warnings_; }
  Resolution Density() const override { return data_.density; }

  void Draw(int row_end, RowSink& sink) override {
    DrawWindow(PictureWindow{0, row_end, 0, data_.width}, sink);
  }

  // Only the window's rows are read, a band of them at a time, and only its columns converted.
  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    const int row_begin = std::max(window.row_begin, 0);
    const int row_end = std::min(window.row_end, data_.height);
    if (row_begin >= row_end) return;
    const int col_begin = std::clamp(window.col_begin, 0, data_.width);
    const int col_end = std::clamp(window.col_end, col_begin, data_.width);
    ResizeBytes(buffers_->row, static_cast<std::size_t>(data_.width) * 3);
    const int band_rows = static_cast<int>(std::clamp<std::uint64_t>(
        kBmpBandBytes / data_.row_length, 1, std::numeric_limits<int>::max()));
    for (int top = row_begin; top < row_end; top += std::min(band_rows, row_end - top)) {
      DrawBand(top, top + std::min(band_rows, row_end - top), col_begin, col_end, sink);
    }
  }

 private:
  // Reads rows top … bottom − 1 with one read of the stored rows that hold them and hands
  // them on, top first.
  void DrawBand(int top, int bottom, int col_begin, int col_end, RowSink& sink) {
    const std::uint64_t length = data_.row_length;
    const std::uint64_t first_stored =
        static_cast<std::uint64_t>(data_.bottom_up ? data_.height - bottom : top);
    const std::uint64_t from = first_stored * length;
    std::string_view band;
    if (from < data_.size) {
      const std::uint64_t wanted = std::min<std::uint64_t>(
          static_cast<std::uint64_t>(bottom - top) * length, data_.size - from);
      band = source_->Read(data_.start + from, wanted, buffers_->band);
      // A file that has shrunk since it was opened reads as one that ends where it now does.
      if (band.size() < wanted) {
        const std::uint64_t end = source_->Size();
        data_.size = std::min(data_.size, end > data_.start ? end - data_.start : 0);
        band = band.substr(0, data_.size > from ? data_.size - from : 0);
        warnings_ = CutShortWarning(data_);
      }
    }
    for (int y = top; y < bottom; ++y) {
      const std::uint64_t stored =
          static_cast<std::uint64_t>(data_.bottom_up ? data_.height - 1 - y : y);
      const std::uint64_t at = (stored - first_stored) * length;
      const std::size_t held = at < band.size() ? std::min(length, band.size() - at) : 0;
      const auto* row = reinterpret_cast<const std::uint8_t*>(band.data()) + (held ? at : 0);
      sink.Row(y, Pixels(row, held, col_begin, col_end));
    }
  }

  // The pixels of a stored row of which the file holds `held` bytes: in place when the row is
  // whole and stored as blue, green, red; else its window columns converted into the row
  // buffer, bytes the file does not hold read as zero.
  const std::uint8_t* Pixels(const std::uint8_t* row, std::size_t held, int col_begin,
                             int col_end) {
    std::uint8_t* bgr = buffers_->row.data();
    if (held == data_.row_length) {
      if (data_.bits == 24) return row;
      ConvertRow(row, bgr, col_begin, col_end);
      return bgr;
    }
    // The bytes held are copied, zero-padded by one pixel, and converted; the buffer is never
    // longer than what the file holds of the row plus that pixel. Every pixel past them is
    // the one that zero bytes give.
    std::vector<std::uint8_t>& partial = buffers_->partial;
    ResizeBytes(partial, static_cast<std::size_t>(
                             std::min<std::uint64_t>(data_.row_length, held + kZeroPixel.size())));
    if (held > 0) std::memcpy(partial.data(), row, held);
    std::memset(partial.data() + held, 0, partial.size() - held);
    const int converted =
        static_cast<int>(std::min<std::uint64_t>(data_.width, partial.size() * 8 / data_.bits));
    ConvertRow(partial.data(), bgr, col_begin, std::min(col_end, converted));
    for (int x = std::max(col_begin, converted); x < col_end; ++x) {
      std::memcpy(bgr + 3 * static_cast<std::size_t>(x), missing_.data(), 3);
    }
    return bgr;
  }

  // Converts the pixels begin … end − 1 of a stored row.
  void ConvertRow(const std::uint8_t* row, std::uint8_t* bgr, int begin, int end) const {
    switch (data_.bits) {
      case 1:
        for (int x = begin; x < end; ++x) PutIndex(bgr, x, (row[x >> 3] >> (7 - (x & 7))) & 1);
        break;
      case 4:
        for (int x = begin; x < end; ++x)
          PutIndex(bgr, x, (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
        break;
      case 8:
        for (int x = begin; x < end; ++x) PutIndex(bgr, x, row[x]);
        break;
      case 16:
        for (int x = begin; x < end; ++x) PutMasked(bgr, x, row[2 * x] | row[2 * x + 1] << 8);
        break;
      case 24:
        std::memcpy(bgr + 3 * static_cast<std::size_t>(begin),
                    row + 3 * static_cast<std::size_t>(begin),
                    3 * static_cast<std::size_t>(end - begin));
        break;
      case 32:
        for (int x = begin; x < end; ++x) PutMasked(bgr, x, Le32(row + 4 * x));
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

  std::unique_ptr<ByteSource> source_;
  PixelData data_;
  BmpBuffers* buffers_ = nullptr;
  // Blue, green, red per entry; entries the file's table does not give stay black.
  std::array<std::uint8_t, 256 * 3> palette_{};
  Channel red_;
  Channel green_;
  Channel blue_;
  // The pixel of bytes the file does not hold.
  std::array<std::uint8_t, 3> missing_{};
  std::string warnings_;
};

// `info` holds the info header from its start.
void ReadOs2Header(std::string_view info, BmpHeader& header) {
  header.width = Le16(info, bmp::os2::kWidthAt);
  header.height = Le16(info, bmp::os2::kHeightAt);
  header.planes = Le16(info, bmp::os2::kPlanesAt);
  header.bits = Le16(info, bmp::os2::kBitsAt);
}

void ReadWindowsHeader(std::string_view info, BmpHeader& header) {
  header.width = static_cast<std::int32_t>(Le32(info, bmp::windows::kWidthAt));
  header.height = static_cast<std::int32_t>(Le32(info, bmp::windows::kHeightAt));
  header.planes = Le16(info, bmp::windows::kPlanesAt);
  header.bits = Le16(info, bmp::windows::kBitsAt);
  header.compression = Le32(info, bmp::windows::kCompressionAt);
  header.image_size = Le32(info, bmp::windows::kImageSizeAt);
  header.colours_used = Le32(info, bmp::windows::kColoursUsedAt);
  header.x_per_metre = Le32(info, bmp::windows::kXPixelsPerMetreAt);
  header.y_per_metre = Le32(info, bmp::windows::kYPixelsPerMetreAt);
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

// The compressions that pixels of `bits` bits are read in, in words.
const char* ReadCompressions(std::uint32_t bits) {
  switch (bits) {
    case 4:
      return "uncompressed or as RLE4";
    case 8:
      return "uncompressed or as RLE8";
    case 16:
    case 32:
      return "uncompressed or as bit fields";
    default:
      return "uncompressed";
  }
}

// Compression `code` with its name: an OS/2 2.x header (64 bytes) gives codes 3 and 4 other
// meanings than the Windows forms do.
std::string CompressionText(std::uint32_t code, std::uint32_t info_size) {
  constexpr const char* kWindowsNames[] = {
      "none", "RLE8", "RLE4", "bit fields", "JPEG", "PNG", "alpha bit fields"};
  const char* name = code < std::size(kWindowsNames) ? kWindowsNames[code] : nullptr;
  if (info_size == bmp::kOs2V2InfoSize && code == 3) name = "Huffman 1D";
  if (info_size == bmp::kOs2V2InfoSize && code == 4) name = "RLE24";
  const std::string number = "compression " + std::to_string(code);
  return name == nullptr ? number : number + " (" + name + ")";
}

// Why a file of `held` bytes cannot be read: `what` ("its info header") ends after `end`.
std::string CutShortText(std::uint64_t held, std::string_view what, std::uint64_t end) {
  return "the file ends after " + std::to_string(held) + " bytes, before the end of " +
         std::string(what) + " at byte " + std::to_string(end);
}

// The `size` bytes of the headers at `at`, which the file must hold; `what` names them
// ("its info header").
std::string_view HeaderBytes(ByteSource& source, std::uint64_t at, std::size_t size,
                             std::string& scratch, std::string_view what) {
  const auto cut_short = [&](std::uint64_t held) {
    return WithCause(StreamReadError(), CutShortText(held, what, at + size));
  };
  if (source.Size() < at + size) throw cut_short(source.Size());
  const std::string_view bytes = source.Read(at, size, scratch);
  // A file that has shrunk since it was opened is cut short like one that was always shorter.
  if (bytes.size() < size) throw cut_short(at + bytes.size());
  return bytes;
}

// Hex bytes as libjpeg shows a file's first two ("0x72 0x6f").
std::string FirstBytes(std::string_view bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x 0x%02x", static_cast<unsigned char>(bytes[0]),
                static_cast<unsigned char>(bytes[1]));
  return text;
}

// Parses the file header and the info header of a file that is not empty. A file that is no
// BMP file, or whose info header is of no size the reader knows, fails with "Bitmap image is
// not valid"; one too short for its headers with "Stream read error".
BmpHeader ParseHeaders(ByteSource& source, std::string& scratch) {
  BmpHeader header;
  const std::string_view file_header =
      HeaderBytes(source, 0, kFileHeaderSize, scratch, "its file header");
  if (file_header[0] != 'B' || file_header[1] != 'M') {
    throw WithCause(InvalidBitmap(), "not a BMP file: starts with " + FirstBytes(file_header));
  }
  header.pixel_offset = Le32(file_header, bmp::kPixelOffsetAt);
  header.info_size = Le32(HeaderBytes(source, kInfoHeaderAt, 4, scratch, "its info header"), 0);
  if (header.info_size != kOs2InfoSize && header.info_size < kWindowsInfoSize) {
    throw WithCause(InvalidBitmap(), "an info header of " + std::to_string(header.info_size) +
                                         " bytes; a BMP's is 12 (OS/2) or 40 or more (Windows)");
  }
  const std::string info_header =
      "its info header of " + std::to_string(header.info_size) + " bytes";
  if (source.Size() < kInfoHeaderAt + header.info_size) {
    throw WithCause(StreamReadError(),
                    CutShortText(source.Size(), info_header, kInfoHeaderAt + header.info_size));
  }
  if (header.info_size == kOs2InfoSize) {
    ReadOs2Header(HeaderBytes(source, kInfoHeaderAt, kOs2InfoSize, scratch, info_header), header);
  } else {
    ReadWindowsHeader(HeaderBytes(source, kInfoHeaderAt, kWindowsInfoSize, scratch, info_header),
                      header);
  }
  return header;
}

// Lays out a checked file: its masks and palette, where its pixel data lie and how they are
// drawn.
std::unique_ptr<Picture> LayOut(std::unique_ptr<ByteSource> source, const BmpHeader& info,
                                BmpBuffers& buffers) {
  std::string& scratch = buffers.band;
  const std::uint64_t file_size = source->Size();
  const std::uint32_t pixel_offset = info.pixel_offset;
  const std::uint32_t header_size = info.info_size;
  const bool os2 = header_size == kOs2InfoSize;
  const std::uint32_t bits = info.bits;
  const bool bottom_up = info.height >= 0;
  const std::int64_t width = info.width;
  const std::int64_t height = bottom_up ? info.height : -info.height;

  std::uint64_t headers_end = kInfoHeaderAt + header_size;
  Masks masks = bits == 16 ? Masks{0x7C00, 0x03E0, 0x001F} : Masks{0xFF0000, 0x00FF00, 0x0000FF};
  if (info.compression == kBitFields) {
    const std::uint64_t at =
        header_size >= kHeaderWithMasksSize ? kInfoHeaderAt + kWindowsInfoSize : headers_end;
    const std::string_view fields =
        HeaderBytes(*source, at, kMasksSize, scratch, "its bit-field masks");
    masks = {Le32(fields, 0), Le32(fields, 4), Le32(fields, 8)};
    headers_end = std::max(headers_end, at + kMasksSize);
  }

  std::array<std::uint8_t, 256 * 3> palette{};
  std::uint64_t table_end = headers_end;
  if (bits <= 8) {
    const std::uint64_t entries =
        info.colours_used != 0 ? info.colours_used : std::uint64_t{1} << bits;
    const std::uint64_t entry_size = os2 ? 3 : 4;
    table_end = headers_end + entries * entry_size;
    const std::string table_text = "its colour table of " + std::to_string(entries) + " entries";
    if (file_size < table_end) {
      throw WithCause(StreamReadError(), CutShortText(file_size, table_text, table_end));
    }
    const std::uint64_t read = std::min<std::uint64_t>(entries, 256);
    const std::string_view table =
        HeaderBytes(*source, headers_end, read * entry_size, scratch, table_text);
    for (std::uint64_t i = 0; i < read; ++i) {
      std::memcpy(palette.data() + 3 * i, table.data() + i * entry_size, 3);
    }
  }

  if (width == 0 || height == 0) return std::make_unique<BmpPicture>();
  // A decoded image is bounded like the bitmaps it is drawn into.
  if (BitmapBytes(width, height) == 0) {
    throw WithCause(OutOfResources(), "the image is " + BitmapBoundText(width, height));
  }

  if (pixel_offset != 0 && pixel_offset < headers_end) {
    throw WithCause(InvalidBitmap(),
                    "the pixel data begin at byte " + std::to_string(pixel_offset) +
                        ", inside the headers, which end at byte " + std::to_string(headers_end));
  }
  const std::uint64_t data_start =
      std::min(pixel_offset != 0 ? pixel_offset : table_end, file_size);
  const std::uint64_t row_length = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const bool rle = info.compression == kRle8 || info.compression == kRle4;
  // Run-length data has no size of its own: without the header's size it runs to the end.
  const std::uint64_t stated_size = info.image_size != 0 ? info.image_size
                                    : rle                ? file_size
                                          : row_length * static_cast<std::uint64_t>(height);
  const std::uint64_t data_size = std::min(stated_size, file_size - data_start);

  PixelData data{.width = static_cast<int>(width),
                 .height = static_cast<int>(height),
                 .bottom_up = bottom_up,
                 .bits = static_cast<int>(bits),
                 .row_length = row_length,
                 .start = data_start,
                 .size = data_size,
                 .density = {Resolution::Unit::kMetre, info.x_per_metre, info.y_per_metre}};
  if (rle) {
    // Read whole and expanded at once, then drawn as an uncompressed 8-bit image, one byte per
    // pixel; its own buffer, so that a thread's band buffer never grows to a whole file.
    std::string whole;
    std::string indices =
        ExpandRle(source->Read(data_start, data_size, whole), data.width, data.height, data.bits);
    data.bits = 8;
    data.row_length = static_cast<std::uint64_t>(data.width);
    data.start = 0;
    data.size = indices.size();
    return std::make_unique<BmpPicture>(std::make_unique<MemoryBytes>(std::move(indices)), data,
                                        palette, masks, buffers, std::string());
  }
  std::string warnings;
  if (data_size < row_length * static_cast<std::uint64_t>(height)) {
    warnings = CutShortWarning(data);
  }
  return std::make_unique<BmpPicture>(std::move(source), data, palette, masks, buffers,
                                      std::move(warnings));
}

}  // namespace

std::string CheckBmpHeader(const BmpHeader& header) {
  const std::uint32_t bits = header.bits;
  const std::uint32_t compression = header.compression;
  if (header.planes != 1) {
    return std::to_string(header.planes) + " colour planes, where a BMP has 1";
  }
  // JPEG and PNG data state no depth of their own, so their compression is the fault.
  if (compression > kBitFields) {
    return CompressionText(compression, header.info_size) +
           "; pixels are read only uncompressed, as RLE4, as RLE8 or as bit fields";
  }
  if (!ValidFormat(bits, kRgb)) {
    return std::to_string(bits) + " bits per pixel; only 1, 4, 8, 16, 24 and 32 are read";
  }
  if (!ValidFormat(bits, compression)) {
    return CompressionText(compression, header.info_size) + " at " + std::to_string(bits) +
           (bits == 1 ? " bit" : " bits") + " per pixel; " + std::to_string(bits) +
           "-bit pixels are read only " + ReadCompressions(bits);
  }
  if (header.width < 0) return "a negative width of " + std::to_string(header.width) + " pixels";
  const std::int64_t rows = header.height >= 0 ? header.height : -header.height;
  if (rows > std::numeric_limits<std::int32_t>::max()) {
    return std::to_string(rows) + " rows; a BMP may have at most " +
           std::to_string(std::numeric_limits<std::int32_t>::max());
  }
  return "";
}

std::unique_ptr<Picture> ReadBmp(std::unique_ptr<ByteSource> source, BmpBuffers& buffers) {
  if (source->Size() == 0) return std::make_unique<BmpPicture>("the file is empty");
  const BmpHeader header = ParseHeaders(*source, buffers.band);
  if (std::string fault = CheckBmpHeader(header); !fault.empty()) {
    throw WithCause(InvalidBitmap(), std::move(fault));
  }
  return LayOut(std::move(source), header, buffers);
}

}  // namespace orvandel
