/*
 * Runs one split of a folder from the command line and turns its outcome into an exit code. The
 * callback set by AddRunCommand puts the positionals in place, gets the regions through
 * WithRegions and calls Run. Run makes its checks, opens the report and the index, and hands
 * RunSplit a RunReporter, through which progress, rows, warnings and failures come back. An error
 * in the checks or in opening those files gives 2; one from opening the folders or from the split
 * itself gives 1.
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

#include "base/exceptions.h"
#include "base/text_escape.h"
#include "cli/align_options.h"
#include "cli/failure_lines.h"
#include "split/index_file.h"
#include "cli/interrupts.h"
#include "cli/progress_bar.h"
#include "cli/report_file.h"
#include "cli/run_arguments.h"
#include "cli/shard_option.h"
#include "split/split_run.h"

namespace orvandel {
namespace {

// Exit codes beyond 0 (all cut), 1 (stopped by a failure) and 2 (usage, coordinate file).
constexpr int kFinishedWithFailures = 3;

// Shows progress, writes the report, tells of failures as the run goes on past them and of
// warnings, and keeps the first pair of images whose outputs collided.
class RunReporter : public SplitObserver {
 public:
  // `report` and `index` are null when the run writes none. Both are borrowed, so they must
  // outlive the reporter, as they do in Run. Progress goes to stderr, which leaves stdout to the
  // summary.
  RunReporter(bool keep_going, bool explain, ReportFile* report, IndexFile* index)
      : progress_(stderr, ::isatty(STDERR_FILENO) ? ProgressBar::Style::kTerminal
                                                  : ProgressBar::Style::kLog),
        keep_going_(keep_going),
        explain_(explain),
        report_(report),
        index_(index) {}

  void ImageDone(const std::string& source_path) override { progress_.ImageDone(source_path); }
  void ImagesFound(int count, bool complete) override { progress_.ImagesFound(count, complete); }
  void OutputsReplaced(const std::string& earlier_source, const std::string& later_source,
                       int /*count*/) override {
    if (first_replaced_.empty()) first_replaced_ = {earlier_source, later_source};
  }
  void ImageReported(const ImageReport& report) override {
    // Rows are written before anything is printed, and whether or not the run keeps going; if Add
    // throws, the messages of this image are not printed.
    if (report_ != nullptr) report_->Add(report);
    if (index_ != nullptr) index_->Add(report);
    if (explain_ && !report.cut_again.empty()) {
      progress_.Print(EscapeBytes(report.source_path) + ": cut again: " + report.cut_again + "\n");
    }
    if (!report.warnings.empty()) {
      progress_.Print(WarningLine(report.source_path, report.warnings));
    }
    // Without --keep-going a failure ends the run and Run's own handler prints it, so printing it
    // here as well would show it twice.
    if (!keep_going_) return;
    for (const std::exception_ptr& failure : report.Failures()) {
      progress_.Print(FailureLines(failure));
    }
  }

  // Ends the progress line, then warns of the first collision.
  void Finish() {
    progress_.Finish();
    if (first_replaced_.empty()) return;
    std::cerr << "warning: outputs of " << EscapeBytes(first_replaced_[1]) << " replaced those of "
              << EscapeBytes(first_replaced_[0]) << " (same output names)\n";
  }

 private:
  ProgressBar progress_;
  bool keep_going_;
  bool explain_;
  ReportFile* report_;
  IndexFile* index_;
  // Empty until the first collision, then exactly two paths: the source whose outputs were
  // replaced and the one that replaced them. Finish relies on that order.
  std::vector<std::string> first_replaced_;
};

// "4 images, 8 files written, 0.01 seconds", with what else happened; a run that goes on past
// failures counts "images cut, failed, warnings" instead.
std::string SummaryLine(const SplitSummary& summary, bool keep_going, double seconds) {
  std::string line = std::to_string(summary.images) + " images";
  // Pages are told apart once a file held more than one, or some were skipped as blank.
  if (summary.pages != summary.images || summary.blank > 0) {
    line += " (" + std::to_string(summary.pages) + " pages)";
  }
  // With 4 images, 6 pages, 1 failure, 2 warnings and 7 files, a run that keeps going reads "4
  // images (6 pages) cut, 1 failed, 2 warnings, 7 files written, 0.05 seconds".
  if (keep_going) {
    line += " cut, " + std::to_string(summary.failed) + " failed, " +
            std::to_string(summary.warnings) + " warnings";
  } else if (summary.warnings > 0) {
    line += ", " + std::to_string(summary.warnings) + " warnings";
  }
  if (summary.blank > 0) line += ", " + std::to_string(summary.blank) + " blank pages";
  if (summary.skipped > 0) line += ", " + std::to_string(summary.skipped) + " skipped (up to date)";
  // Clauses above begin with a comma; from here on each ends with one, because the time always
  // follows.
  line += ", " + std::to_string(summary.files) + " files written, ";
  if (summary.replaced > 0) {
    line += std::to_string(summary.replaced) + " replaced by a later image, ";
  }
  if (summary.output_folder_skipped) line += "output folder inside the input tree not walked, ";
  if (summary.interrupted) line += "interrupted, ";
  // snprintf would cut a longer text short rather than write past the buffer.
  char time[32];
  std::snprintf(time, sizeof time, "%.2f seconds", seconds);
  return line + time;
}

struct Arguments {
  RunArguments run;
  // Stays at 1/1, the whole run, unless --shard is given.
  Share shard;
  bool keep_going = false;
  bool resume = false;
  bool explain = false;
};

