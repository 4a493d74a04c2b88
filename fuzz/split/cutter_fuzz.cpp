// Runs the cutter on arbitrary files: the input's first byte picks the source's name ("b" a
// BMP, anything else a JPEG), the rest becomes the source file in a temporary folder (on
// tmpfs when there is one), and the real cutter cuts a few fixed regions out of it, writing
// its outputs beside it. Every failure must be one of the engine's exceptions.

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
RegionTable FixedRegions() {
  static const char* const kRegions[][4] = {
      {"0", "0", "16", "16"},  {"5", "3", "40", "30"},     {"-4", "-4", "3", "3"},
      {"30", "0", "20", "10"}, {"100", "60", "130", "64"},
  };
  RegionTable table;
  table.SetRowCount(static_cast<int>(std::size(kRegions)) + 1);
  for (int k = 1; k < table.RowCount(); ++k) {
    for (int col = RegionTable::kX1Col; col < RegionTable::kColCount; ++col) {
      table.SetCell(col, k, kRegions[k - 1][col - RegionTable::kX1Col]);
    }
  }
  return table;
}

// Made on first use and removed when the fuzzer exits; kept in a plain array, which outlives
// every exit handler.
std::string FuzzFolder() {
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

}  // namespace orvandel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandel;
  if (size == 0) return 0;
  static const RegionTable regions = fuzz::FixedRegions();
  const std::string folder = fuzz::FuzzFolder();
  const std::string source = folder + (data[0] == 'b' ? "/page.bmp" : "/page.jpg");
  WriteWholeFile(source, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  try {
    Cutter(ReadRegions(regions)).SplitImageFile(source, folder + "/out-");
  } catch (const Exception&) {
  }
  return 0;
}
