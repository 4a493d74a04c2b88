#pragma once

#include <CLI/CLI.hpp>

#include "split/output_options.h"

namespace orvandel {

/// Adds --format, --quality, --gray and --keep-dpi to a command that writes outputs; they
/// fill `options`, which must outlive the parse.
void AddOutputFlags(CLI::App& command, OutputOptions& options);

/// Adds `--inputs KINDS` (a comma-separated list of jpeg, bmp, tiff, png, pdf, or all), which
/// sets the mask of the files a walk cuts.
void AddInputsOption(CLI::App& command, std::string& mask);

}  // namespace orvandel
