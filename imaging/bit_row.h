#pragma once

#include <cstddef>
#include <cstdint>

namespace orvandel {

// Rows of a bilevel picture as they travel from a decoder to a Group 4 writer: one bit per
// pixel, the most significant bit of a byte first, a set bit black (as fax data and
// min-is-white TIFF store them), so that a bilevel page is never widened to bytes.

/// The bytes of a row of `width` pixels.
constexpr std::size_t BitRowBytes(std::size_t width) { return (width + 7) / 8; }

/// Copies `count` pixels from pixel `source_pixel` of `source` to pixel `target_pixel` on of
/// `target`; the target's other bits are kept, and no byte beyond the last one the copied pixels
/// touch is read or written.
void CopyBits(const std::uint8_t* source, std::size_t source_pixel, std::uint8_t* target,
              std::size_t target_pixel, std::size_t count);

/// Writes `count` gray levels as pixels from pixel `target_pixel` on of `target`: a level below
/// 128 black, the rest white; the target's other bits are kept. The one rule by which a picture
/// of gray levels becomes bilevel.
void GrayToBits(const std::uint8_t* gray, std::size_t count, std::uint8_t* target,
                std::size_t target_pixel);

/// Inverts pixels `begin` … `end` − 1 of `bits` into `target` (black for white), whole bytes
/// from the one that holds `begin` to the one that holds end − 1.
void InvertBits(const std::uint8_t* bits, std::size_t begin, std::size_t end,
                std::uint8_t* target);

}  // namespace orvandel
