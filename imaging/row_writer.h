#pragma once

#include <cstdint>
#include <string>

#include "imaging/pixel_layout.h"
#include "imaging/resolution.h"

namespace orvandel {

/// Encodes a picture handed over row by row, top row first, into memory as an image file: the
/// one interface of the writers (JPEG, PNG, TIFF, BMP), so that a cut streams into any of
/// them alike. One object encodes one picture at a time and may be used again after Finish or a
/// failure.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  /// Begins a picture of width × height pixels (both above 0) whose rows come in `layout` and
  /// are written so, dropping any unfinished one. The file states `resolution` when it is
  /// known.
  virtual void Start(int width, int height, PixelLayout layout,
                     const Resolution& resolution = {}) = 0;
  /// Takes the next row: width pixels in the layout given to Start, read during the call only.
  virtual void WriteRow(const std::uint8_t* pixels) = 0;
  /// Ends the picture after its last row and puts the file's bytes in `bytes`, taking over the
  /// storage `bytes` had for the next picture: a caller that hands back the same string each
  /// time lets the writer reuse its memory rather than fault in fresh pages for every file.
  virtual void Finish(std::string& bytes) = 0;
  /// Ends the picture after its last row and returns the file's bytes.
  std::string Finish() {
    std::string bytes;
    Finish(bytes);
    return bytes;
  }
};

}  // namespace orvandel
