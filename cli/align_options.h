#pragma once

#include <CLI/CLI.hpp>

#include "align/align_choice.h"

namespace orvandel {

/// Adds `--align REFERENCE` and `--deskew` (which needs --align) to a cutting subcommand, which
/// fill `align`.
void AddAlignOptions(CLI::App& command, AlignChoice& align);

}  // namespace orvandel
