/*
 * Copies, thresholds and inverts runs of one-bit pixels packed into bytes. CopyBits brings the
 * target to a byte boundary first, moves whole bytes, then merges the leftover bits; Fetch gathers
 * bits that may straddle two source bytes and Store merges them into a single target byte. No
 * state outlives a call, and the caller provides rows long enough.
 */
#include "imaging/bit_row.h"

namespace orvandel {
namespace {

// The `count` (1 … 8) bits from bit `bit` of `bits` on, in the top bits of the result; the byte
// after is read only where the bits reach into it.
unsigned Fetch(const std::uint8_t* bits, std::size_t bit, unsigned count) {
  const std::uint8_t* at = bits + bit / 8;
  const unsigned shift = bit % 8;
  unsigned value = static_cast<unsigned>(at[0]) << shift;
  if (shift + count > 8) value |= static_cast<unsigned>(at[1]) >> (8 - shift);
  // For count 3, 0xFF00 >> 3 is 0x1FE0, and its low byte 0xE0 keeps the top three bits.
  return value & (0xFF00u >> count) & 0xFFu;
}

// Stores the top `count` bits of `value` at bit `bit` (bit + count <= 8) of `*target`.
void Store(std::uint8_t* target, unsigned bit, unsigned value, unsigned count) {
  const unsigned mask = (0xFF00u >> count) & 0xFFu;
  *target = static_cast<std::uint8_t>((*target & ~(mask >> bit)) | (value >> bit));
}

}  // namespace

void CopyBits(const std::uint8_t* source, std::size_t source_pixel, std::uint8_t* target,
              std::size_t target_pixel, std::size_t count) {
  if (count == 0) return;
  target += target_pixel / 8;
  const auto lead = static_cast<unsigned>(target_pixel % 8);
  if (lead != 0) {
    // A short run may end inside the first byte: from pixel 5, two pixels give a head of 2, not 3,
    // and nothing remains.
    const unsigned head = count < 8 - lead ? static_cast<unsigned>(count) : 8 - lead;
    Store(target++, lead, Fetch(source, source_pixel, head), head);
    source_pixel += head;
    count -= head;
  }
  if (source_pixel % 8 == 0) {
    const std::uint8_t* from = source + source_pixel / 8;
    for (; count >= 8; count -= 8) *target++ = *from++;
    // Back to a pixel index, because the tail below fetches by bit position.
    source_pixel = static_cast<std::size_t>(from - source) * 8;
  } else {
    for (; count >= 8; count -= 8, source_pixel += 8) {
      *target++ = static_cast<std::uint8_t>(Fetch(source, source_pixel, 8));
    }
  }
  if (count > 0) {
    Store(target, 0, Fetch(source, source_pixel, static_cast<unsigned>(count)),
          static_cast<unsigned>(count));
  }
}

void GrayToBits(const std::uint8_t* gray, std::size_t count, std::uint8_t* target,
                std::size_t target_pixel) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t pixel = target_pixel + i;
    const auto bit = static_cast<std::uint8_t>(0x80u >> (pixel % 8));
    if (gray[i] < 128) {
      target[pixel / 8] |= bit;
    } else {
      target[pixel / 8] &= static_cast<std::uint8_t>(~bit);
    }
  }
}

void InvertBits(const std::uint8_t* bits, std::size_t begin, std::size_t end,
                std::uint8_t* target) {
  // Pixels 3 to 9 (end 10) rewrite target bytes 0 and 1 entirely, neighbours included.
  for (std::size_t i = begin / 8; i <= (end - 1) / 8; ++i) {
    target[i] = static_cast<std::uint8_t>(~bits[i]);
  }
}

}  // namespace orvandel
