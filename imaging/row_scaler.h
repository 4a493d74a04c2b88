#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/picture.h"

namespace orvandel {

/// Scales a picture's rows of blue, green, red bytes from source_width × source_height to
/// width × height pixels as they arrive, holding no more than one output row. Each side is
/// scaled on its own: a side that shrinks or keeps its size gives each output pixel the mean of
/// the source pixels x with x × width / source_width (integer division) equal to its column
/// (rows likewise), a side that grows shows at output column k the source column
/// k × source_width / width. Both mappings reach every output pixel from at least one source
/// pixel, whatever the sizes. Every size must be at least 1.
class RowScaler : public RowSink {
 public:
  /// Receives output row y, top first, width pixels; the row may be drawn on before it is
  /// handed on and is valid during the call only.
  using Output = std::function<void(int y, std::uint8_t* bgr)>;

  RowScaler(int source_width, int source_height, int width, int height, Output out);

  /// Takes source rows 0, 1, … in order and hands on each output row as soon as its last
  /// source row has arrived.
  void Row(int y, const std::uint8_t* bgr) override;

  /// Hands on the rows still owed when the source gave fewer rows than it has: the mean of the
  /// rows that came for the output row they began, then white rows.
  void Finish();

 private:
  // The last source row (or column) that output row (or column) k takes, along a side of
  // `source` source pixels scaled to `side` pixels.
  static std::int64_t LastSource(std::int64_t k, std::int64_t source, std::int64_t side);
  void Emit();

  int source_width_;
  int source_height_;
  int width_;
  int height_;
  Output out_;
  // Source column of each output column (growing), or output column of each source column
  // (shrinking).
  std::vector<int> columns_;
  // How many source columns each output column takes.
  std::vector<std::uint32_t> column_counts_;
  std::vector<std::uint64_t> sums_;
  std::vector<std::uint8_t> row_;
  std::uint64_t rows_ = 0;  // source rows in sums_
  int next_row_ = 0;
};

}  // namespace orvandel
