#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvandel {

/// Encodes a picture handed over row by row, top row first, into memory as a baseline JFIF
/// file of quality 90 (libjpeg's defaults otherwise); the one JPEG encoder. It holds only libjpeg's
/// state for one band of rows (a few dozen bytes per column) and the bytes encoded so far, so a
/// tall picture costs no more than a short one. One object encodes one picture at a time and may be
/// used again after Finish or a failure; it keeps its compression object and its byte buffer
/// for the next picture, so encoding many pictures of one size allocates nothing after the
/// first. Fails with "JPEG error #%d".
class JpegStreamEncoder {
 public:
  JpegStreamEncoder();
  JpegStreamEncoder(JpegStreamEncoder&&) noexcept;
  JpegStreamEncoder& operator=(JpegStreamEncoder&&) noexcept;
  ~JpegStreamEncoder();

  /// Begins a picture of width × height pixels (both above 0), dropping any unfinished one.
  void Start(int width, int height);
  /// Takes the next row: width pixels of blue, green, red bytes, read during the call only.
  void WriteRow(const std::uint8_t* bgr);
  /// Ends the picture after its last row and returns the JPEG file's bytes, which stay valid
  /// until the next Start or the object's end; libjpeg's state for the picture is released.
  std::string_view Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvandel
