#include "regions/region_table.h"

#include <algorithm>

#include "regions/integer_text.h"

namespace orvandel {

RegionTable::RegionTable() : rows_(2) {
  rows_[0][1] = "起始座標:X1";
  rows_[0][2] = "起始座標:Y1";
  rows_[0][3] = "終止座標:X2";
  rows_[0][4] = "終止座標:Y2";
}

void RegionTable::SetRowCount(int row_count) {
  // Removed rows are dropped with their cells; rows added later start empty.
  rows_.resize(static_cast<std::size_t>(std::max(row_count, 0)));
}

Region RegionTable::RegionAt(int k) const {
  Region region;
  region.X1 = StrToInt(Cell(1, k));
  region.Y1 = StrToInt(Cell(2, k));
  region.X2 = StrToInt(Cell(3, k));
  region.Y2 = StrToInt(Cell(4, k));
  return region;
}

std::string RowLabel(int k) { return "切割影像" + std::to_string(k); }

}  // namespace orvandel
