#include "cli/run_command.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/error_text.h"
#include "cli/load_regions.h"
#include "cli/progress_bar.h"
#include "folders/folder_list.h"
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

      SplitSummary summary;
      if (::isatty(STDERR_FILENO)) {
        ProgressBar progress(stderr);
        summary = RunSplit(*regions, options, progress);
      } else {
        SplitObserver quiet;
        summary = RunSplit(*regions, options, quiet);
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%d images, %lld files written, %.2f seconds\n", summary.images, summary.files,
                  seconds);
      exit_code = 0;
    } catch (const std::exception& error) {
      std::cerr << ErrorBoxText(error.what()) << '\n';
      exit_code = 1;
    }
  });
}

}  // namespace orvandel
