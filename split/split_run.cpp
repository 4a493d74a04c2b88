#include "split/split_run.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/ascii.h"
#include "base/exceptions.h"
#include "base/output_folder.h"
#include "base/usable_cpus.h"
#include "split/index_store.h"
#include "split/output_name.h"
#include "split/page_cut.h"
#include "split/resume_manifest.h"
#include "split/run_settlement.h"
#include "split/run_workers.h"

namespace orvandel {
namespace {

bool NamesByValue(const SplitRunOptions& options) {
  return options.fields != nullptr && options.fields->NamingField() >= 0;
}

RunPlan::Settings PlanSettings(const RunLayout& layout, const SplitRunOptions& options) {
  RunPlan::Settings settings;
  settings.format = options.output.format;
  // Names are planned before the form is known.
  settings.region_count = layout.LongestRegionCount();
  settings.shard = options.shard;
  settings.shard_count = options.shard_count;
  settings.output_folder = options.walk.output;
  settings.top_folder = options.walk.top;
  settings.names_by_value = NamesByValue(options);
  return settings;
}

// The walk of a run. Sorting by form, the forms folder is left out as the output folder is,
// and the outputs go below the forms' folders, which the run makes itself
// (Run::PrepareOutputFolder), so the walk makes no mirror folder of its own.
WalkOptions RunWalk(const RunLayout& layout, const SplitRunOptions& options, bool keep_going) {
  WalkOptions walk = options.walk;
  walk.keep_going = keep_going;
  if (!options.done_folder.empty()) walk.excluded.push_back(options.done_folder);
  if (layout.SortsByForm()) {
    walk.make_mirror_folders = false;
    walk.excluded.push_back(layout.ExcludedFolder());
  }
  return walk;
}

// The workers of a run, started one at a time as the workers already there ask for more
// (WorkerHands::add_worker), up to a limit; joined when it closes or goes.
class WorkerPool {
 public:
  WorkerPool(RunBoard& board, unsigned limit, std::function<void()> work)
      : board_(board), limit_(limit), work_(std::move(work)) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() { Close(); }

  // A worker that cannot be started ends the run (RunBoard::start_failure).
  void Add() {
    std::lock_guard lock(mutex_);
    if (closed_ || threads_.size() >= limit_) return;
    try {
      threads_.emplace_back(work_);
    } catch (const std::system_error&) {
      {
        std::lock_guard board_lock(board_.mutex);
        if (!board_.start_failure) {
          board_.start_failure = std::make_exception_ptr(
              WithCause(OutOfResources(), "no further thread can be started"));
        }
      }
      board_.changed.notify_all();
    }
  }

  // Starts no further worker and waits for those started.
  void Close() {
    std::vector<std::jthread> threads;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      threads.swap(threads_);
    }
    for (std::jthread& thread : threads) thread.join();
  }

 private:
  RunBoard& board_;
  const unsigned limit_;
  const std::function<void()> work_;
  std::mutex mutex_;
  std::vector<std::jthread> threads_;
  bool closed_ = false;
};

// A run: the walker thread feeds the board, workers cut, and the calling thread settles.
class Run : public WalkSink {
 public:
  // `read_manifest` false: the images have no outputs yet, so the resume manifest is only
  // appended to.
  Run(const RunLayout& layout, const SplitRunOptions& options, bool read_manifest = true)
      : layout_(layout),
        options_(options),
        read_manifest_(read_manifest),
        board_(PlanSettings(layout, options)) {}

  SplitSummary Execute(SplitObserver& observer) {
    RefuseOutputsAmongSources(layout_, options_.walk);
    const unsigned jobs = static_cast<unsigned>(options_.jobs > 0 ? options_.jobs : UsableCpus());
    std::unique_ptr<ResumeManifest> manifest;
    if (options_.resume || !options_.done_folder.empty()) {
      manifest = std::make_unique<ResumeManifest>(options_.walk.output, options_.walk.top,
                                                  options_.shard, options_.shard_count,
                                                  read_manifest_);
    }
    std::unique_ptr<IndexStore> index;
    if (manifest && options_.fields != nullptr) {
      index = std::make_unique<IndexStore>(options_.walk.output, options_.shard,
                                           options_.shard_count, options_.fields->Fields(),
                                           read_manifest_);
    }
    const ResumeContext resume(manifest.get(), RunRecipe(layout_, options_), options_.walk.output);
    if (manifest) {
      for (const bool lossy : {false, true}) manifest->NoteRecipe(resume.Parts(lossy));
    }
    // Declared before the threads, so that it outlives them.
    std::exception_ptr failure;
    SplitSummary summary;
    // A stop requested before the run takes effect before any image starts.
    std::stop_callback on_stop(options_.stop, [this] { board_.Interrupt(); });
    std::jthread walker;
    try {
      walker = std::jthread([this] { Walk(); });
    } catch (const std::system_error&) {
      board_.Stop();
      throw WithCause(OutOfResources(), "no further thread can be started");
    }
    // Filled in before the first worker starts; outlives the workers.
    WorkerHands hands;
    WorkerPool workers(board_, jobs,
                       [&] { Work(board_, hands, options_, resume, index.get()); });
    hands.make_cutter = [this] { return MakeCutter(); };
    hands.add_worker = [&workers] { workers.Add(); };
    workers.Add();
    {
      std::lock_guard lock(board_.mutex);
      failure = board_.start_failure;
    }
    try {
      if (!failure) {
        failure = SettleInWalkOrder(board_, options_, manifest.get(), resume, observer, summary,
                                    index.get());
      }
    } catch (...) {
      failure = std::current_exception();
    }
    board_.Stop();
    workers.Close();
    walker.join();
    if (failure) std::rethrow_exception(failure);
    // Only a walk that reached its end knows that no other image writes an image's names.
    if (!board_.interrupted) RemoveLeftPages(board_);
    summary.output_folder_skipped = board_.output_folder_skipped;
    summary.interrupted = board_.interrupted;
    return summary;
  }

