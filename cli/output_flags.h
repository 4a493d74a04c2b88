#pragma once

#include <CLI/CLI.hpp>

#include "split/output_options.h"

namespace orvandel {

/// Adds --format, --quality, --gray and --keep-dpi to a command that writes outputs; they
/// fill `options`, which must outlive the parse.
void AddOutputFlags(CLI::App& command, OutputOptions& options);

}  // namespace orvandel
