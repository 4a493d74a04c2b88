#include "imaging/pixel_layout.h"

namespace orvandel {
namespace {

// FIX(0.299), FIX(0.587), FIX(0.114) with 16 fraction bits; they add up to exactly 1.0.
constexpr std::uint32_t kRedWeight = 19595;
constexpr std::uint32_t kGreenWeight = 38470;
constexpr std::uint32_t kBlueWeight = 7471;
constexpr std::uint32_t kHalf = 1u << 15;

}  // namespace

void BgrToGray(const std::uint8_t* bgr, std::size_t width, std::uint8_t* gray) {
  for (std::size_t x = 0; x < width; ++x, bgr += 3) {
    gray[x] = static_cast<std::uint8_t>(
        (kBlueWeight * bgr[0] + kGreenWeight * bgr[1] + kRedWeight * bgr[2] + kHalf) >> 16);
  }
}

}  // namespace orvandel
