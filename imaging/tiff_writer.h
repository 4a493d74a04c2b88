#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/row_writer.h"

namespace orvandel {

/// Encodes a picture handed over row by row, top row first, into memory as a TIFF file: 8 bits
/// per sample, RGB or gray (min-is-black), one plane, strips of about 256 KiB, Deflate
/// compression at level kTiffDeflateLevel with horizontal differencing (lossless, and quick rather
/// than small); a bilevel picture (PixelLayout::kBilevel) as 1 bit per pixel, min-is-white,
/// CCITT Group 4 as fax and document software expects; and X/YResolution with their unit when the resolution is known: inch or
/// centimetre as the source states it, a bitmap's pixels per metre as pixels per centimetre.
/// Fails with "Stream write error", libtiff's text as its cause, and with "Out of system
/// resources".
class TiffWriter final : public RowWriter {
 public:
  TiffWriter();
  TiffWriter(TiffWriter&&) noexcept;
  TiffWriter& operator=(TiffWriter&&) noexcept;
  ~TiffWriter() override;

  void Start(int width, int height, PixelLayout layout, const Resolution& resolution = {}) override;
  void WriteRow(const std::uint8_t* pixels) override;
  using RowWriter::Finish;
  void Finish(std::string& bytes) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The Deflate level of every TIFF written (1: fastest); libtiff compresses each strip with
/// libdeflate.
inline constexpr int kTiffDeflateLevel = 1;

}  // namespace orvandel
