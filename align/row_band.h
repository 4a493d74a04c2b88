#pragma once

namespace orvandel {

/// Rows begin … end − 1 of a page.
struct RowBand {
  int begin = 0;
  int end = 0;
  int Rows() const { return end - begin; }
  bool operator==(const RowBand&) const = default;
};

}  // namespace orvandel
