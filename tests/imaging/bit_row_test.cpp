#include "imaging/bit_row.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvandel {
namespace {

bool BitAt(const std::vector<std::uint8_t>& bits, std::size_t pixel) {
  return (bits[pixel / 8] >> (7 - pixel % 8)) & 1;
}

// Every alignment of source and target and every length up to a few bytes, against a copy bit
// by bit; the source is exactly as long as the copied pixels need, so a read beyond it shows
// under the sanitizers, and the target's bits around the copy must keep their values.
TEST(BitRowTest, CopyBitsCopiesEveryAlignmentAndKeepsTheRest) {
  for (std::size_t from = 0; from < 16; ++from) {
    for (std::size_t to = 0; to < 16; ++to) {
      for (std::size_t count = 0; count <= 40; ++count) {
        SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to) + " x " +
                     std::to_string(count));
        std::vector<std::uint8_t> source(BitRowBytes(from + count) + (count == 0 ? 1 : 0));
        for (std::size_t i = 0; i < source.size(); ++i) {
          source[i] = static_cast<std::uint8_t>(0x5A ^ (i * 37));
        }
        std::vector<std::uint8_t> target(BitRowBytes(to + count) + 2, 0xC3);
        const std::vector<std::uint8_t> before = target;
        CopyBits(source.data(), from, target.data(), to, count);
        for (std::size_t pixel = 0; pixel < 8 * target.size(); ++pixel) {
          const bool copied = pixel >= to && pixel < to + count;
          ASSERT_EQ(BitAt(target, pixel), copied ? BitAt(source, from + pixel - to)
                                                 : BitAt(before, pixel))
              << "pixel " << pixel;
        }
      }
    }
  }
}

TEST(BitRowTest, GrayToBitsMakesBlackBelowHalfAndKeepsTheRest) {
  const std::vector<std::uint8_t> gray{0, 127, 128, 255, 1, 200, 90, 254, 127};
  std::vector<std::uint8_t> target{0xFF, 0x00, 0xFF};
  GrayToBits(gray.data(), gray.size(), target.data(), 5);
  // Pixels 5 … 13: black, black, white, white, black, white, black, white, black.
  EXPECT_EQ(target, (std::vector<std::uint8_t>{0xFE, 0x54, 0xFF}));
}

TEST(BitRowTest, InvertBitsInvertsTheBytesThatHoldTheRange) {
  const std::vector<std::uint8_t> bits{0x0F, 0xF0, 0x81, 0x3C};
  std::vector<std::uint8_t> target(4, 0x11);
  InvertBits(bits.data(), 9, 17, target.data());
  EXPECT_EQ(target, (std::vector<std::uint8_t>{0x11, 0x0F, 0x7E, 0x11}));
}

}  // namespace
}  // namespace orvandel
