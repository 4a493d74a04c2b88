#pragma once

#include <CLI/CLI.hpp>

namespace orvandel {

/// Registers `run REGIONS.csv INPUT OUTPUT [--subfolders] [--mirror] [--jobs N] [--shard S]`
/// (S: K/N, auto or auto/N, see ParseShare):
/// the window's split run without a window. Exits 0 on success, 1 with the error text when the
/// run fails, 2 when the coordinate file fails to load.
void AddRunCommand(CLI::App& app, int& exit_code);

}  // namespace orvandel
