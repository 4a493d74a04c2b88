#include "cli/load_regions.h"

#include <exception>
#include <iostream>

#include "base/file_io.h"
#include "regions/coordinate_file.h"

namespace orvandel {

std::optional<RegionTable> LoadRegions(const std::string& path) {
  RegionTable table;
  try {
    LoadCoordinateText(table, ReadWholeFile(path),
                       [](const std::string& message) { std::cerr << message << '\n'; });
  } catch (const std::exception& error) {
    // Like the window, every failure ends the load with the one message; the cause follows
    // on its own line since a command line has no reason to hide it.
    std::cerr << kLoadFailedMessage << '\n' << error.what() << '\n';
    return std::nullopt;
  }
  return table;
}

}  // namespace orvandel
