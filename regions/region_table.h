#pragma once

#include <array>
#include <string>
#include <vector>

#include "regions/region.h"

namespace orvandel {

/// The region table: 5 columns of text cells, row 0 the header, row k region k. Values are
/// kept as text and converted anew at every read.
class RegionTable {
 public:
  /// The columns: the row's label, then the region's corners X1, Y1, X2, Y2.
  static constexpr int kLabelCol = 0;
  static constexpr int kX1Col = 1;
  static constexpr int kY1Col = 2;
  static constexpr int kX2Col = 3;
  static constexpr int kY2Col = 4;
  static constexpr int kColCount = 5;

  /// The start-up table: header row plus one wholly empty row.
  RegionTable();

  int RowCount() const { return row_count_; }
  /// Rows removed by a lower count are erased, so no old value can come back later.
  void SetRowCount(int row_count);

  /// Fails with std::out_of_range outside the table, like the cell setter.
  const std::string& Cell(int col, int row) const;
  void SetCell(int col, int row, std::string text);

  /// RowCount − 1.
  int RegionCount() const { return RowCount() - 1; }
  /// Region k (1-based): converts cells X1, Y1, X2, Y2 of row k in this order; the first cell
  /// that is no integer fails with EConvertError. Validates nothing.
  Region RegionAt(int k) const;

 private:
  using Row = std::array<std::string, kColCount>;

  // Only rows up to the last one ever written are stored; the rows after them are empty. A
  // coordinate file of millions of empty lines thus costs a count, not a row of cells each.
  std::vector<Row> rows_;
  int row_count_ = 0;
};

/// "切割影像" followed by k.
std::string RowLabel(int k);

}  // namespace orvandel
