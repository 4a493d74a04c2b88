#pragma once

// The body of the image fuzz targets: the input becomes a source file in a temporary folder
// (on tmpfs when there is one), and the real cutter cuts a few fixed regions out of it,
// writing its outputs beside it. Every failure must be one of the engine's exceptions.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/exceptions.h"
#include "base/file_io.h"
#include "regions/region_table.h"
#include "split/cutter.h"

namespace orvandel::fuzz {

// Inside, across the edges, outside the image, of zero width, and a row far down: the last
// keeps the decode short (at most 64 rows) while reaching past small images.
inline RegionTable FixedRegions() {
  static const char* const kRegions[][4] = {
      {"0", "0", "16", "16"},   {"5", "3", "40", "30"},   {"-4", "-4", "3", "3"},
      {"30", "0", "20", "10"},  {"100", "60", "130", "64"},
  };
  RegionTable table;
  table.SetRowCount(static_cast<int>(std::size(kRegions)) + 1);
  for (int k = 1; k < table.RowCount(); ++k) {
    for (int col = 1; col < RegionTable::kColCount; ++col) table.SetCell(col, k, kRegions[k - 1][col - 1]);
  }
  return table;
}

// Made on first use and removed when the fuzzer exits; kept in a plain array, which outlives
// every exit handler.
inline std::string FuzzFolder() {
  static char folder[64] = {};
  if (folder[0] == '\0') {
    std::snprintf(folder, sizeof folder, "%s/orvandel-fuzz-XXXXXX",
                  ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (::mkdtemp(folder) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
  }
  return folder;
}

inline int CutInput(const std::uint8_t* data, std::size_t size, const char* file_name) {
  static const RegionTable regions = FixedRegions();
  const std::string folder = FuzzFolder();
  const std::string source = folder + "/" + file_name;
  WriteWholeFile(source, std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    Cutter(regions).SplitImageFile(source, folder + "/out-");
  } catch (const Exception&) {
  }
  return 0;
}

}  // namespace orvandel::fuzz
