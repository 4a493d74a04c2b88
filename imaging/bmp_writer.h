#pragma once

#include <cstddef>
#include <string>

#include "imaging/row_writer.h"

namespace orvandel {

/// Writes a BMP file as its rows come: 24 bits per pixel for blue, green, red rows, 8 bits with
/// a 256-level gray colour table for gray rows; uncompressed, bottom-up, the Windows info
/// header, and the resolution in pixels per metre when it is known. The whole file is held
/// from Start, since a BMP stores its bottom row first; its storage is kept from one picture to
/// the next. Fails with "Out of system resources"
/// when the picture is larger than a bitmap may be, and with "Stream write error" when Finish
/// comes before the last row or a row comes after it.
class BmpWriter final : public RowWriter {
 public:
  void Start(int width, int height, PixelLayout layout, const Resolution& resolution = {}) override;
  void WriteRow(const std::uint8_t* pixels) override;
  using RowWriter::Finish;
  void Finish(std::string& bytes) override;

 private:
  std::string bytes_;
  std::size_t row_bytes_ = 0;
  std::size_t stride_ = 0;
  int height_ = 0;
  int rows_done_ = 0;
};

}  // namespace orvandel
