/*
 * Registers the run command and carries it out, from parsed options to exit code. The option
 * parser fills one shared set of arguments; the callback puts the positionals in place, has the
 * regions loaded and hands them to the run. The run first opens the report and loads what pages
 * are aligned to, so that a failure there exits 2 before any image is cut. It then starts the
 * split with an observer that feeds the progress line and the report, and turns the summary it
 * gets back into a line on stdout and an exit code.
 */
#include "cli/run_command.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "align/reference_page.h"
#include "base/exceptions.h"
#include "base/text_escape.h"
#include "cli/align_options.h"
#include "cli/failure_lines.h"
#include "cli/interrupts.h"
#include "cli/output_flags.h"
#include "cli/output_guard.h"
#include "cli/progress_bar.h"
#include "cli/report_file.h"
#include "cli/shard_option.h"
#include "folders/file_list.h"
#include "folders/folder_list.h"
#include "split/split_run.h"

namespace orvandel {
namespace {

// Exit codes beyond 0 (all cut), 1 (stopped by a failure) and 2 (usage, coordinate file).
constexpr int kFinishedWithFailures = 3;

// Shows progress, writes the report, tells of failures as the run goes on past them and of
// warnings, and keeps the first pair of images whose outputs collided.
class RunReporter : public SplitObserver {
 public:
  // `report` may be null, when no report was asked for; it is not owned and must outlive the
  // reporter.
  RunReporter(bool keep_going, ReportFile* report)
      : progress_(stderr, ::isatty(STDERR_FILENO) ? ProgressBar::Style::kTerminal
                                                  : ProgressBar::Style::kLog),
        keep_going_(keep_going),
        report_(report) {}

  void ImageDone(const std::string& source_path) override { progress_.ImageDone(source_path); }
  void ImagesFound(int count, bool complete) override { progress_.ImagesFound(count, complete); }
  void OutputsReplaced(const std::string& earlier_source, const std::string& later_source,
                       int /*count*/) override {
    // Later collisions are not kept here; SummaryLine gives the number of replaced files.
    if (first_replaced_.empty()) first_replaced_ = {earlier_source, later_source};
  }
  void ImageReported(const ImageReport& report) override {
    // Lines about an image go through progress_.Print and not straight to stderr, where they would
    // run into a progress line still standing on the terminal.
    if (report_ != nullptr) report_->Add(report);
    if (!report.warnings.empty()) {
      progress_.Print(WarningLine(report.source_path, report.warnings));
    }
    // Without keep_going the failure is not printed here, since Run prints the exception that ends
    // the run, and it would show twice.
    if (report.failure && keep_going_) {
      // An exception_ptr gives its text only by being rethrown; it is caught at once, so the run
      // goes on.
      try {
        std::rethrow_exception(report.failure);
      } catch (const std::exception& failure) {
        progress_.Print(FailureLines(failure));
      }
    }
  }

  // Ends the progress line, then warns of the first collision.
  void Finish() {
    // The progress line goes first because the warning is written to std::cerr directly, past
    // Print.
    progress_.Finish();
    if (first_replaced_.empty()) return;
    std::cerr << "warning: outputs of " << EscapeBytes(first_replaced_[1]) << " replaced those of "
              << EscapeBytes(first_replaced_[0]) << " (same output names)\n";
  }

