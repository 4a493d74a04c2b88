#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/resolution.h"

namespace orvandel {

/// What reading a field as a barcode gave: its text, or why there is none.
struct BarcodeRead {
  bool found = false;
  /// The symbol's text, UTF-8 as the symbol encodes it.
  std::string text;
  /// The symbology ("QRCode", "Code128", …).
  std::string format;
  /// Why nothing was read: "no barcode found", the decoder's reason, or why the page's pixels
  /// cannot be made square.
  std::string reason;
};

/// A page whose pixels are more than this many times as tall as wide, or as wide as tall, is
/// taken for a file stating a wrong resolution: its barcodes are not read.
inline constexpr int kMaxPixelAspect = 8;

/// Gray pixels, one byte each, rows `stride` bytes apart.
struct GrayPixels {
  const std::uint8_t* gray = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

/// Reads one barcode of QR Code, Data Matrix, PDF417, Code 128, Code 39, ITF, EAN-8, EAN-13,
/// UPC-A or UPC-E in a field, trying harder (turned and inverted symbols) as a scan needs. With
/// ZXing-C++, whose decoders take a module for a square: a field of a page whose resolution
/// differs between its axes (a fax at 204 × 98 dpi) is first stretched along its coarser axis
/// to square pixels. Kept from field to field, so that the stretched copy's buffer is
/// allocated once per size.
class BarcodeReader {
 public:
  /// Reads `field`, whose pixels are as `resolution` states: unknown or the same on both axes,
  /// they go to the decoder as they are; otherwise squared (SquarePixels) first. The aspect
  /// ratio of a resolution without a unit counts too. A page beyond kMaxPixelAspect is not
  /// read, with the reason.
  BarcodeRead Read(const GrayPixels& field, const Resolution& resolution);

 private:
  std::vector<std::uint8_t> square_;
};

/// How a field of `width` × `height` pixels at `resolution` is stretched to square pixels: the
/// coarser axis gets its extent times the finer resolution over the coarser, rounded to the
/// nearest (at least 1); the other axis stays.
struct SquareSize {
  /// False when the pixels are square already or their shape is unknown.
  bool stretched = false;
  /// Why the field cannot be squared ("" when it can): the aspect is beyond kMaxPixelAspect,
  /// or the stretched field would exceed what a decoder takes.
  std::string refusal;
  int width = 0;
  int height = 0;
};
SquareSize SquareSizeOf(int width, int height, const Resolution& resolution);

/// Stretches `field` to `width` × `height` pixels (rows `width` bytes apart) into `out`, each
/// pixel the field's pixel nearest its centre. `out` holds width × height bytes.
void SquarePixels(const GrayPixels& field, int width, int height, std::uint8_t* out);

}  // namespace orvandel
