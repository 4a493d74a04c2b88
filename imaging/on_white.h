#pragma once

#include <cstdint>

namespace orvandel {

/// A colour sample `value` of opacity `alpha` (both 0–255, not premultiplied) laid over white,
/// rounded to the nearest level.
inline std::uint8_t OverWhite(unsigned value, unsigned alpha) {
  return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

/// The same for a sample premultiplied by its alpha; a sample above its alpha (a damaged file)
/// gives white.
inline std::uint8_t PremultipliedOverWhite(unsigned value, unsigned alpha) {
  const unsigned level = value + 255 - alpha;
  return static_cast<std::uint8_t>(level > 255 ? 255 : level);
}

/// A 16-bit sample as an 8-bit level: its high byte, as libpng's and libtiff's own 8-bit
/// reductions and most viewers give it.
inline std::uint8_t EightBits(unsigned value) { return static_cast<std::uint8_t>(value >> 8); }

}  // namespace orvandel
