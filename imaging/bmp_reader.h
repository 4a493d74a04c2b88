#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/byte_source.h"
#include "imaging/picture.h"

namespace orvandel {

/// The buffers a BMP picture draws through: a band of the file's rows and one or two decoded
/// rows. A thread that keeps them from one picture to the next allocates them once; they hold
/// what the largest picture drawn needed, at most a band (BmpBandBytes) and a few rows.
struct BmpBuffers {
  std::string band;
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> partial;
};

/// Pixel rows are read from a source that is not in memory in bands of about this many bytes
/// (at least one row).
inline constexpr std::size_t kBmpBandBytes = std::size_t{1} << 20;

/// The header fields of a BMP file as read, before anything is checked. The OS/2 form (an info
/// header of 12 bytes) has no compression, image size, colours used or resolution and gives
/// them as 0.
struct BmpHeader {
  /// Where the pixel data begin; 0: right after the headers and the colour table.
  std::uint32_t pixel_offset = 0;
  std::uint32_t info_size = 0;
  std::int64_t width = 0;
  /// Negative for rows stored top first.
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  std::uint32_t image_size = 0;
  std::uint32_t colours_used = 0;
  /// Pixels per metre; 0 when not stated.
  std::uint32_t x_per_metre = 0;
  std::uint32_t y_per_metre = 0;
};

/// What keeps a BMP file's header fields from describing a picture the reader reads, in words
/// ("2 colour planes, where a BMP has 1"); "" when they describe one: one plane; 1, 4, 8, 16,
/// 24 or 32 bits per pixel with a compression that depth allows (none; run-length coding at 4
/// and 8 bits; bit fields at 16 and 32); a width of 0 or more; at most 2^31 − 1 rows either way
/// up. ReadBmp fails with "Bitmap image is not valid" and this as its cause otherwise.
std::string CheckBmpHeader(const BmpHeader& header);

/// Reads a BMP file's headers (and its pixel data if run-length coded) from `source`; the
/// rows of an uncompressed file are read when drawn, only those drawn, in bands, through
/// `buffers`, which must outlive the picture. A file of zero bytes is an empty 0 × 0 picture.
/// Every failure says its cause: the field at fault, or which part of the file ends early.
/// Reached through ReadPicture.
std::unique_ptr<Picture> ReadBmp(std::unique_ptr<ByteSource> source, BmpBuffers& buffers);

}  // namespace orvandel
