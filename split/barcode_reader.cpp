/*
 * Reads a barcode from a gray field, first making its pixels square when the resolution differs
 * between the axes. The target size is worked out before anything is copied, so a field that is
 * refused costs no buffer, and one that needs no stretching is decoded straight from the caller's
 * memory. Otherwise the stretched copy goes into a buffer that the reader keeps between calls, so
 * one reader must not serve two calls at once. Failures come back as a reason in the result.
 */
#include "split/barcode_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

// Text as UTF-8 (std::string) rather than the library's older wide strings.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace orvandel {
namespace {

// The field's pixel nearest the centre of pixel `i` of `count` stretched from `extent`.
inline int Nearest(int i, int count, int extent) {
  // Doubling both sides keeps the half-pixel centre in integers. Stretching 2 pixels to 4 gives
  // 2/8, 6/8, 10/8 and 14/8, thus 0, 0, 1, 1; for `i` below `count` the result stays below
  // `extent`.
  return static_cast<int>((std::int64_t{2 * i + 1} * extent) / (std::int64_t{2} * count));
}

BarcodeRead Decode(const GrayPixels& field) {
  using ZXing::BarcodeFormat;
  ZXing::DecodeHints hints;
  hints.setFormats(BarcodeFormat::QRCode | BarcodeFormat::DataMatrix | BarcodeFormat::PDF417 |
                   BarcodeFormat::Code128 | BarcodeFormat::Code39 | BarcodeFormat::ITF |
                   BarcodeFormat::EAN8 | BarcodeFormat::EAN13 | BarcodeFormat::UPCA |
                   BarcodeFormat::UPCE);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  const ZXing::Result result = ZXing::ReadBarcode(
      {field.gray, field.width, field.height, ZXing::ImageFormat::Lum, field.stride}, hints);
  BarcodeRead read;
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

}  // namespace

SquareSize SquareSizeOf(int width, int height, const Resolution& resolution) {
  // Starts as the unchanged size, which the early returns hand back with `stretched` false.
  SquareSize size{false, "", width, height};
  // Without a unit the two values still give the pixels' shape.
  const bool shaped = resolution.Known() || (resolution.unit == Resolution::Unit::kNone &&
                                             resolution.x > 0 && resolution.y > 0);
  if (!shaped || resolution.x == resolution.y) return size;
  const std::uint32_t fine = std::max(resolution.x, resolution.y);
  const std::uint32_t coarse = std::min(resolution.x, resolution.y);
  // Multiplied in 64 bits, as eight times a 32-bit resolution may not fit in 32. A ratio of
  // exactly 8 still passes.
  if (fine > std::uint64_t{coarse} * kMaxPixelAspect) {
    size.refusal = "the page's resolution of " + std::to_string(resolution.x) + " x " +
                   std::to_string(resolution.y) + " is too uneven to square its pixels";
    return size;
  }
  // The axis with the lower resolution has the longer pixels and so needs more of them: at 204 x
  // 98 a field of 400 x 98 becomes 400 x 204.
  int& extent = resolution.x < resolution.y ? size.width : size.height;
  const std::int64_t stretched =
      std::max<std::int64_t>(1, std::llround(extent * (static_cast<double>(fine) / coarse)));
  // Tested while still in 64 bits, before the cast back to int.
  if (stretched > INT_MAX) {
    size.refusal = "the field is too large to square its pixels";
    return size;
  }
  extent = static_cast<int>(stretched);
  size.stretched = true;
  return size;
}

void SquarePixels(const GrayPixels& field, int width, int height, std::uint8_t* out) {
  const auto out_width = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row =
        field.gray + static_cast<std::ptrdiff_t>(Nearest(y, height, field.height)) * field.stride;
    std::uint8_t* target = out + static_cast<std::size_t>(y) * out_width;
    // Only the height changes, so whole rows are copied, some repeatedly: from 98 rows to 204,
    // target rows 0 and 1 both come from row 0.
    if (width == field.width) {
      std::memcpy(target, row, out_width);
      continue;
    }
    for (int x = 0; x < width; ++x) target[x] = row[Nearest(x, width, field.width)];
  }
}

BarcodeRead BarcodeReader::Read(const GrayPixels& field, const Resolution& resolution) {
  BarcodeRead read;
  if (field.width <= 0 || field.height <= 0) {
    read.reason = "the field holds no pixels";
    return read;
  }
  const SquareSize size = SquareSizeOf(field.width, field.height, resolution);
  if (!size.refusal.empty()) {
    read.reason = size.refusal;
    return read;
  }
  if (!size.stretched) return Decode(field);
  const std::size_t bytes = static_cast<std::size_t>(size.width) * size.height;
  // The buffer only grows; a smaller field uses its front and leaves old bytes behind, which the
  // size given to Decode excludes.
  if (square_.size() < bytes) square_.resize(bytes);
  SquarePixels(field, size.width, size.height, square_.data());
  // The stretched rows lie without gaps, so the stride is the width.
  return Decode({square_.data(), size.width, size.height, size.width});
}

}  // namespace orvandel
