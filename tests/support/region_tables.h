#pragma once

// Coordinate tables made from regions, as a loaded coordinate file gives them.

#include <string>
#include <string_view>
#include <vector>

#include "regions/coordinate_file.h"
#include "regions/region.h"
#include "regions/region_table.h"

namespace orvandel::testing {

/// A table with one row per region, in order, below the header row.
inline RegionTable TableOf(const std::vector<Region>& regions) {
  RegionTable table;
  table.SetRowCount(static_cast<int>(regions.size()) + 1);
  for (std::size_t k = 0; k < regions.size(); ++k) {
    const Region& r = regions[k];
    const int row = static_cast<int>(k) + 1;
    table.SetCell(RegionTable::kX1Col, row, std::to_string(r.X1));
    table.SetCell(RegionTable::kY1Col, row, std::to_string(r.Y1));
    table.SetCell(RegionTable::kX2Col, row, std::to_string(r.X2));
    table.SetCell(RegionTable::kY2Col, row, std::to_string(r.Y2));
  }
  return table;
}

/// The table a coordinate file of `text` loads to, its range messages dropped.
inline RegionTable TableOf(std::string_view text) {
  RegionTable table;
  LoadCoordinateText(table, text, [](const std::string&) {});
  return table;
}

}  // namespace orvandel::testing
