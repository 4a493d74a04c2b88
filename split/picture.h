#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvandel {

/// Receives decoded rows, top row first.
class RowSink {
 public:
  virtual ~RowSink() = default;
  /// Row y (0 = top) as Width() pixels of blue, green, red bytes; valid during the call only.
  virtual void Row(int y, const std::uint8_t* bgr) = 0;
};

/// A loaded source image whose pixels are decoded when drawn.
class Picture {
 public:
  virtual ~Picture() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  /// True for a picture read by the bitmap reader.
  virtual bool IsBitmap() const = 0;
  /// Decodes rows 0 … row_end − 1 (clamped to the height) in order and hands each to `sink`;
  /// decoding stops after the last of them. Fails as the reader does (e.g. "JPEG error #%d").
  virtual void Draw(int row_end, RowSink& sink) = 0;
};

/// Loads a source image, choosing the reader by the text after the last "." of the file name,
/// ignoring case: "bmp" the bitmap reader, "jpg" and "jpeg" the JPEG reader; anything else
/// fails with "Unknown picture file extension (.%s)". The file is read whole and closed.
/// Fails with "Cannot open file %s" when it cannot be opened, and as the reader does.
std::unique_ptr<Picture> LoadPicture(const std::string& path);

}  // namespace orvandel
