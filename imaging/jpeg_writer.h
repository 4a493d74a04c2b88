#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/row_writer.h"

namespace orvandel {

/// The quality of JPEG outputs unless another is asked for.
inline constexpr int kJpegQuality = 90;

/// Encodes a picture handed over row by row, top row first, into memory as a baseline JFIF
/// file of quality 90 or the one given (libjpeg's defaults otherwise); the one JPEG encoder.
/// Gray rows give a one-component (grayscale) file. A known resolution is written as the JFIF
/// density: in its own unit when that is dots per inch or per centimetre and fits JFIF's 16
/// bits, else in dots per inch. It holds only libjpeg's
/// state for one band of rows (a few dozen bytes per column) and the bytes encoded so far, so a
/// tall picture costs no more than a short one. One object encodes one picture at a time and may be
/// used again after Finish or a failure. Fails with "JPEG error #%d".
class JpegWriter final : public RowWriter {
 public:
  /// `quality` from 1 to 100.
  explicit JpegWriter(int quality = kJpegQuality);
  JpegWriter(JpegWriter&&) noexcept;
  JpegWriter& operator=(JpegWriter&&) noexcept;
  ~JpegWriter();

  /// Begins a picture of width × height pixels (both above 0) of blue, green, red rows with no
  /// resolution, dropping any unfinished one.
  void Start(int width, int height) { Start(width, height, PixelLayout::kBgr); }
  void Start(int width, int height, PixelLayout layout, const Resolution& resolution = {}) override;
  /// Takes the next row, read during the call only.
  void WriteRow(const std::uint8_t* pixels) override;
  /// Ends the picture after its last row and puts the JPEG file's bytes in `bytes`, keeping the
  /// storage `bytes` had for the next picture, as RowWriter says; libjpeg's state for the
  /// picture is released, its compression object kept.
  using RowWriter::Finish;
  void Finish(std::string& bytes) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
  int quality_;
};

}  // namespace orvandel
