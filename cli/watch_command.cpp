#include "cli/watch_command.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "base/text_escape.h"
#include "cli/align_options.h"
#include "cli/failure_lines.h"
#include "cli/interrupts.h"
#include "split/index_file.h"
#include "cli/report_file.h"
#include "cli/run_arguments.h"
#include "folders/folder_watch.h"
#include "split/split_run.h"

namespace orvandel {
namespace {

struct Arguments {
  RunArguments run;
  double settle = 2;
  bool poll = false;
};

// A line on stdout for every image cut, failures and warnings on stderr as a run prints them,
// and a report row for every image cut or failed; images found up to date pass in silence.
class WatchReporter : public SplitObserver {
 public:
  WatchReporter(ReportFile* report, IndexFile* index) : report_(report), index_(index) {}

  void ImageReported(const ImageReport& report) override {
    if (report.status == ImageReport::Status::kSkipped) return;
    if (report_ != nullptr) report_->Add(report);
    if (index_ != nullptr) index_->Add(report);
    if (!report.warnings.empty()) std::cerr << WarningLine(report.source_path, report.warnings);
    for (const std::exception_ptr& failure : report.Failures()) {
      std::cerr << FailureLines(failure);
    }
    if (report.status == ImageReport::Status::kFailed) return;
    std::printf("cut %s: %zu files\n", EscapeBytes(report.source_path).c_str(),
                report.outputs.size());
    std::fflush(stdout);
  }

 private:
  ReportFile* report_;
  IndexFile* index_;
};

// The wall clock, not a steady one, because the result is compared with the change times of files.
struct timespec Now() {
  struct timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool Before(const struct timespec& a, const struct timespec& b) {
  // Strictly earlier: a file changed at the very instant a run began does not count as seen by it.
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Makes the output folder again when it went away; true when the whole tree must be cut again.
bool RenewedOutput(KeptFolder& output, const std::string& folder) {
  if (!output.Renew()) return false;
  std::fprintf(stderr, "the output folder %s was gone or replaced: looking at the whole tree again\n",
               EscapeBytes(folder).c_str());
  return true;
}

// `regions` is empty when the watch sorts pages by form.
int Watch(const Arguments& arguments, const RegionTable& regions) {
  const RunArguments& run = arguments.run;
  std::optional<ReportFile> report;
  std::optional<RunLayout> layout;
  Interrupts interrupts;
  SplitRunOptions options;
  std::optional<KeptFolder> output;
  std::unique_ptr<FieldPlan> fields;
  std::optional<IndexFile> index;
  try {
    GuardRun(run, regions);
    options = BuildRunOptions(run, interrupts.Token());
    output.emplace(options.walk.output);
    layout.emplace(LoadLayout(run.align, regions));
    GuardRunLayout(run, *layout);
    if (!run.report.empty()) report.emplace(run.report, /*append=*/true, run.align.SortsForms());
    if (!run.index.empty() || !run.name_by.empty()) {
      fields = LoadFieldPlan(run.regions, regions, run.align.reference, run.name_by);
    }
    if (!run.index.empty()) {
      index.emplace(run.index, fields->Fields(), /*append=*/true);
    }
  } catch (const std::exception& failure) {
    std::cerr << FailureLines(failure);
    return 2;
  }
  options.walk.keep_going = true;
  options.keep_going = true;
  options.resume = true;
  SetAlignment(options, run.align);
  options.fields = fields.get();

  try {
    // A file unchanged (ctime) since before the last run began was seen by that run, unless it
    // was left out as still being written; only the others are worth tracking.
    struct timespec last_run{};
    std::unique_ptr<FolderWatch> watch;
    watch = std::make_unique<FolderWatch>(
        FolderWatchOptions{.top = options.walk.top,
                           .subfolders = run.subfolders,
                           .skip = options.walk.output,
                           .mask = run.input_mask,
                           .poll = arguments.poll,
                           .settle = std::chrono::milliseconds(
                               std::llround(arguments.settle * 1000))},
        [&last_run](const std::string&, const struct stat& status) {
          return Before(status.st_ctim, last_run);
        });
    std::stop_callback wake(options.stop, [&watch] { watch->Interrupt(); });
    options.walk.leave_out = [&watch](const std::string& path) { return watch->InFlight(path); };

    WatchReporter reporter(report ? &*report : nullptr, index ? &*index : nullptr);
    std::fprintf(stderr, "watching %s%s\n", EscapeBytes(options.walk.top).c_str(),
                 watch->Polling() ? " (listing every settle period: no events here)" : "");
    watch->Scan();
    // The whole tree at first and after lost events. Then, where events tell what arrived, only
    // the files that did, so that neither time nor memory grows with the files already cut;
    // where the tree is listed anyway, the whole tree again.
    bool whole_tree = true;
    // After lost events the whole tree is looked at again until a look finds nothing to cut.
    bool rescanning = false;
    std::vector<std::string> arrived;
    while (!options.stop.stop_requested()) {
      if (RenewedOutput(*output, options.walk.output)) whole_tree = true;
      if (whole_tree || !arrived.empty()) {
        last_run = Now();
        try {
          if (whole_tree || watch->Polling() ||
              !RunSplitOnNewFiles(*layout, options, arrived, reporter)) {
            const SplitSummary summary = RunSplit(*layout, options, reporter);
            rescanning = rescanning && summary.images > 0;
          }
        } catch (const Exception&) {
          // A run fails when its output folder is taken away under it: made again next round.
          if (output->Unchanged()) throw;
        }
        if (!output->Unchanged()) continue;
      }
      WatchBatch batch = rescanning ? WatchBatch{.files = {}, .rescan = true}
                                    : watch->Wait(std::chrono::seconds(60));
      if (batch.rescan) {
        if (!rescanning) std::fprintf(stderr, "events were lost: looking at the whole tree again\n");
        rescanning = true;
        last_run = {};
        watch->Scan();
      }
      whole_tree = batch.rescan;
      arrived = std::move(batch.files);
    }
    return 0;
  } catch (const std::exception& failure) {
    std::cerr << FailureLines(failure);
    return 1;
  }
}

}  // namespace

void AddWatchCommand(CLI::App& app, int& exit_code) {
  auto arguments = std::make_shared<Arguments>();
  CLI::App* watch = app.add_subcommand(
      "watch", "Cut every image of a folder, then every image that arrives, until stopped.");
  AddRunArguments(*watch, arguments->run,
                  {"watched folder", "watched input folder",
                   "watch all subfolders too, also those made later",
                   "append a CSV row per image cut or failed to FILE"});
  // Pages named by value are cut again on every look at the tree (any page may bear another's
  // value): only sources moved out once cut keep the watch from cutting them over and over.
  watch->get_option("--name-by")->needs(watch->get_option("--done"));
  watch->add_option("--settle", arguments->settle,
                    "where the file system sends no events, take a file once its size and time "
                    "stayed the same this many seconds (default 2)")
      ->check(CLI::Range(0.1, 3600.0));
  watch->add_flag("--poll", arguments->poll,
                  "list the folders every settle period even where the file system sends events");
  watch->callback([arguments, &exit_code] {
    RunArguments& run = arguments->run;
    PlacePositionals(run.align, run.regions, run.input, run.output, "INPUT", "OUTPUT");
    exit_code = WithRegions(run.align, run.regions,
                            [&](const RegionTable& regions) { return Watch(*arguments, regions); });
  });
}

}  // namespace orvandel
