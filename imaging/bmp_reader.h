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

/// Reads a BMP file's bytes. A file of zero bytes is an empty 0 × 0 picture.
std::unique_ptr<Picture> ReadBmp(std::string bytes);
/// Reads a BMP file's headers (and its pixel data if run-length coded) from `source`; the
/// rows of an uncompressed file are read when drawn, only those drawn, in bands. Fails as the
/// reader of bytes does.
std::unique_ptr<Picture> ReadBmp(std::unique_ptr<ByteSource> source);
/// The same, drawing through `buffers`, which must outlive the picture.
std::unique_ptr<Picture> ReadBmp(std::unique_ptr<ByteSource> source, BmpBuffers& buffers);

}  // namespace orvandel
