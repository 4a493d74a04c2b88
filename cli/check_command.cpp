#include "cli/check_command.h"

#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/exceptions.h"
#include "base/text_escape.h"
#include "cli/failure_lines.h"
#include "cli/load_regions.h"
#include "regions/field_file.h"
#include "regions/region_list.h"
#include "split/cutter.h"

namespace orvandel {

void AddCheckCommand(CLI::App& app, int& exit_code) {
  CLI::App* check =
      app.add_subcommand("check", "Load and validate a coordinate file, print the region table");
  // Owned by the callback, which outlives the parse that fills it.
  auto regions_path = std::make_shared<std::string>();
  check->add_option("REGIONS.csv", *regions_path, "Coordinate file")->required();
  check->callback([regions_path, &exit_code] {
    int bad_rows = 0;
    const std::optional<RegionTable> table = LoadRegions(*regions_path, &bad_rows);
    if (!table) {
      exit_code = 2;
      return;
    }
    // A region no page can be cut into fails here as a bad row does, with the words the cut
    // would fail with.
    const RegionList regions = ReadRegions(*table);
    for (std::size_t i = 0; i < regions.regions.size(); ++i) {
      std::string fault = RegionSizeFault(regions.regions[i], static_cast<int>(i) + 1);
      if (fault.empty()) continue;
      EOutOfResources failure = WithCause(OutOfResources(), std::move(fault));
      failure.SetPath(*regions_path);
      std::cerr << FailureLines(failure);
      exit_code = 2;
      return;
    }
    // With a field file beside it, each row ends in its field's name and kind.
    std::vector<FormField> fields;
    struct stat info;
    if (::stat(FieldFilePathOf(*regions_path).c_str(), &info) == 0) {
      try {
        fields = LoadFieldFile(*regions_path, table->RegionCount());
      } catch (const std::exception& failure) {
        std::cerr << FailureLines(failure);
        exit_code = 2;
        return;
      }
    }
    for (int row = 1; row < table->RowCount(); ++row) {
      std::cout << EscapeBytes(table->Cell(RegionTable::kLabelCol, row));
      for (int col = RegionTable::kX1Col; col < RegionTable::kColCount; ++col) {
        std::cout << '\t' << EscapeBytes(table->Cell(col, row));
      }
      if (const auto i = static_cast<std::size_t>(row - 1); i < fields.size()) {
        std::cout << '\t' << EscapeBytes(fields[i].name) << '\t' << KindOf(fields[i].kind).name;
      }
      std::cout << '\n';
    }
    // A table with a bad row still prints, as the window still loads it; scripts see the exit.
    exit_code = bad_rows > 0 ? 1 : 0;
  });
}

}  // namespace orvandel
