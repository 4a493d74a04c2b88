#pragma once

#include <CLI/CLI.hpp>

namespace orvandel {

/// `watch REGIONS INPUT OUTPUT`: cuts what a resumable run would cut, then, until SIGINT or
/// SIGTERM, every image that arrives whole in the tree, as one run over the tree as it is then
/// would leave it.
void AddWatchCommand(CLI::App& app, int& exit_code);

}  // namespace orvandel
