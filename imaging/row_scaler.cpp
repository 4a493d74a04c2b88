/*
 * Resizes a picture as its rows arrive, using integer sums. The constructor fixes how columns map,
 * Row adds each source row to one running sum per output sample, and Emit divides by the number of
 * pixels added once an output row is complete. sums_ and rows_ describe the same source rows and
 * must be cleared together. Finish comes after the last Row.
 */
#include "imaging/row_scaler.h"

#include <algorithm>
#include <utility>

namespace orvandel {

RowScaler::RowScaler(int source_width, int source_height, int width, int height, Output out)
    : source_width_(source_width),
      source_height_(source_height),
      width_(width),
      height_(height),
      out_(std::move(out)),
      column_counts_(static_cast<std::size_t>(width), 0),
      sums_(3 * static_cast<std::size_t>(width), 0),
      row_(3 * static_cast<std::size_t>(width), 0xFF) {
  // Integer mappings: a scale factor in floating point can round a side's last pixel out of
  // reach.
  if (width > source_width) {
    for (std::int64_t k = 0; k < width; ++k) {
      columns_.push_back(static_cast<int>(k * source_width / width));
      column_counts_[static_cast<std::size_t>(k)] = 1;
    }
    return;
  }
  // Width 5 to 2 maps the columns to 0, 0, 0, 1, 1, so the counts are 3 and 2.
  for (std::int64_t x = 0; x < source_width; ++x) {
    columns_.push_back(static_cast<int>(x * width / source_width));
    ++column_counts_[static_cast<std::size_t>(columns_.back())];
  }
}

std::int64_t RowScaler::LastSource(std::int64_t k, std::int64_t source, std::int64_t side) {
  if (side > source) return k * source / side;
  // Sources x with x × side / source == k end before ⌈(k + 1) × source / side⌉.
  return ((k + 1) * source + side - 1) / side - 1;
}

void RowScaler::Row(int y, const std::uint8_t* bgr) {
  if (next_row_ >= height_ || y >= source_height_) return;
  if (width_ > source_width_) {
    std::uint64_t* sum = sums_.data();
    for (const int x : columns_) {
      const std::uint8_t* in = bgr + 3 * static_cast<std::size_t>(x);
      sum[0] += in[0];
      sum[1] += in[1];
      sum[2] += in[2];
      sum += 3;
    }
  } else {
    for (const int k : columns_) {
      std::uint64_t* sum = &sums_[3 * static_cast<std::size_t>(k)];
      sum[0] += bgr[0];
      sum[1] += bgr[1];
      sum[2] += bgr[2];
      bgr += 3;
    }
  }
  ++rows_;
  bool emitted = false;
  // On a growing side one source row can complete several output rows, so the sums are cleared
  // only after the loop.
  while (next_row_ < height_ && LastSource(next_row_, source_height_, height_) <= y) {
    Emit();
    emitted = true;
  }
  if (emitted) {
    std::fill(sums_.begin(), sums_.end(), 0);
    rows_ = 0;
  }
}

void RowScaler::Finish() {
  // Emit divides by rows_, so it must not run when no row is pending.
  if (rows_ > 0 && next_row_ < height_) Emit();
  std::fill(sums_.begin(), sums_.end(), 0);
  rows_ = 0;
  while (next_row_ < height_) {
    // Filled anew for each row, since the receiver may have drawn on the last one.
    std::fill(row_.begin(), row_.end(), std::uint8_t{0xFF});
    out_(next_row_++, row_.data());
  }
}

void RowScaler::Emit() {
  std::uint8_t* out = row_.data();
  const std::uint64_t* sum = sums_.data();
  for (const std::uint32_t columns : column_counts_) {
    // Adding half the count rounds to nearest: a sum of 7 over 2 pixels gives (7 + 1) / 2 = 4.
    const std::uint64_t count = columns * rows_;
    for (int c = 0; c < 3; ++c) *out++ = static_cast<std::uint8_t>((*sum++ + count / 2) / count);
  }
  out_(next_row_++, row_.data());
}

}  // namespace orvandel
