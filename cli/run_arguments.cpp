/*
 * Binds the options that two commands share, checks them against one another and translates them
 * into the engine's options. AddRunArguments ties CLI11 options to the fields of a RunArguments,
 * which are filled when the command line is parsed. GuardRun then compares folders, report and
 * index, and GuardRunLayout adds the check that needs a loaded layout. Both guards look at the
 * folders as given in the arguments, while BuildRunOptions opens them and passes on the opened
 * paths.
 */
#include "cli/run_arguments.h"

#include "base/exceptions.h"
#include "cli/align_options.h"
#include "cli/output_flags.h"
#include "cli/output_guard.h"
#include "folders/file_list.h"
#include "folders/folder_list.h"
#include "regions/region_list.h"

namespace orvandel {
namespace {

// `folder` as the window's folder list opens it; a failure names the folder and what it is for.
std::string OpenedFolder(const std::string& folder, const std::string& role) {
  // The exception is caught by non-const reference so that the path and cause are set on the
  // object in flight, which the bare throw passes on. Details set deeper down are kept; only empty
  // ones are filled, for example with "the done folder cannot be opened".
  try {
    return FolderList(folder).OpenFolder();
  } catch (Exception& failure) {
    if (failure.Path().empty()) failure.SetPath(folder);
    if (failure.Cause().empty()) failure.SetCause("the " + role + " cannot be opened");
    throw;
  }
}

// The folders of a run as its guards look at them.
WalkOptions GuardedWalk(const RunArguments& arguments) {
  // Fields not set here, the mask among them, keep the defaults of WalkOptions, so the folder
  // checks do not depend on --inputs.
  WalkOptions walk;
  walk.top = arguments.input;
  walk.output = arguments.output;
  walk.mirror = arguments.mirror;
  walk.subfolders = arguments.subfolders;
  return walk;
}

}  // namespace

void AddRunArguments(CLI::App& command, RunArguments& arguments, const RunArgumentTexts& texts) {
  // Set before AddInputsOption is given the same field, so that the mask already holds a value
  // when --inputs is not used.
  arguments.input_mask = std::string(kImageMask);
  arguments.input_role = texts.input_role;
  // With --forms the folder of forms takes the place of REGIONS (PlacePositionals).
  command.add_option("REGIONS", arguments.regions, "coordinate file (not with --forms)");
  // CLI11 fills positionals in the order they are added, so REGIONS, INPUT and OUTPUT must stay in
  // this order. None is marked as required here.
  command.add_option("INPUT", arguments.input, texts.input);
  command.add_option("OUTPUT", arguments.output, "output folder");
  command.add_flag("--subfolders", arguments.subfolders, texts.subfolders);
  command.add_flag("--mirror", arguments.mirror,
                   "put each subfolder's outputs in a mirrored subfolder of OUTPUT");
  command.add_option("--jobs", arguments.jobs,
                     "images cut at once (default: one per CPU this process may use, as its CPU "
                     "affinity and cgroup CPU quota allow)")
      ->check(CLI::Range(1, 1024));
  AddInputsOption(command, arguments.input_mask);
  command.add_option("--report", arguments.report, texts.report);
  // The check admits only the two words, so comparing with "skip" is enough. Without the option
  // the callback does not run and skip_blank stays false, the same as "cut".
  command
      .add_option_function<std::string>(
          "--blank",
          [&arguments](const std::string& choice) { arguments.skip_blank = choice == "skip"; },
          "skip: a page with next to no ink is reported blank and cut to nothing; cut (the "
          "default): every page is cut")
      ->check(CLI::IsMember({"skip", "cut"}))
      ->type_name("skip|cut");
  command.add_option("--done", arguments.done,
                     "move each source into FOLDER (same path below it, never replacing a file: "
                     "a name taken gets -1, -2, ...) once all its outputs are in place; notes what "
                     "was cut as a resumed run does, so a run stopped before a move only moves")
      ->type_name("FOLDER");
  command.add_flag("--strict", arguments.strict,
                   "a page whose data are damaged (a truncated JPEG) fails instead of being cut "
                   "with what could be decoded");
  AddAlignOptions(command, arguments.align);
  AddOutputFlags(command, arguments.output_options);
  // The two calls from here on exclude --forms by name, and CLI11 throws at once when that name is
  // unknown, so they must stay below the call that adds it.
  AddIndexOption(command, arguments.index);
  AddNameByOption(command, arguments.name_by);
}

// CLI11 makes an exclusion mutual, so the pair is refused in whichever order the two options are
// typed.
void AddNameByOption(CLI::App& command, std::string& name_by) {
  command
      .add_option("--name-by", name_by,
                  "name every output of a page by the value of its barcode field NAME (from "
                  "REGIONS' side file) instead of the source's name; bytes other than A-Z a-z "
                  "0-9 . _ - and a leading . become _; a page whose barcode cannot be read "
                  "fails, or where the run goes on past failures is cut under the source's "
                  "name with a warning")
      ->type_name("NAME")
      ->excludes("--forms");
}

void AddIndexOption(CLI::App& command, std::string& index) {
  command
      .add_option("--index", index,
                  "write a CSV row per output: source,page,region,name,kind,output,x,y,width,"
                  "height,ink,state,value (names and kinds from REGIONS' side file, e.g. "
                  "regions.fields beside regions.csv; ink per mille; state blank/filled, "
                  "unmarked/marked or unread/read; value a barcode's text)")
      ->type_name("FILE")
      ->excludes("--forms");
}

void GuardRun(const RunArguments& arguments, const RegionTable& regions) {
  WalkOptions walk = GuardedWalk(arguments);
  RefuseOutputFolderOverInput(walk);
  if (!arguments.done.empty()) {
    // Sources moved into their own folder would be moved onto themselves.
    walk.output = arguments.done;
    // mirror speaks of the subfolders of OUTPUT, so it is cleared before the same walk stands for
    // the done folder.
    walk.mirror = false;
    RefuseOutputFolderOverInput(walk);
  }
  // Filled by position, with two bools side by side: swapping them would still compile.
  const RunPlaces places{arguments.input,
                         arguments.output,
                         arguments.subfolders,
                         arguments.mirror,
                         // Outputs of forms lie in the forms' folders, never beside the report.
                         arguments.align.SortsForms() ? 0 : regions.RegionCount(),
                         arguments.output_options.format,
                         arguments.input_mask};
  // The order matters, as the report check below picks entries by position. An input that was not
  // given stays in the list with an empty path.
  const std::vector<InputFile> inputs = {
      {"coordinate file", arguments.regions},
      {"reference page", arguments.align.reference},
      {"field file", arguments.regions.empty() ? "" : FieldFilePathOf(arguments.regions)}};
  if (!arguments.report.empty()) {
    RefuseOutputOverInputs(arguments.report, {inputs[0], inputs[1]});
    RefuseReportInRun(arguments.report, places);
  }
  if (!arguments.index.empty()) {
    // Report and index are both written during the run, so the index is also held against the
    // report; the copy leaves the shared list as it was.
    std::vector<InputFile> index_inputs = inputs;
    index_inputs.push_back({"report", arguments.report});
    RefuseOutputOverInputs(arguments.index, index_inputs);
    RefuseReportInRun(arguments.index, places);
  }
}

// Separate from GuardRun because it needs the layout, which the callers load only after GuardRun
// has passed.
void GuardRunLayout(const RunArguments& arguments, const RunLayout& layout) {
  RefuseOutputsAmongSources(layout, GuardedWalk(arguments));
}

SplitRunOptions BuildRunOptions(const RunArguments& arguments, const std::stop_token& stop) {
  SplitRunOptions options;
  // The input folder is opened first, so when both folders fail the message is about the input.
  options.walk.top = OpenedFolder(arguments.input, arguments.input_role);
  options.walk.output = OpenedFolder(arguments.output, "output folder");
  options.walk.subfolders = arguments.subfolders;
  options.walk.mirror = arguments.mirror;
  options.walk.mask = arguments.input_mask;
  // 0 gets here only when --jobs is not given, since the option's range starts at 1; it stands for
  // the default number of jobs.
  options.jobs = arguments.jobs;
  options.output = arguments.output_options;
  options.skip_blank = arguments.skip_blank;
  if (!arguments.done.empty()) options.done_folder = OpenedFolder(arguments.done, "done folder");
  options.strict = arguments.strict;
  // A copied stop_token shares its stop state with the original, so a stop requested later is seen
  // through this copy too.
  options.stop = stop;
  return options;
}

}  // namespace orvandel
