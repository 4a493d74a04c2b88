#pragma once

#include <CLI/CLI.hpp>

namespace orvandel {

/// Registers `cut REGIONS.csv IMAGE PREFIX`: loads the regions as `check` does (a failed load
/// exits 2), then cuts IMAGE into PREFIX + base name + region number files. A failure prints
/// the error box's text on stderr and exits 1.
void AddCutCommand(CLI::App& app, int& exit_code);

}  // namespace orvandel
