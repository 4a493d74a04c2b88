/*
 * Stores the table's cells sparsely: row_count_ decides which rows exist, while rows_ holds only a
 * leading part of them, and Cell reads the rest as empty. Cell and SetCell check the place against
 * the count first, so rows_ never outgrows it.
 */
#include "regions/region_table.h"

#include <algorithm>
#include <stdexcept>

#include "regions/integer_text.h"

namespace orvandel {

namespace {

void CheckPlace(int col, int row, int row_count) {
  if (col < 0 || col >= RegionTable::kColCount || row < 0 || row >= row_count) {
    throw std::out_of_range("region table cell");
  }
}

}  // namespace

RegionTable::RegionTable() : rows_(1), row_count_(2) {
  rows_[0][kX1Col] = "起始座標:X1";
  rows_[0][kY1Col] = "起始座標:Y1";
  rows_[0][kX2Col] = "終止座標:X2";
  rows_[0][kY2Col] = "終止座標:Y2";
}

void RegionTable::SetRowCount(int row_count) {
  // Removed rows are dropped with their cells; rows added later start empty.
  row_count_ = std::max(row_count, 0);
  // Storage only shrinks here: raising the count from 2 to 1000 allocates no rows until SetCell
  // writes one.
  if (rows_.size() > static_cast<std::size_t>(row_count_))
    rows_.resize(static_cast<std::size_t>(row_count_));
}

const std::string& RegionTable::Cell(int col, int row) const {
  // Static, because the reference returned for an unstored row must outlive the call.
  static const std::string kEmpty;
  CheckPlace(col, row, row_count_);
  return static_cast<std::size_t>(row) < rows_.size() ? rows_[static_cast<std::size_t>(row)][col]
                                                      : kEmpty;
}

void RegionTable::SetCell(int col, int row, std::string text) {
  CheckPlace(col, row, row_count_);
  // Writing row 5 while only the header is stored also creates rows 1 to 4, empty.
  if (static_cast<std::size_t>(row) >= rows_.size())
    rows_.resize(static_cast<std::size_t>(row) + 1);
  rows_[static_cast<std::size_t>(row)][col] = std::move(text);
}

Region RegionTable::RegionAt(int k) const {
  Region region;
  region.X1 = StrToInt(Cell(kX1Col, k));
  region.Y1 = StrToInt(Cell(kY1Col, k));
  region.X2 = StrToInt(Cell(kX2Col, k));
  region.Y2 = StrToInt(Cell(kY2Col, k));
  return region;
}

std::string RowLabel(int k) { return "切割影像" + std::to_string(k); }

}  // namespace orvandel
