#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/row_writer.h"

namespace orvandel {

/// Encodes a picture handed over row by row, top row first, into memory as a PNG file: 8 bits
/// per sample, gray or RGB, not interlaced, with a pHYs chunk in pixels per metre when the
/// resolution is known. The pixels are stored, not compressed (zlib level kPngZlibLevel, no row
/// filter): cut fields are written far more often than they are kept. It holds zlib's state
/// and the bytes encoded so far. One object encodes one picture at a time
/// and may be used again after Finish or a failure. Fails with "Stream write error", libpng's
/// text as its cause (a picture wider or taller than kPngLargestSide: saying so), and with
/// "Out of system resources".
class PngWriter final : public RowWriter {
 public:
  PngWriter();
  PngWriter(PngWriter&&) noexcept;
  PngWriter& operator=(PngWriter&&) noexcept;
  ~PngWriter();

  void Start(int width, int height, PixelLayout layout, const Resolution& resolution = {}) override;
  void WriteRow(const std::uint8_t* pixels) override;
  using RowWriter::Finish;
  void Finish(std::string& bytes) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// zlib's compression level of every PNG written: 0, stored. On scans, whose noise leaves zlib
/// little to find, even its fastest coding (level 1 with Huffman coding only) takes about twice
/// as long as cutting the same regions to JPEG, for files only 40% smaller than stored ones.
inline constexpr int kPngZlibLevel = 0;

/// The widest and tallest PNG written: libpng's own limit, which PNG readers share.
inline constexpr int kPngLargestSide = 1'000'000;

/// Encodes a bitmap as an RGB PNG file, its rows top first. An empty bitmap gives no bytes.
std::string EncodePng(const Bitmap& bitmap, const Resolution& resolution = {});

}  // namespace orvandel