 private:
  ProgressBar progress_;
  bool keep_going_;
  ReportFile* report_;
  // Empty until a collision, then exactly two paths: the earlier source, whose outputs were lost,
  // and the later one.
  std::vector<std::string> first_replaced_;
};

// "4 images, 8 files written, 0.01 seconds", with what else happened; a run that goes on past
// failures counts "images cut, failed, warnings" instead.
std::string SummaryLine(const SplitSummary& summary, bool keep_going, double seconds) {
  // Parts that do not apply are left out. With keep_going, 4 images, 1 failed, no warnings, 2
  // skipped and 8 files give "4 images cut, 1 failed, 0 warnings, 2 skipped (up to date), 8 files
  // written, 0.01 seconds". From the files on, each part brings its own trailing comma, so the
  // time can always close the line.
  std::string line = std::to_string(summary.images) + " images";
  if (keep_going) {
    line += " cut, " + std::to_string(summary.failed) + " failed, " +
            std::to_string(summary.warnings) + " warnings";
  }
  if (summary.skipped > 0) line += ", " + std::to_string(summary.skipped) + " skipped (up to date)";
  line += ", " + std::to_string(summary.files) + " files written, ";
  if (summary.replaced > 0) {
    line += std::to_string(summary.replaced) + " replaced by a later image, ";
  }
  if (summary.output_folder_skipped) line += "output folder inside the input tree not walked, ";
  if (summary.interrupted) line += "interrupted, ";
  char time[32];
  std::snprintf(time, sizeof time, "%.2f seconds", seconds);
  return line + time;
}

// What the command line fills in; the values here hold for options not given. A jobs of 0 means
// "not given", as the option itself takes only 1 to 1024.
struct Arguments {
  std::string regions;
  std::string input;
  std::string output;
  bool subfolders = false;
  bool mirror = false;
  std::string input_mask = std::string(kImageMask);
  int jobs = 0;
  Share shard;
  bool keep_going = false;
  bool resume = false;
  std::string report;
  AlignChoice align;
  OutputOptions output_options;
};

// `folder` as the window's folder list opens it; a failure names the folder and what it is for.
std::string OpenedFolder(const std::string& folder, const std::string& role) {
  try {
    return FolderList(folder).OpenFolder();
  } catch (Exception& failure) {
    // Only gaps are filled, so a path or cause that the failure already carries is kept.
    if (failure.Path().empty()) failure.SetPath(folder);
    if (failure.Cause().empty()) failure.SetCause("the " + role + " cannot be opened");
    throw;
  }
}

// The run with its folders taken as the window's folder lists open them.
SplitRunOptions RunOptions(const Arguments& arguments, const std::stop_token& stop) {
  SplitRunOptions options;
  // The input is opened first, so when neither folder opens, the failure names the input folder.
  options.walk.top = OpenedFolder(arguments.input, "input folder");
  options.walk.output = OpenedFolder(arguments.output, "output folder");
  options.walk.subfolders = arguments.subfolders;
  options.walk.mirror = arguments.mirror;
  options.walk.mask = arguments.input_mask;
  options.jobs = arguments.jobs;
  // Shares count from 1 on the command line and from 0 in the options: 2/5 becomes shard 1 of
  // shard_count 5.
  options.shard = arguments.shard.index - 1;
  options.shard_count = arguments.shard.count;
  options.keep_going = arguments.keep_going;
  options.resume = arguments.resume;
  options.stop = stop;
  options.output = arguments.output_options;
  return options;
}

// `regions` is empty when the run sorts pages by form.
int Run(const Arguments& arguments, const RegionTable& regions) {
  // Taken before the reference and forms load, so the seconds in the summary include that time.
  const auto start = std::chrono::steady_clock::now();
  const bool sorts_forms = arguments.align.SortsForms();
  std::optional<ReportFile> report;
  if (!arguments.report.empty()) {
    try {
      // Both refusals must come before the report is opened, since opening it without append
      // empties a file that is already there.
      RefuseOutputOverInputs(arguments.report, {{"coordinate file", arguments.regions},
                                                {"reference page", arguments.align.reference}});
      // Outputs of forms lie in the forms' folders, never beside the report.
      RefuseReportInRun(arguments.report,
                        {arguments.input, arguments.output, arguments.subfolders, arguments.mirror,
                         sorts_forms ? 0 : regions.RegionCount(), arguments.output_options.format});
      report.emplace(arguments.report, false, sorts_forms);
    } catch (const std::exception& failure) {
      std::cerr << FailureLines(failure);
      return 2;
    }
  }
  // Declared outside the try block below because the options hold plain pointers to them, which
  // must stay valid throughout RunSplit. Either may stay null, which means no such alignment.
  std::unique_ptr<ReferencePage> reference;
  std::unique_ptr<FormSet> forms;
  try {
    reference = LoadReference(arguments.align);
    if (sorts_forms) forms = LoadForms(arguments.align);
  } catch (const std::exception& failure) {
    std::cerr << FailureLines(failure);
    return 2;
  }
  Interrupts interrupts;
  try {
    // Lives inside the try block, so when RunSplit throws, its progress bar is destroyed and
    // clears its line before the handler prints the error.
    RunReporter reporter(arguments.keep_going, report ? &*report : nullptr);
    SplitRunOptions options = RunOptions(arguments, interrupts.Token());
    options.align_reference = reference.get();
    options.align_reference_path = arguments.align.reference;
    options.forms = forms.get();
    options.deskew = arguments.align.deskew;
    const SplitSummary summary = RunSplit(regions, options, reporter);
    reporter.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The summary goes to stdout while progress, warnings and failures go to stderr, so either can
    // be redirected alone.
    std::printf("%s\n", SummaryLine(summary, arguments.keep_going, seconds).c_str());
    if (reference || forms) {
      std::printf("%d images aligned, largest shift %.1f pixels, largest angle %.2f degrees\n",
                  summary.aligned, summary.largest_shift, summary.largest_angle);
    }
    // Tested before the failures, so an interrupted run tells of the signal even if images failed
    // too. By the shell's custom the code is 128 plus the signal number: 143 for signal 15.
    if (summary.interrupted) return 128 + interrupts.Signal();
    return summary.failed > 0 ? kFinishedWithFailures : 0;
  } catch (const std::exception& failure) {
    std::cerr << FailureLines(failure);
    return 1;
  }
}

}  // namespace

void AddRunCommand(CLI::App& app, int& exit_code) {
  // Shared with the callbacks, which run during parsing, after this function has returned; the
  // options also write into its members by reference. The caller's exit_code is held by reference
  // and must live as long.
  auto arguments = std::make_shared<Arguments>();
  CLI::App* run =
      app.add_subcommand("run", "Cut every image of a folder, as the split button does.");
  // With --forms the folder of forms takes the place of REGIONS (PlacePositionals).
  run->add_option("REGIONS", arguments->regions, "coordinate file (not with --forms)");
  // None of the three positionals is marked required, as their number depends on --forms, which
  // the parser does not take into account here.
  run->add_option("INPUT", arguments->input, "top input folder");
  run->add_option("OUTPUT", arguments->output, "output folder");
  run->add_flag("--subfolders", arguments->subfolders, "process the images of all subfolders too");
  run->add_flag("--mirror", arguments->mirror,
                "put each subfolder's outputs in a mirrored subfolder of OUTPUT");
  run->add_option("--jobs", arguments->jobs,
                  "images cut at once (default: one per hardware thread)")
      ->check(CLI::Range(1, 1024));
  // Parsed by a function because the text may need the environment to become a share. Throwing
  // ValidationError makes a bad share a usage error of the parser, before the run starts.
  run->add_option_function<std::string>(
         "--shard",
         [arguments](const std::string& text) {
           const ShareChoice choice = ParseShare(text, ProcessEnvironment);
           if (!choice.share) throw CLI::ValidationError("--shard", choice.error);
           arguments->shard = *choice.share;
         },
         "cut only share K of N disjoint shares (K/N, 1 <= K <= N); N runs with the same "
         "arguments together write what one run writes. auto takes K and N from a Slurm job "
         "array; auto/N takes K from the Slurm array task ID (1..N) or from a Kubernetes "
         "indexed Job's JOB_COMPLETION_INDEX (0..N-1)")
      ->type_name("K/N|auto|auto/N");
  AddInputsOption(*run, arguments->input_mask);
  run->add_flag("--keep-going", arguments->keep_going,
                "report a failing image or folder and go on with the others (exit code 3 when "
                "any failed)");
  run->add_flag("--resume", arguments->resume,
                "skip images whose outputs a run with these choices left and nothing changed "
                "since (noted in OUTPUT/.orvandel-resume*)");
  run->add_option("--report", arguments->report,
                  "write a CSV row per image (source,status,warnings,files,outputs,error,ms, "
                  "and where an aligned page landed: dx,dy,angle,scale_x,scale_y,turned,"
                  "places_agreed,places_sought; with --forms, form)");
  AddAlignOptions(*run, arguments->align);
  AddOutputFlags(*run, arguments->output_options);
  run->callback([arguments, &exit_code] {
    // Has to come before WithRegions, which reads the regions path, and before Run, which reads
    // the folders: it can change all three.
    PlacePositionals(arguments->align, arguments->regions, arguments->input, arguments->output,
                     "INPUT", "OUTPUT");
    exit_code = WithRegions(arguments->align, arguments->regions,
                            [&](const RegionTable& regions) { return Run(*arguments, regions); });
  });
}

}  // namespace orvandel