  // WalkSink, on the walker thread.
  void FolderShown(const std::string& folder) override {
    Append({Step::Kind::kFolderShown, folder, 0, nullptr});
  }
  void FolderImages(const std::string& folder, int image_count) override {
    Append({Step::Kind::kFolderImages, folder, image_count, nullptr});
  }
  void FolderSkipped(const std::string& /*folder*/) override {
    std::lock_guard lock(board_.mutex);
    board_.output_folder_skipped = true;
  }
  void FolderFailed(const std::string& folder, std::exception_ptr failure) override {
    Append({Step::Kind::kFolderFailed, folder, 0, failure});
  }
  void Image(const std::string& source_path, const std::string& output_prefix) override {
    const bool ignores_case = PrepareOutputFolder(output_prefix);
    std::lock_guard lock(board_.mutex);
    if (board_.Ended()) throw WalkStopped();
    const int index = board_.plan.Add(source_path, output_prefix, ignores_case);
    if (index < 0) return;
    board_.states.push_back(ImageState::kWaiting);
    board_.results.emplace_back();
    board_.written.emplace_back();
    board_.steps.push_back({Step::Kind::kImage, {}, index, nullptr});
    board_.changed.notify_all();
  }

 private:
  // Thrown into the walk once the run has failed: nothing after the failure is looked at or
  // created.
  struct WalkStopped {};

  std::unique_ptr<PageCut> MakeCutter() const {
    const PageRules rules{options_.keep_going, options_.strict, options_.skip_blank};
    auto cut = std::make_unique<PageCut>(layout_, options_.walk.output, options_.output,
                                         options_.deskew, options_.accept_weak, rules);
    cut->MeasureFields(options_.fields);
    return cut;
  }

  // Readies the folder of `output_prefix` the first time an image writes there, sorting by
  // form the same folder below every form's instead (made here: the walk then makes no mirror
  // folder); says whether it ignores case. On the walker thread only.
  bool PrepareOutputFolder(const std::string& output_prefix) {
    if (auto it = prepared_.find(output_prefix); it != prepared_.end()) return it->second;
    bool ignores_case = false;
    for (std::size_t form = 0; form < layout_.Forms().size(); ++form) {
      const std::string prefix = layout_.OutputPrefix(form, options_.walk.output, output_prefix);
      if (layout_.SortsByForm()) MakeFolders(prefix);
      RemoveLeftoverOutputs(prefix);
      ignores_case = ignores_case || IgnoresCase(prefix);
    }
    return prepared_[output_prefix] = ignores_case;
  }

  // Makes every folder of `prefix` below the output folder that is not there yet.
  void MakeFolders(const std::string& prefix) const {
    for (std::size_t end = prefix.find('/', options_.walk.output.size() + 1);
         end != std::string::npos; end = prefix.find('/', end + 1)) {
      const std::string folder = prefix.substr(0, end);
      struct stat info;
      if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      // Another share of the run may make the same folder at the same moment.
      if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        throw WithCause(CannotCreateFolder(folder), ErrnoText(errno) + " while making " + folder);
      }
    }
  }

  void Append(Step step) {
    std::lock_guard lock(board_.mutex);
    if (board_.Ended()) throw WalkStopped();
    board_.steps.push_back(std::move(step));
    board_.changed.notify_all();
  }

  void Walk() {
    std::exception_ptr failure;
    try {
      WalkSplitTree(RunWalk(layout_, options_, options_.keep_going), *this);
    } catch (const WalkStopped&) {
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(board_.mutex);
    board_.walk_failure = failure;
    board_.walk_done = true;
    board_.changed.notify_all();
  }

  const RunLayout& layout_;
  const SplitRunOptions& options_;
  const bool read_manifest_;
  // The walker's own: folders readied.
  std::unordered_map<std::string, bool> prepared_;
  RunBoard board_;
};

// Whether some image of a walk has an output of its first region in place, of any kind, as a
// file of one page or as the first page of several, and sorting by form, as any form.
class FirstOutputsInPlace : public WalkSink {
 public:
  FirstOutputsInPlace(const RunLayout& layout, const SplitRunOptions& options)
      : layout_(layout), options_(options) {}

