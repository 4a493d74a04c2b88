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

#include "base/error_text.h"
#include "cli/load_regions.h"
#include "cli/progress_bar.h"
#include "split/folder_list.h"
#include "split/split_run.h"

namespace orvandel {
namespace {

// "K/N" with 1 <= K <= N.
std::optional<std::pair<int, int>> ParseShard(const std::string& text) {
  int k = 0, n = 0, used = 0;
  if (std::sscanf(text.c_str(), "%d/%d%n", &k, &n, &used) != 2 ||
      used != static_cast<int>(text.size()) || k < 1 || k > n) {
    return std::nullopt;
  }
  return std::pair{k, n};
}

// Shows progress on a terminal and keeps the first pair of images whose outputs collided, to
// be told once the run is over.
class RunReporter : public SplitObserver {
 public:
  RunReporter() {
    if (::isatty(STDERR_FILENO)) progress_.emplace(stderr);
  }

  void ImageDone(const std::string& source_path) override {
    if (progress_) progress_->ImageDone(source_path);
  }
  void ImagesFound(int count, bool complete) override {
    if (progress_) progress_->ImagesFound(count, complete);
  }
  void OutputsReplaced(const std::string& earlier_source, const std::string& later_source,
                       int /*count*/) override {
    if (first_replaced_.empty()) first_replaced_ = {earlier_source, later_source};
  }

  // Ends the progress line, then warns of the first collision.
  void Finish() {
    progress_.reset();
    if (first_replaced_.empty()) return;
    std::cerr << "warning: outputs of " << first_replaced_[1] << " replaced those of "
              << first_replaced_[0] << " (same output names)\n";
  }

 private:
  std::optional<ProgressBar> progress_;
  std::vector<std::string> first_replaced_;
};

std::string SummaryLine(const SplitSummary& summary, double seconds) {
  std::string line = std::to_string(summary.images) + " images, " +
                     std::to_string(summary.files) + " files written, ";
  if (summary.replaced > 0) {
    line += std::to_string(summary.replaced) + " replaced by a later image, ";
  }
  if (summary.output_folder_skipped) line += "output folder inside the input tree not walked, ";
  char time[32];
  std::snprintf(time, sizeof time, "%.2f seconds", seconds);
  return line + time;
}

}  // namespace

void AddRunCommand(CLI::App& app, int& exit_code) {
  struct Arguments {
    std::string regions;
    std::string input;
    std::string output;
    bool subfolders = false;
    bool mirror = false;
    int jobs = 0;
    std::string shard;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* run = app.add_subcommand("run", "Cut every image of a folder, as the split button does.");
  run->add_option("REGIONS", arguments->regions, "coordinate file")->required();
  run->add_option("INPUT", arguments->input, "top input folder")->required();
  run->add_option("OUTPUT", arguments->output, "output folder")->required();
  run->add_flag("--subfolders", arguments->subfolders, "process the images of all subfolders too");
  run->add_flag("--mirror", arguments->mirror,
                "put each subfolder's outputs in a mirrored subfolder of OUTPUT");
  run->add_option("--jobs", arguments->jobs, "images cut at once (default: one per hardware thread)")
      ->check(CLI::Range(1, 1024));
  run->add_option("--shard", arguments->shard,
                  "cut only share K of N disjoint shares (K/N, 1 <= K <= N); N runs with the "
                  "same arguments together write what one run writes")
      ->check([](const std::string& text) {
        return ParseShard(text) ? std::string() : std::string("expected K/N with 1 <= K <= N");
      });
  run->callback([arguments, &exit_code] {
    const std::optional<RegionTable> regions = LoadRegions(arguments->regions);
    if (!regions) {
      exit_code = 2;
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
      // The folders are taken as the window's folder lists open them.
      SplitRunOptions options;
      options.walk.top = FolderList(arguments->input).OpenFolder();
      options.walk.output = FolderList(arguments->output).OpenFolder();
      options.walk.subfolders = arguments->subfolders;
      options.walk.mirror = arguments->mirror;
      options.jobs = arguments->jobs;
      if (!arguments->shard.empty()) {
        const auto [k, n] = *ParseShard(arguments->shard);
        options.shard = k - 1;
        options.shard_count = n;
      }

      RunReporter reporter;
      const SplitSummary summary = RunSplit(*regions, options, reporter);
      reporter.Finish();
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%s\n", SummaryLine(summary, seconds).c_str());
      exit_code = 0;
    } catch (const std::exception& error) {
      std::cerr << ErrorBoxText(error) << '\n';
      exit_code = 1;
    }
  });
}

}  // namespace orvandel
