#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "imaging/byte_source.h"
#include "imaging/picture.h"
#include "imaging/resolution.h"

namespace orvandel {

/// What a JPEG file's header says.
struct JpegHeader {
  int width = 0;
  int height = 0;
  /// The JFIF marker's density; unknown without one.
  Resolution density;
};

/// A JPEG decoder for one thread: its row buffers are kept from one file to the next, so that
/// a thread decoding many files sets them up once, while every file is decoded by a libjpeg
/// decompression object of its own, as if it were the first (its own tables, or libjpeg's
/// defaults where it has none; nothing of an earlier file). It stays usable after any failure.
class JpegDecoder {
 public:
  JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder();

  /// Reads the header of the JPEG file in `file`. Fails with "JPEG error #%d".
  JpegHeader ReadHeader(ByteSource& file);
  JpegHeader ReadHeader(std::string_view bytes);

  /// Decodes the JPEG file in `file` as Picture::DrawWindow does, down to the window's end,
  /// and hands on the window's rows, whole, with the pixels of a full decode; colour rows the
  /// sink does not need are left out, and so is most of their decoding. A file of one
  /// component is drawn quantized to 236 gray levels with error diffusion. The file is read a
  /// chunk at a time, as far as the decode needs. Fails with "JPEG error #%d", "Stream read
  /// error", or "Out of system resources" when the file needs more memory than a decoder may
  /// take.
  void DrawWindow(ByteSource& file, const PictureWindow& window, RowSink& sink);
  void DrawWindow(std::string_view bytes, const PictureWindow& window, RowSink& sink);

  /// Decodes the JPEG file in `bytes` reduced in its DCT to 1/`denominator` of its size
  /// (denominator 1, 2, 4 or 8; each side divided rounding up) and hands on every row whole,
  /// top first, as blue, green, red bytes; grayscale is not quantized. For a quick overview:
  /// these are not the pixels of a full decode. Fails as DrawWindow does.
  void DrawReduced(std::string_view bytes, int denominator, RowSink& sink);

  /// The warnings about damaged data of the last file read or decoded, in libjpeg's words;
  /// "" when none.
  std::string Warnings() const;

 private:
  struct State;
  State& Ready();

  std::unique_ptr<State> state_;
};

}  // namespace orvandel
