// Loads arbitrary bytes as a coordinate file, then reads every region as the cutter would.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/exceptions.h"
#include "regions/coordinate_file.h"
#include "regions/region_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orvandel::RegionTable table;
  // A table left by an earlier, longer load: its rows may survive the new one.
  table.SetRowCount(4);
  table.SetCell(1, 3, "7");
  try {
    orvandel::LoadCoordinateText(table, text, [](const std::string&) {});
  } catch (const orvandel::Exception&) {
  }
  for (int k = 1; k <= table.RegionCount(); ++k) {
    try {
      table.RegionAt(k);
    } catch (const orvandel::EConvertError&) {
    }
  }
  return 0;
}
