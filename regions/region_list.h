#pragma once

#include <optional>
#include <vector>

#include "base/exceptions.h"
#include "regions/region.h"
#include "regions/region_table.h"

namespace orvandel {

/// The regions of a region table, read once: region 1, 2, … in order, up to the first row
/// with a cell that is no integer. The table's reading stops there; what a reader does with
/// the stop is its own (a cut writes the regions before it, then fails with the stop).
struct RegionList {
  /// regions[i] is region i + 1.
  std::vector<Region> regions;
  /// The conversion failure of the row where the reading stopped ("'%s' is not a valid integer
  /// value", its first bad cell quoted); none when every row converted.
  std::optional<EConvertError> stop;

  bool Complete() const { return !stop.has_value(); }
  /// The 1-based row where the reading stopped; 0 when it did not.
  int StoppedAt() const { return stop ? static_cast<int>(regions.size()) + 1 : 0; }
  /// Throws a copy of the stop's failure, so that threads sharing the list may each throw
  /// (and name their image in) their own; returns when the list is complete.
  void ThrowStop() const {
    if (stop) throw *stop;
  }
};

/// Reads every region of `table` with RegionAt, k = 1 … RegionCount, up to the first failure.
RegionList ReadRegions(const RegionTable& table);

}  // namespace orvandel
