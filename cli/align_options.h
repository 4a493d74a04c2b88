#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>

#include "align/align_choice.h"
#include "regions/region_table.h"
#include "split/run_layout.h"

namespace orvandel {

/// Adds `--align REFERENCE`, `--forms FOLDER` (not with --align) and `--deskew` (which needs
/// one of them), and `--accept-weak` (likewise) to a cutting subcommand, which fill `align`.
void AddAlignOptions(CLI::App& command, AlignChoice& align);

/// Sorts out the positional arguments of a command whose first names the coordinate file, as
/// parsed into `regions`, `second` and `third` (none of them required by the parser): with
/// --forms the folder of forms takes the coordinate file's place, so the two given move up one
/// (`regions` becomes ""); without, all three are needed. Fails with the parser's errors.
void PlacePositionals(const AlignChoice& align, std::string& regions, std::string& second,
                      std::string& third, const char* second_name, const char* third_name);

/// What `command` returns given the run's coordinate table: with --forms an empty one (each
/// form brings its own), else the table `regions` names, loaded; 2 when it does not load.
int WithRegions(const AlignChoice& align, const std::string& regions,
                const std::function<int(const RegionTable&)>& command);

/// The layout of a run or a cut (RunLayout::Chosen) over `regions` (empty with --forms), the
/// messages of the forms' coordinate files going to stderr; fails as RunLayout::Chosen does.
RunLayout LoadLayout(const AlignChoice& align, const RegionTable& regions);

}  // namespace orvandel
