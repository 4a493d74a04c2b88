#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "imaging/resolution.h"

namespace orvandel {

/// Receives decoded rows, top row first.
class RowSink {
 public:
  virtual ~RowSink() = default;
  /// Row y (0 = top) as Width() pixels of blue, green, red bytes; valid during the call only.
  virtual void Row(int y, const std::uint8_t* bgr) = 0;
  /// Where the sink keeps row y, so that a reader may decode it there and save a copy (Row
  /// then gets this pointer); null, the default, when it keeps none.
  virtual std::uint8_t* Target(int /*y*/) { return nullptr; }
};

/// Rows row_begin … row_end − 1 and columns col_begin … col_end − 1 of a picture.
struct PictureWindow {
  int row_begin = 0;
  int row_end = 0;
  int col_begin = 0;
  int col_end = 0;
};

class JpegDecoder;
struct BmpBuffers;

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
  /// Hands rows window.row_begin … window.row_end − 1 (clamped to the height) to `sink` in
  /// order, each a full-width row whose columns inside the window hold the pixels Draw gives;
  /// the other columns may hold anything, and rows above the window may be handed over too.
  /// Decoding stops after the window's last row. By default, Draw up to the window's end.
  virtual void DrawWindow(const PictureWindow& window, RowSink& sink) {
    Draw(window.row_end, sink);
  }
  /// What the reader found damaged in the part of the file read so far, in words, when it
  /// could still decode it ("Premature end of JPEG file"); "" when nothing.
  virtual std::string Warnings() const { return {}; }
  /// The resolution the file states (JFIF density, a bitmap's pixels per metre); unknown when
  /// it states none.
  virtual Resolution Density() const { return {}; }
  /// True for a picture of one bit per pixel, black and white (a fax or a bilevel scan), whose
  /// cuts stay bilevel where the output kind allows.
  virtual bool Bilevel() const { return false; }
  /// False while the file holds another page after this one (a multi-page TIFF).
  virtual bool IsLastPage() const { return true; }
  /// Goes on to the next page, which the picture then describes and draws; only when
  /// !IsLastPage(). Fails as the reader does, naming the page.
  virtual void TurnPage() {}
};

/// Whether the source at `path` is a bitmap by its name: its last three bytes are "bmp",
/// ignoring ASCII case. LoadPicture reads such a file with the bitmap reader, and its cuts are
/// BMP files; every other source gives JPEG files.
bool IsBitmapName(std::string_view path);

/// Loads a source image, choosing the reader by the text after the last "." of the file name,
/// ignoring case: "bmp" the bitmap reader, "jpg" and "jpeg" the JPEG reader, "tif", "tiff" and
/// "png" the reader the file's first bytes call for (see ReadByContent); anything else fails
/// with "Unknown picture file extension (.%s)", or, for a folder, "Cannot open file %s" because
/// it is a folder. A JPEG file is read whole and closed; a
/// bitmap that is a regular file stays open with the picture, which reads its rows when drawn
/// (see ReadBmp). Fails with "Cannot open file %s" when it cannot be opened, with "Stream read
/// error" when reading fails, and as the reader does.
std::unique_ptr<Picture> LoadPicture(const std::string& path);
/// The same, decoding a JPEG file with `jpeg_decoder` and drawing a bitmap through
/// `bmp_buffers`, both of which must outlive the picture.
std::unique_ptr<Picture> LoadPicture(const std::string& path, JpegDecoder& jpeg_decoder,
                                     BmpBuffers& bmp_buffers);

}  // namespace orvandel
