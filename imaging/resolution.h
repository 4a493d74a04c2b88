#pragma once

#include <cstdint>

namespace orvandel {

/// The finest resolution a file may state, in dots per inch. A finer one, like a value of 0 or
/// less (a bitmap's negative pixels per metre reads as more than 2^31 per metre), states none.
inline constexpr double kMaxDotsPerInch = 100'000;

/// How many pixels a picture puts into a length, as its file states it: JFIF's dots per inch or
/// per centimetre, a bitmap's pixels per metre. Kept in the source's own unit, so that an output
/// in the same kind of file carries exactly the source's numbers.
struct Resolution {
  enum class Unit : std::uint8_t { kNone, kInch, kCentimetre, kMetre };
  /// kNone: no resolution; x and y at most give the pixels' aspect ratio, which is not carried.
  Unit unit = Unit::kNone;
  std::uint32_t x = 0;
  std::uint32_t y = 0;

  /// Whether the file states a resolution: a unit, and on each axis more than 0 and at most
  /// kMaxDotsPerInch. This is the one rule for every format: a writer states a resolution only
  /// when it is known.
  bool Known() const;
  bool operator==(const Resolution&) const = default;
};

/// The resolution in pixels per metre, rounded to the nearest; 0 for an unknown one.
std::uint32_t PixelsPerMetre(const Resolution& resolution, std::uint32_t Resolution::*axis);

/// The resolution in dots per inch, rounded to the nearest; 0 for an unknown one.
std::uint32_t DotsPerInch(const Resolution& resolution, std::uint32_t Resolution::*axis);

}  // namespace orvandel
