#pragma once

#include <cstdint>
#include <string>

namespace orvandel {

/// What reading a field as a barcode gave: its text, or why there is none.
struct BarcodeRead {
  bool found = false;
  /// The symbol's text, UTF-8 as the symbol encodes it.
  std::string text;
  /// The symbology ("QRCode", "Code128", …).
  std::string format;
  /// Why nothing was read: "no barcode found", or the decoder's reason.
  std::string reason;
};

/// Reads one barcode of QR Code, Data Matrix, PDF417, Code 128, Code 39, ITF, EAN-8, EAN-13,
/// UPC-A or UPC-E in `width` × `height` gray pixels (one byte each, rows `stride` bytes apart),
/// trying harder (turned and inverted symbols) as a scan needs. With ZXing-C++.
BarcodeRead ReadBarcode(const std::uint8_t* gray, int width, int height, int stride);

}  // namespace orvandel
