#pragma once

namespace orvandel {

/// Rows begin … end − 1 of a page.
struct RowBand {
  int begin = 0;
  int end = 0;
  int Rows() const { return end - begin; }
  bool operator==(const RowBand&) const = default;
};

/// Of a page `height` rows high in blocks of `block` rows (the last one shorter), the blocks
/// wholly within `rows`: reduced copies show a band only there.
inline RowBand WholeBlocks(RowBand rows, int block, int height) {
  return {(rows.begin + block - 1) / block,
          rows.end >= height ? (height + block - 1) / block : rows.end / block};
}

}  // namespace orvandel
