#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/row_writer.h"

namespace orvandel {

/// Encodes a picture handed over row by row, top row first, into memory as a PNG file: 8 bits
/// per sample, gray or RGB, not interlaced, with a pHYs chunk in pixels per metre when the
/// resolution is known. Compression is set for speed (zlib level kPngZlibLevel, Huffman coding
/// only, one fixed row filter): cut fields are written far more often than they are read. It
/// holds zlib's state and the bytes encoded so far. One object encodes one picture at a time
/// and may be used again after Finish or a failure. Fails with "Stream write error", libpng's
/// text as its cause, and with "Out of system resources".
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

/// zlib's compression level of every PNG written (1: fastest), with zlib's Huffman-only
/// strategy: on scans, whose noise leaves little for string matching, it gives files about a
/// fifth larger than level 1's in a fraction of the time.
inline constexpr int kPngZlibLevel = 1;

/// Encodes a bitmap as an RGB PNG file, its rows top first. An empty bitmap gives no bytes.
std::string EncodePng(const Bitmap& bitmap, const Resolution& resolution = {});

}  // namespace orvandel
