#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/kinds.h"
#include "imaging/byte_source.h"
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
  /// True for a sink that takes a bilevel picture's rows as bits (BitRow) rather than bytes;
  /// a picture may hand it either.
  virtual bool TakesBits() const { return false; }
  /// Row y (0 = top) of a bilevel picture as Width() pixels of packed bits, a set bit black
  /// (imaging/bit_row.h); only to a sink that TakesBits, and valid during the call only.
  virtual void BitRow(int /*y*/, const std::uint8_t* /*bits*/) {}
  /// The first row at or after row y whose pixels the sink takes (any value past the last row
  /// when none); a picture may leave out the rows before it, or hand them over holding
  /// anything. By default y: the sink takes every row.
  virtual int NextNeededRow(int y) const { return y; }
};

/// Rows row_begin … row_end − 1 and columns col_begin … col_end − 1 of a picture.
struct PictureWindow {
  int row_begin = 0;
  int row_end = 0;
  int col_begin = 0;
  int col_end = 0;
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
  /// Hands rows window.row_begin … window.row_end − 1 (clamped to the height) to `sink` in
  /// order, each a full-width row whose columns inside the window hold the pixels Draw gives;
  /// the other columns may hold anything, and rows above the window may be handed over too.
  /// Rows of the window that the sink does not need (RowSink::NextNeededRow) may be left out,
  /// and a reader that can leaves out their decoding too. Decoding stops after the window's
  /// last row. By default, Draw up to the window's end.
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
  /// Why the first page of a file of several cannot be read, when the pages after it can
  /// still be turned to (the file's page tree or directory chain was read); null otherwise.
  /// Such a picture shows no page: only IsLastPage and TurnPage may be asked, as after a
  /// TurnPage that failed. Only LoadPages gives one; every other way in fails with it.
  virtual std::exception_ptr FirstPageFailure() const { return nullptr; }
};

/// Whether the source at `path` is a bitmap by its name: its last three bytes are "bmp",
/// ignoring ASCII case. Unless another output format is asked for, such a source's cuts are
/// BMP files and every other source's JPEG files (see OutputKindOf).
bool IsBitmapName(std::string_view path);

// The one way in. Every source image is read through LoadPicture, which picks the reader with
// ReaderFor and hands the file's bytes to ReadPicture. A new reader adds its kind to the table
// of kinds (base/kinds.h), its entry (a function taking the bytes and
// this thread's PictureContext) to ReadPicture, and what it keeps between pictures to
// PictureContext; nothing above imaging/ changes.

/// The reader of the source at `path`, by the text after the last "." of its file name (the
/// table of kinds, base/kinds.h); none for a name of no kind. Kinds read by content (TIFF, PNG,
/// PDF) are read by their first bytes (ReadByContent), so a scan misnamed among them still
/// reads. The one choice of reader: the cutter, the preview and the window all load through it.
std::optional<PictureReader> ReaderFor(std::string_view path);

/// What one thread keeps from one picture to the next (the JPEG decoder, the buffers a bitmap
/// is drawn through), so that a picture allocates only what it needs beyond them; defined in
/// imaging/picture_context.h. Pictures read with a context must be gone before it.
struct PictureContext;

/// Reads a picture from `bytes` with `reader`, through `context`. A JPEG file's header is read
/// now and its pixels when drawn; a bitmap's headers now (its pixel data too if run-length
/// coded) and its rows when drawn. Fails as the reader does.
std::unique_ptr<Picture> ReadPicture(PictureReader reader, std::unique_ptr<ByteSource> bytes,
                                     PictureContext& context);
/// The same, the picture holding a context of its own.
std::unique_ptr<Picture> ReadPicture(PictureReader reader, std::unique_ptr<ByteSource> bytes);

/// Loads the source image at `path` with the reader ReaderFor picks; a name it knows no reader
/// for fails with "Unknown picture file extension (.%s)", or, for a folder, "Cannot open file
/// %s" because it is a folder. A regular file stays open with the
/// picture, which reads the parts it needs when drawn; anything else (a pipe, a device) is read
/// whole first. Fails with "Cannot open file %s" when it cannot be opened, with "Stream read
/// error" when reading fails, and as the reader does.
std::unique_ptr<Picture> LoadPicture(const std::string& path, PictureContext& context);
/// The same, the picture holding a context of its own: for a single picture.
std::unique_ptr<Picture> LoadPicture(const std::string& path);

/// LoadPicture for a walk over the file's pages, where a page that cannot be read fails alone:
/// the first page too, whose failure the picture then holds (Picture::FirstPageFailure).
std::unique_ptr<Picture> LoadPages(const std::string& path, PictureContext& context);
/// The same, the picture holding a context of its own.
std::unique_ptr<Picture> LoadPages(const std::string& path);

}  // namespace orvandel