  bool found = false;

  void FolderShown(const std::string& /*folder*/) override {}
  void FolderImages(const std::string& /*folder*/, int /*image_count*/) override {}
  void Image(const std::string& source_path, const std::string& output_prefix) override {
    for (std::size_t form = 0; form < layout_.Forms().size(); ++form) {
      Look(source_path, layout_.OutputPrefix(form, options_.walk.output, output_prefix));
    }
  }

 private:
  void Look(const std::string& source_path, const std::string& output_prefix) {
    const std::string_view base_name = BaseNameOf(source_path);
    for (const OutputKind kind :
         {OutputKind::kBmp, OutputKind::kJpeg, OutputKind::kPng, OutputKind::kTiff}) {
      found = found || Exists(OutputName(output_prefix, base_name, kind, 1)) ||
              Exists(PageOutputName(output_prefix, base_name, kind, 1, 1));
    }
  }

  static bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
  }

  const RunLayout& layout_;
  const SplitRunOptions& options_;
};

}  // namespace

namespace {

std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Whether two folders are one: by device and inode, or, where a file system gives one folder
// other inodes under other spellings (a FAT image through FUSE), by their resolved paths
// ignoring ASCII case on a folder that ignores case.
bool SameFolder(const std::string& a, const struct stat& a_info, const std::string& b,
                const struct stat& b_info) {
  if (a_info.st_dev != b_info.st_dev) return false;
  if (a_info.st_ino == b_info.st_ino) return true;
  const std::string a_path = Resolved(a), b_path = Resolved(b);
  if (!EqualsIgnoringAsciiCase(a_path, b_path)) return false;
  return a_path == b_path || IgnoresCase(b);
}

}  // namespace

std::vector<std::exception_ptr> ImageReport::Failures() const {
  std::vector<std::exception_ptr> failures;
  if (failure) failures.push_back(failure);
  for (const Page& page : pages) {
    if (page.failure) failures.push_back(page.failure);
  }
  return failures;
}

void RefuseOutputFolderOverInput(const WalkOptions& walk) {
  struct stat output;
  if (::stat(walk.output.c_str(), &output) != 0) return;
  // `top`, then each folder above it while the run mirrors subfolders.
  std::string folder = walk.top;
  for (bool first = true;; first = false) {
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) return;
    if (SameFolder(folder, info, walk.output, output)) {
      Exception refusal = WithCause(
          CannotCreateFolder(walk.output),
          first ? "it is the input folder " + walk.top +
                      ": the outputs would replace source images or be cut as new ones"
                : "it holds the input folder " + walk.top +
                      ": mirrored outputs would land among the source images");
      refusal.SetPath(walk.output);
      throw refusal;
    }
    if (!walk.mirror || !walk.subfolders) return;
    struct stat parent;
    const std::string up = folder + "/..";
    if (::stat(up.c_str(), &parent) != 0 ||
        (parent.st_dev == info.st_dev && parent.st_ino == info.st_ino)) {
      return;
    }
    folder = up;
  }
}

void SetAlignment(SplitRunOptions& options, const AlignChoice& choice) {
  options.deskew = choice.deskew;
  options.accept_weak = choice.accept_weak;
}

void RefuseOutputsAmongSources(const RunLayout& layout, const WalkOptions& walk) {
  RefuseOutputFolderOverInput(walk);
  // Sorting by form, the outputs go below each form's folder instead.
  if (!layout.SortsByForm()) return;
  for (const Form& form : layout.Forms()) {
    WalkOptions below = walk;
    below.output = walk.output + "/" + form.name;
    RefuseOutputFolderOverInput(below);
  }
}

Recipe RunRecipe(const RunLayout& layout, const SplitRunOptions& options) {
  Recipe recipe(layout);
  recipe.output = options.output;
  recipe.deskew = options.deskew;
  recipe.accept_weak = options.accept_weak;
  recipe.strict = options.strict;
  recipe.skip_blank = options.skip_blank;
  if (options.fields != nullptr) recipe.fields = &options.fields->Fields();
  if (NamesByValue(options)) {
    recipe.name_by =
        options.fields->FieldOf(static_cast<std::size_t>(options.fields->NamingField())).name;
  }
  return recipe;
}

std::optional<SplitSummary> RunSplitOnNewFiles(const RunLayout& layout,
                                               const SplitRunOptions& options,
                                               const std::vector<std::string>& files,
                                               SplitObserver& observer) {
  // Names by value may be any image's: only a run over the whole tree knows whose stay.
  if (NamesByValue(options)) return std::nullopt;
  SplitRunOptions only = options;
  only.walk.files = files;
  FirstOutputsInPlace check(layout, only);
  WalkSplitTree(RunWalk(layout, only, /*keep_going=*/true), check);
  if (check.found) return std::nullopt;
  return Run(layout, only, /*read_manifest=*/false).Execute(observer);
}

SplitSummary RunSplit(const RunLayout& layout, const SplitRunOptions& options,
                      SplitObserver& observer) {
  return Run(layout, options).Execute(observer);
}

}  // namespace orvandel
