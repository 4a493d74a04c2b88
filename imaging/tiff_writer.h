#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/row_writer.h"

namespace orvandel {

/// Encodes a picture handed over row by row, top row first, into memory as a TIFF file: 8 bits
/// per sample, RGB or gray (min-is-black), one plane, Deflate compression at zlib level
/// kTiffZlibLevel with horizontal differencing (lossless, and quick rather than small), and
/// X/YResolution with their unit when the resolution is known: inch or centimetre as the
/// source states it, a bitmap's pixels per metre as pixels per centimetre. Fails with "Stream
/// write error", libtiff's text as its cause, and with "Out of system resources".
class TiffWriter final : public RowWriter {
 public:
  TiffWriter();
  TiffWriter(TiffWriter&&) noexcept;
  TiffWriter& operator=(TiffWriter&&) noexcept;
  ~TiffWriter() override;

  void Start(int width, int height, PixelLayout layout, const Resolution& resolution = {}) override;
  void WriteRow(const std::uint8_t* pixels) override;
  /// Ends the picture after its last row and returns the TIFF file's bytes.
  std::string Finish() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// zlib's compression level of every TIFF written (1: fastest).
inline constexpr int kTiffZlibLevel = 1;

}  // namespace orvandel