// `regions` is empty when the run sorts pages by form.
int Run(const Arguments& arguments, const RegionTable& regions) {
  // The measured time includes the checks and the loading of the layout, but not the reading of
  // the regions, which are handed in ready. A steady clock is not moved by changes to the system
  // time.
  const auto start = std::chrono::steady_clock::now();
  const RunArguments& run = arguments.run;
  // Declared outside the first try block because the second one uses them, partly through borrowed
  // pointers; the optionals let them be built inside it.
  std::optional<ReportFile> report;
  std::optional<RunLayout> layout;
  std::unique_ptr<FieldPlan> fields;
  std::optional<IndexFile> index;
  try {
    GuardRun(run, regions);
    layout.emplace(LoadLayout(run.align, regions));
    GuardRunLayout(run, *layout);
    // Opened only after both guards have passed: without append an existing file is emptied, and
    // it must not be one the run reads.
    if (!run.report.empty()) report.emplace(run.report, false, run.align.SortsForms());
    if (!run.index.empty() || !run.name_by.empty()) {
      fields = LoadFieldPlan(run.regions, regions, run.align.reference, run.name_by);
    }
    if (!run.index.empty()) {
      // The plan has been loaded by now, since the condition above holds whenever an index is
      // asked for.
      index.emplace(run.index, fields->Fields());
    }
  } catch (const std::exception& failure) {
    std::cerr << FailureLines(failure);
    return 2;
  }
  // Must live as long as the split, since the options carry its token and the exit code is taken
  // from it afterwards.
  Interrupts interrupts;
  try {
    RunReporter reporter(arguments.keep_going, arguments.explain, report ? &*report : nullptr,
                         index ? &*index : nullptr);
    SplitRunOptions options = BuildRunOptions(run, interrupts.Token());
    // A share counts from 1 and the engine from 0: --shard 2/3 gives shard 1 of 3, and the default
    // 1/1 gives shard 0 of 1.
    options.shard = arguments.shard.index - 1;
    options.shard_count = arguments.shard.count;
    options.keep_going = arguments.keep_going;
    options.resume = arguments.resume;
    SetAlignment(options, run.align);
    // Borrowed, and null when neither --index nor --name-by was given; `fields` owns the plan
    // until Run returns.
    options.fields = fields.get();
    const SplitSummary summary = RunSplit(*layout, options, reporter);
    // Not reached when RunSplit throws, so such a run prints neither the collision warning nor the
    // summary.
    reporter.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s\n", SummaryLine(summary, arguments.keep_going, seconds).c_str());
    if (layout->Aligns()) {
      std::printf("%d %s aligned, largest shift %.1f pixels, largest angle %.2f degrees\n",
                  summary.aligned, summary.pages != summary.images ? "pages" : "images",
                  summary.largest_shift, summary.largest_angle);
    }
    // Tested before the failures, so an interrupted run keeps the signal's code even when images
    // failed. Shells use 128 plus the signal number, which makes 130 for SIGINT (2).
    if (summary.interrupted) return 128 + interrupts.Signal();
    return summary.failed > 0 ? kFinishedWithFailures : 0;
  } catch (const std::exception& failure) {
    std::cerr << FailureLines(failure);
    return 1;
  }
}

}  // namespace

void AddRunCommand(CLI::App& app, int& exit_code) {
  // Parsing happens after this function has returned, so the callbacks hold copies of the shared
  // pointer to keep the bound fields alive. `exit_code` is held by reference and must outlive the
  // parsing.
  auto arguments = std::make_shared<Arguments>();
  CLI::App* run =
      app.add_subcommand("run", "Cut every image of a folder, as the split button does.");
  AddRunArguments(*run, arguments->run,
                  {"input folder", "top input folder", "process the images of all subfolders too",
                   "write a CSV row per image (source,status,warnings,files,outputs,error,ms, "
                   "and where an aligned page landed: dx,dy,angle,scale_x,scale_y,turned,"
                   "places_agreed,places_sought; with --forms, form)"});
  run->add_option_function<std::string>(
         "--shard",
         [arguments](const std::string& text) {
           // The share is worked out during parsing, so a wrong value is refused as a usage error
           // before any folder is touched.
           const ShareChoice choice = ParseShare(text, ProcessEnvironment);
           if (!choice.share) throw CLI::ValidationError("--shard", choice.error);
           arguments->shard = *choice.share;
         },
         "cut only share K of N disjoint shares (K/N, 1 <= K <= N); N runs with the same "
         "arguments together write what one run writes. auto takes K and N from a Slurm job "
         "array; auto/N takes K from the Slurm array task ID (1..N) or from a Kubernetes "
         "indexed Job's JOB_COMPLETION_INDEX (0..N-1)")
      ->type_name("K/N|auto|auto/N")
      // Which share would write a name known only once its page is cut cannot be told.
      ->excludes("--name-by");
  run->add_flag("--keep-going", arguments->keep_going,
                "report a failing image or folder and go on with the others (exit code 3 when "
                "any failed)");
  CLI::Option* resume =
      run->add_flag("--resume", arguments->resume,
                    "skip images whose outputs a run with these choices left and nothing "
                    "changed since (noted in OUTPUT/.orvandel-resume*)");
  run->add_flag("--explain", arguments->explain,
                "with --resume: say on stderr why each image is cut again")
      ->needs(resume);
  run->callback([arguments, &exit_code] {
    RunArguments& run_arguments = arguments->run;
    // Comes first because with --forms the first positional is not a coordinate file; the fields
    // must be in their places before WithRegions reads them.
    PlacePositionals(run_arguments.align, run_arguments.regions, run_arguments.input,
                     run_arguments.output, "INPUT", "OUTPUT");
    exit_code = WithRegions(run_arguments.align, run_arguments.regions,
                            [&](const RegionTable& regions) { return Run(*arguments, regions); });
  });
}

}  // namespace orvandel
