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

#include "align/reference_page.h"
#include "base/exceptions.h"
#include "base/text_escape.h"
#include "cli/align_options.h"
#include "cli/failure_lines.h"
#include "cli/interrupts.h"
#include "cli/output_flags.h"
#include "cli/report_file.h"
#include "folders/file_list.h"
#include "folders/folder_list.h"
#include "folders/folder_watch.h"
#include "split/split_run.h"

namespace orvandel {
namespace {

struct Arguments {
  std::string regions;
  std::string input;
  std::string output;
  bool subfolders = false;
  bool mirror = false;
  int jobs = 0;
  std::string report;
  AlignChoice align;
  std::string input_mask = std::string(kImageMask);
  double settle = 2;
  bool poll = false;
  OutputOptions output_options;
};

// A line on stdout for every image cut, failures and warnings on stderr as a run prints them,
// and a report row for every image cut or failed; images found up to date pass in silence.
class WatchReporter : public SplitObserver {
 public:
  explicit WatchReporter(ReportFile* report) : report_(report) {}

  void ImageReported(const ImageReport& report) override {
    if (report.status == ImageReport::Status::kSkipped) return;
    if (report_ != nullptr) report_->Add(report);
    if (!report.warnings.empty()) std::cerr << WarningLine(report.source_path, report.warnings);
    if (report.status == ImageReport::Status::kFailed) {
      try {
        std::rethrow_exception(report.failure);
      } catch (const std::exception& failure) {
        std::cerr << FailureLines(failure);
      }
      return;
    }
    std::printf("cut %s: %zu files\n", EscapeBytes(report.source_path).c_str(),
                report.outputs.size());
    std::fflush(stdout);
  }

 private:
  ReportFile* report_;
};

struct timespec Now() {
  struct timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// `folder` as the window's folder list opens it; a failure names the folder and what it is for.
std::string OpenedFolder(const std::string& folder, const std::string& role) {
  try {
    return FolderList(folder).OpenFolder();
  } catch (Exception& failure) {
    if (failure.Path().empty()) failure.SetPath(folder);
    if (failure.Cause().empty()) failure.SetCause("the " + role + " cannot be opened");
    throw;
  }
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
  std::optional<ReportFile> report;
  std::unique_ptr<ReferencePage> reference;
  std::unique_ptr<FormSet> forms;
  std::optional<KeptFolder> output;
  SplitRunOptions options;
  try {
    options.walk.top = OpenedFolder(arguments.input, "watched folder");
    options.walk.output = OpenedFolder(arguments.output, "output folder");
    output.emplace(options.walk.output);
    if (options.walk.output == options.walk.top) {
      std::cerr << "The output folder is the watched folder: every output would arrive as a "
                   "new image.\n"
                << EscapeBytes(options.walk.output) << "\n";
      return 2;
    }
    if (!arguments.report.empty()) {
      report.emplace(arguments.report, /*append=*/true, arguments.align.SortsForms());
    }
    reference = LoadReference(arguments.align);
    if (arguments.align.SortsForms()) forms = LoadForms(arguments.align);
  } catch (const std::exception& failure) {
    std::cerr << FailureLines(failure);
    return 2;
  }
  options.walk.subfolders = arguments.subfolders;
  options.walk.mask = arguments.input_mask;
  options.walk.mirror = arguments.mirror;
  options.walk.keep_going = true;
  options.jobs = arguments.jobs;
  options.keep_going = true;
  options.resume = true;
  options.output = arguments.output_options;
  options.align_reference = reference.get();
  options.align_reference_path = arguments.align.reference;
  options.forms = forms.get();
  options.deskew = arguments.align.deskew;

  Interrupts interrupts;
  options.stop = interrupts.Token();
  try {
    // A file unchanged (ctime) since before the last run began was seen by that run, unless it
    // was left out as still being written; only the others are worth tracking.
    struct timespec last_run{};
    std::unique_ptr<FolderWatch> watch;
    watch = std::make_unique<FolderWatch>(
        FolderWatchOptions{.top = options.walk.top,
                           .subfolders = arguments.subfolders,
                           .skip = options.walk.output,
                           .mask = arguments.input_mask,
                           .poll = arguments.poll,
                           .settle = std::chrono::milliseconds(
                               std::llround(arguments.settle * 1000))},
        [&last_run](const std::string&, const struct stat& status) {
          return Before(status.st_ctim, last_run);
        });
    std::stop_callback wake(options.stop, [&watch] { watch->Interrupt(); });
    options.walk.leave_out = [&watch](const std::string& path) { return watch->InFlight(path); };

    WatchReporter reporter(report ? &*report : nullptr);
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
              !RunSplitOnNewFiles(regions, options, arrived, reporter)) {
            const SplitSummary summary = RunSplit(regions, options, reporter);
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
  // With --forms the folder of forms takes the place of REGIONS (PlacePositionals).
  watch->add_option("REGIONS", arguments->regions, "coordinate file (not with --forms)");
  watch->add_option("INPUT", arguments->input, "watched input folder");
  watch->add_option("OUTPUT", arguments->output, "output folder");
  watch->add_flag("--subfolders", arguments->subfolders,
                  "watch all subfolders too, also those made later");
  watch->add_flag("--mirror", arguments->mirror,
                  "put each subfolder's outputs in a mirrored subfolder of OUTPUT");
  watch->add_option("--jobs", arguments->jobs,
                    "images cut at once (default: one per hardware thread)")
      ->check(CLI::Range(1, 1024));
  watch->add_option("--report", arguments->report,
                    "append a CSV row per image cut or failed to FILE");
  watch->add_option("--settle", arguments->settle,
                    "where the file system sends no events, take a file once its size and time "
                    "stayed the same this many seconds (default 2)")
      ->check(CLI::Range(0.1, 3600.0));
  watch->add_flag("--poll", arguments->poll,
                  "list the folders every settle period even where the file system sends events");
  AddInputsOption(*watch, arguments->input_mask);
  AddAlignOptions(*watch, arguments->align);
  AddOutputFlags(*watch, arguments->output_options);
  watch->callback([arguments, &exit_code] {
    PlacePositionals(arguments->align, arguments->regions, arguments->input, arguments->output,
                     "INPUT", "OUTPUT");
    exit_code = WithRegions(arguments->align, arguments->regions,
                            [&](const RegionTable& regions) { return Watch(*arguments, regions); });
  });
}

}  // namespace orvandel
