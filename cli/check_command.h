#pragma once

#include <CLI/CLI.hpp>

namespace orvandel {

/// Registers `check REGIONS.csv`: loads the coordinate file and prints the region table, one
/// row a line, the label and the four cells separated by tabs. Sets `exit_code` to 0 when the
/// load completes (range messages included) and to 2 when it fails.
void AddCheckCommand(CLI::App& app, int& exit_code);

}  // namespace orvandel
