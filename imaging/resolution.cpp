#include "imaging/resolution.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvandel {
namespace {

constexpr double kMetresPerInch = 0.0254;

// Rounds a positive value to the nearest integer that fits the 32 bits every format uses.
std::uint32_t Rounded(double value) {
  const double limit = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::min(std::round(value), limit));
}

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

std::uint32_t PixelsPerMetre(const Resolution& resolution, std::uint32_t Resolution::*axis) {
  if (!resolution.Known()) return 0;
  return Rounded(PerMetre(resolution, axis));
}

std::uint32_t DotsPerInch(const Resolution& resolution, std::uint32_t Resolution::*axis) {
  if (!resolution.Known()) return 0;
  if (resolution.unit == Resolution::Unit::kInch) return resolution.*axis;
  return Rounded(PerMetre(resolution, axis) * kMetresPerInch);
}

}  // namespace orvandel
