/*
 * Ties the alignment flags to an AlignChoice and lets a command's positionals, coordinate table
 * and layout follow from it. The flags are registered before parsing; afterwards PlacePositionals
 * must run before the paths are used, since with --forms the parser has put them one slot too
 * early.
 */
#include "cli/align_options.h"

#include <iostream>
#include <optional>

#include "align/page_registrar.h"
#include "base/text_escape.h"
#include "cli/load_regions.h"

namespace orvandel {

void AddAlignOptions(CLI::App& command, AlignChoice& align) {
  CLI::Option* reference = command.add_option(
      "--align", align.reference,
      "align every image to this page (the one the regions were drawn on) before cutting; each "
      "region moves with its centre, and an image that cannot be aligned fails");
  command
      .add_option("--forms", align.forms,
                  "sort pages by form: FOLDER holds per form a reference page and its coordinate "
                  "file of the same name (invoice.jpg, invoice.csv); each page is aligned to the "
                  "form it fits and cut with its regions into OUTPUT/<form>/; takes the place of "
                  "REGIONS, and a page that fits no form fails")
      ->excludes(reference);
  command.add_flag("--deskew", align.deskew,
                   "with --align or --forms: resample the regions so that turn and scale are "
                   "undone");
  command.add_flag("--accept-weak", align.accept_weak,
                   "with --align or --forms: cut a page aligned on few places (fewer than " +
                       std::to_string(kSureMatched) +
                       " agreeing) with a warning, for checking by eye, instead of failing it");
  // Checked once parsing is complete, when both values are known: CLI11's needs() would demand
  // both options, not either one. `align` is captured by reference, so it must outlive the parse.
  command.parse_complete_callback([&align] {
    if (align.deskew && !align.Aligns() && !align.SortsForms()) {
      throw CLI::RequiresError("--deskew", "--align or --forms");
    }
    if (align.accept_weak && !align.Aligns() && !align.SortsForms()) {
      throw CLI::RequiresError("--accept-weak", "--align or --forms");
    }
  });
}

void PlacePositionals(const AlignChoice& align, std::string& regions, std::string& second,
                      std::string& third, const char* second_name, const char* third_name) {
  if (!align.SortsForms()) {
    if (regions.empty()) throw CLI::RequiredError("REGIONS");
    if (second.empty()) throw CLI::RequiredError(second_name);
    if (third.empty()) throw CLI::RequiredError(third_name);
    return;
  }
  if (!third.empty()) {
    throw CLI::ValidationError("--forms", std::string("the forms take the place of REGIONS: give ") +
                                              second_name + " and " + third_name + " only");
  }
  // The parser fills slots from the left, so an empty first slot here means that the second-named
  // argument is missing.
  if (regions.empty()) throw CLI::RequiredError(second_name);
  if (second.empty()) throw CLI::RequiredError(third_name);
  // Moves the last slot first, so that nothing is overwritten: "a.tif", "out/p-", "" becomes "",
  // "a.tif", "out/p-". The clear is needed because a moved-from string has unspecified content.
  third = std::move(second);
  second = std::move(regions);
  regions.clear();
}

int WithRegions(const AlignChoice& align, const std::string& regions,
                const std::function<int(const RegionTable&)>& command) {
  // No file is loaded here, as `regions` is already empty after PlacePositionals.
  if (align.SortsForms()) return command(RegionTable());
  const std::optional<RegionTable> table = LoadRegions(regions);
  return table ? command(*table) : 2;
}

RunLayout LoadLayout(const AlignChoice& align, const RegionTable& regions) {
  // Exceptions pass through to the caller; CutOneImage turns them into exit code 2.
  return RunLayout::Chosen(align, regions, [](const std::string& message) {
    std::cerr << EscapeBytes(message) << '\n';
  });
}

}  // namespace orvandel
