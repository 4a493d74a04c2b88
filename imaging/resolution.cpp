/*
 * Converts a stated resolution to pixels per metre or dots per inch, with pixels per metre as the
 * common step. Both public conversions ask Known first and give 0 when it is false, so the
 * rounding sees only positive values within its limit.
 */
#include "imaging/resolution.h"

#include <cmath>

namespace orvandel {
namespace {

constexpr double kMetresPerInch = 0.0254;

// Rounds a known resolution's value, which fits the 32 bits every format uses.
std::uint32_t Rounded(double value) { return static_cast<std::uint32_t>(std::lround(value)); }

// Pixels per metre of one axis, unrounded.
double PerMetre(const Resolution& resolution, std::uint32_t Resolution::*axis) {
  const double value = resolution.*axis;
  switch (resolution.unit) {
    case Resolution::Unit::kInch:
      return value / kMetresPerInch;
    case Resolution::Unit::kCentimetre:
      return value * 100;
    case Resolution::Unit::kMetre:
      return value;
    case Resolution::Unit::kNone:
      break;
  }
  return 0;
}

}  // namespace

bool Resolution::Known() const {
  constexpr double kMaxPerMetre = kMaxDotsPerInch / kMetresPerInch;
  return unit != Unit::kNone && x > 0 && y > 0 && PerMetre(*this, &Resolution::x) <= kMaxPerMetre &&
         PerMetre(*this, &Resolution::y) <= kMaxPerMetre;
}

std::uint32_t PixelsPerMetre(const Resolution& resolution, std::uint32_t Resolution::*axis) {
  if (!resolution.Known()) return 0;
  // 300 dots per inch is 300 / 0.0254 = 11811.02 and gives 11811.
  return Rounded(PerMetre(resolution, axis));
}

std::uint32_t DotsPerInch(const Resolution& resolution, std::uint32_t Resolution::*axis) {
  if (!resolution.Known()) return 0;
  // Handed back as stated, with no trip through metres that could disturb it.
  if (resolution.unit == Resolution::Unit::kInch) return resolution.*axis;
  // 11811 per metre × 0.0254 = 299.9994, which rounds back to 300.
  return Rounded(PerMetre(resolution, axis) * kMetresPerInch);
}

}  // namespace orvandel
