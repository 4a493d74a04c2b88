#pragma once

#include <CLI/CLI.hpp>

namespace orvandel {

/// Registers `preview REGIONS.csv IMAGE OUT.png [--scale S] [--page N]`: loads the regions as
/// `check` does (a failed load exits 2), then writes page N (from 1, default 1) of IMAGE scaled
/// by S (default: 1000 pixels on its longer side, never enlarged) as a PNG file with
/// every region outlined and numbered; regions that reach outside the page or have no area are
/// drawn in the warning colour and named on stderr, one warning line each. A failure to read
/// the image or write the file prints the error box's text on stderr and exits 1.
void AddPreviewCommand(CLI::App& app, int& exit_code);

}  // namespace orvandel
