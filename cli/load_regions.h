#pragma once

#include <optional>
#include <string>

#include "regions/region_table.h"

namespace orvandel {

/// Loads the coordinate file at `path` into a start-up region table, as the window's first
/// load does. Each range message goes to stderr as one line. On failure prints the load-failed
/// message and a line with the cause on stderr and returns nothing; callers then exit 2.
/// `bad_rows`, when given, counts the range messages (rows whose width or height is not
/// positive, which the table keeps).
std::optional<RegionTable> LoadRegions(const std::string& path, int* bad_rows = nullptr);

}  // namespace orvandel
