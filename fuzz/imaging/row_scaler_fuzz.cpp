// Scales rows between arbitrary sizes: the input's first ten bytes are the source's width and
// height, the output's width and height (each 1 … 2048, together at most 2^18 pixels) and how
// many source rows come before the source stops (all of them from its height on), as
// little-endian 16-bit numbers; the rest are the source's pixels, repeated as needed. Every
// output row must be handed on once, in order, and the pixels read and written must lie inside
// their rows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/row_scaler.h"

namespace {

int Side(const std::uint8_t* data) { return (data[0] | data[1] << 8) % 2048 + 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 10;
  if (size < kHeader) return 0;
  const int source_width = Side(data);
  const int source_height = Side(data + 2);
  const int width = Side(data + 4);
  const int height = Side(data + 6);
  const int rows_given = data[8] | data[9] << 8;
  // Small pictures, so that each run stays quick; the sides still reach the ratios of real pages.
  if (std::int64_t{source_width} * source_height + std::int64_t{width} * height > 1 << 18) {
    return 0;
  }
  // Exactly the row's bytes, so that the sanitizer sees any read past its end.
  std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(source_width));
  int next_row = 0;
  unsigned touched = 0;
  orvandel::RowScaler scaler(source_width, source_height, width, height,
                             [&](int y, std::uint8_t* bgr) {
                               if (y != next_row++) std::abort();
                               for (int i = 0; i < 3 * width; ++i) touched += bgr[i];
                             });
  std::size_t at = kHeader;
  for (int y = 0; y < source_height && y < rows_given; ++y) {
    for (std::uint8_t& byte : row) {
      byte = at < size ? data[at++] : 0;
      if (at == size) at = kHeader;
    }
    scaler.Row(y, row.data());
  }
  scaler.Finish();
  if (next_row != height) std::abort();
  // Stored, so that the reads are not optimized away.
  static volatile unsigned sink;
  sink = touched;
  return 0;
}
