#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "align/reference_page.h"

namespace orvandel {

/// Adds `--align REFERENCE` and `--deskew` (which needs --align) to a cutting subcommand.
void AddAlignOptions(CLI::App& command, std::string& reference, bool& deskew);

/// Loads the reference page at `path` as ReferencePage::Load does, a failure naming the page;
/// fails with "Cannot align pages to the reference page %s" when the page shows fewer than
/// ReferencePage::kLeastMatched distinctive places (too small or too blank), since no page
/// could then be aligned to it.
std::unique_ptr<ReferencePage> LoadReference(const std::string& path);

}  // namespace orvandel
