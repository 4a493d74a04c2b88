#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace orvandel {

/// Adds `--align REFERENCE` and `--deskew` (which needs --align) to a cutting subcommand.
void AddAlignOptions(CLI::App& command, std::string& reference, bool& deskew);

}  // namespace orvandel
