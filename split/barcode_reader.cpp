#include "split/barcode_reader.h"

// Text as UTF-8 (std::string) rather than the library's older wide strings.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace orvandel {

BarcodeRead ReadBarcode(const std::uint8_t* gray, int width, int height, int stride) {
  BarcodeRead read;
  if (width <= 0 || height <= 0) {
    read.reason = "the field holds no pixels";
    return read;
  }
  using ZXing::BarcodeFormat;
  ZXing::DecodeHints hints;
  hints.setFormats(BarcodeFormat::QRCode | BarcodeFormat::DataMatrix | BarcodeFormat::PDF417 |
                   BarcodeFormat::Code128 | BarcodeFormat::Code39 | BarcodeFormat::ITF |
                   BarcodeFormat::EAN8 | BarcodeFormat::EAN13 | BarcodeFormat::UPCA |
                   BarcodeFormat::UPCE);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  const ZXing::Result result =
      ZXing::ReadBarcode({gray, width, height, ZXing::ImageFormat::Lum, stride}, hints);
  if (!result.isValid()) {
    read.reason = result.error() ? "the barcode cannot be decoded: " + result.error().msg()
                                 : "no barcode found";
    return read;
  }
  read.found = true;
  read.text = result.text();
  read.format = ZXing::ToString(result.format());
  return read;
}

}  // namespace orvandel
