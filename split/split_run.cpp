#include "split/split_run.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/exceptions.h"
#include "base/output_folder.h"
#include "split/cutter.h"
#include "split/output_name.h"

namespace orvandel {
namespace {

constexpr std::size_t kNoFailure = std::numeric_limits<std::size_t>::max();

enum class ImageState { kWaiting, kRunning, kStaged, kCommitted, kDiscarded };

struct ImageTask {
  std::string source_path;
  std::string output_prefix;
  // The image whose outputs this one reads as its source, which must be in place first; -1
  // when none.
  int read_after = -1;
  // Outputs of an earlier image that this one replaces, and the latest such image.
  int replaces = 0;
  int replaces_image = -1;
  ImageState state = ImageState::kWaiting;
  StagedImage staged;
};

struct Step {
  enum class Kind { kFolderShown, kFolderImages, kImage };
  Kind kind;
  std::string folder;
  int number;  // image count, or the image's index
};

std::string FoldAsciiCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The run's shared state. The walker appends steps, workers cut images, and the calling thread
// reports the steps in order as their images finish, putting their outputs in place.
class Run : public WalkSink {
 public:
  Run(const RegionTable& regions, const SplitRunOptions& options)
      : regions_(regions), options_(options), region_count_(regions.RegionCount()) {}

  SplitSummary Execute(SplitObserver& observer) {
    const unsigned jobs = options_.jobs > 0 ? static_cast<unsigned>(options_.jobs)
                                            : std::max(1u, std::thread::hardware_concurrency());
    // Declared before the threads, so that it outlives them.
    std::exception_ptr failure;
    SplitSummary summary;
    std::vector<std::jthread> threads;
    try {
      threads.reserve(jobs + 1);
      threads.emplace_back([this] { Walk(); });
      for (unsigned i = 0; i < jobs; ++i) threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      Stop();
      throw OutOfResources();
    }
    try {
      failure = Report(observer, summary);
    } catch (...) {
      failure = std::current_exception();
    }
    Stop();
    for (std::jthread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
    summary.output_folder_skipped = output_folder_skipped_;
    return summary;
  }

  // WalkSink, on the walker thread.
  void FolderShown(const std::string& folder) override {
    Append({Step::Kind::kFolderShown, folder, 0});
  }
  void FolderImages(const std::string& folder, int image_count) override {
    Append({Step::Kind::kFolderImages, folder, image_count});
  }
  void FolderSkipped(const std::string& /*folder*/) override {
    std::lock_guard lock(mutex_);
    output_folder_skipped_ = true;
  }
  void Image(const std::string& source_path, const std::string& output_prefix) override {
    const bool ignores_case = PrepareOutputFolder(output_prefix);
    const std::string_view base_name = BaseNameOf(source_path);
    const OutputKind kind = OutputKindOf(source_path);
    // On a folder that ignores case, names that differ only in case are one output.
    std::string writes = OutputNameKey(output_prefix, base_name, kind, region_count_);
    std::string reads =
        PathKey(ignores_case ? FoldAsciiCase(source_path) : source_path, region_count_);
    if (ignores_case) writes = FoldAsciiCase(std::move(writes));
    // Images that write or read the same paths must stay in one share, where they are cut in
    // walk order: the share follows the path the image reads from another image's outputs, or
    // else the paths it writes.
    if (options_.shard_count > 1 && ShareOf(reads.empty() ? writes : reads) != options_.shard) {
      return;
    }
    ImageTask task;
    task.source_path = source_path;
    task.output_prefix = output_prefix;
    const int index = static_cast<int>(images_.size());
    if (!reads.empty()) {
      if (auto it = writers_.find(reads); it != writers_.end()) task.read_after = it->second.back();
    }
    std::vector<int>& earlier = writers_[writes];
    if (!earlier.empty()) {
      task.replaces = ReplacedOutputs(task, earlier, ignores_case);
      task.replaces_image = earlier.back();
    }
    earlier.push_back(index);

    std::lock_guard lock(mutex_);
    if (stop_ || failed_at_ != kNoFailure) throw WalkStopped();
    images_.push_back(std::move(task));
    steps_.push_back({Step::Kind::kImage, {}, index});
    changed_.notify_all();
  }

 private:
  // Thrown into the walk once the run has failed: nothing after the failure is looked at or
  // created.
  struct WalkStopped {};

  // Readies the folder of `output_prefix` the first time an image writes there; says whether
  // it ignores case. On the walker thread only.
  bool PrepareOutputFolder(const std::string& output_prefix) {
    if (auto it = prepared_.find(output_prefix); it != prepared_.end()) return it->second;
    RemoveLeftoverOutputs(output_prefix);
    return prepared_[output_prefix] = IgnoresCase(output_prefix);
  }

  // How many outputs of `task` an earlier image with the same output-name key wrote. Below
  // 1000 regions the key is exact, so every output is one; from 1000 on it is coarser and the
  // names are compared. The earlier tasks are read on the walker thread, which alone adds
  // tasks, so the deque does not move under it.
  int ReplacedOutputs(const ImageTask& task, const std::vector<int>& earlier,
                      bool ignores_case) const {
    if (region_count_ < 1000) return region_count_;
    auto name = [&](const ImageTask& image, int number) {
      std::string text = OutputName(image.output_prefix, BaseNameOf(image.source_path),
                                    OutputKindOf(image.source_path), number);
      return ignores_case ? FoldAsciiCase(std::move(text)) : text;
    };
    std::unordered_set<std::string> written;
    for (const int other : earlier) {
      for (int k = 1; k <= region_count_; ++k) written.insert(name(images_[other], k));
    }
    int count = 0;
    for (int k = 1; k <= region_count_; ++k) count += written.count(name(task, k)) > 0 ? 1 : 0;
    return count;
  }

  // The share of a path key. The output or top folder is cut off first, so that machines that
  // mount the same folders at other paths still agree; the hash (FNV-1a) is computed alike
  // everywhere.
  int ShareOf(std::string_view key) const {
    for (const std::string* folder : {&options_.walk.output, &options_.walk.top}) {
      if (key.size() > folder->size() && key.compare(0, folder->size(), *folder) == 0) {
        key.remove_prefix(folder->size());
        break;
      }
    }
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : key) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
    return static_cast<int>(hash % static_cast<std::uint64_t>(options_.shard_count));
  }

  void Append(Step step) {
    std::lock_guard lock(mutex_);
    if (stop_ || failed_at_ != kNoFailure) throw WalkStopped();
    steps_.push_back(std::move(step));
    changed_.notify_all();
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }

  void Walk() {
    std::exception_ptr failure;
    try {
      WalkSplitTree(options_.walk, *this);
    } catch (const WalkStopped&) {
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    walk_failure_ = failure;
    walk_done_ = true;
    changed_.notify_all();
  }

  // An image after a failure in walk order is not started; one before it always is.
  bool Abandoned(std::size_t index) const { return stop_ || index > failed_at_; }

  void Work() {
    Cutter cutter(regions_);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || next_image_ < images_.size() || walk_done_; });
      if (next_image_ >= images_.size() || Abandoned(next_image_)) return;
      const std::size_t index = next_image_++;
      const int after = images_[index].read_after;
      changed_.wait(lock, [&] {
        return Abandoned(index) || after < 0 || images_[after].state == ImageState::kCommitted;
      });
      if (Abandoned(index)) {
        images_[index].state = ImageState::kDiscarded;
        return;
      }
      images_[index].state = ImageState::kRunning;
      const std::string source_path = images_[index].source_path;
      const std::string output_prefix = images_[index].output_prefix;
      lock.unlock();
      StagedImage staged = cutter.StageImageFile(source_path, output_prefix);
      lock.lock();
      if (staged.failure) failed_at_ = std::min(failed_at_, index);
      images_[index].staged = std::move(staged);
      images_[index].state = ImageState::kStaged;
      changed_.notify_all();
    }
  }

  // Puts the outputs of image `index` in place; returns its failure, if any.
  std::exception_ptr Commit(std::size_t index, std::unique_lock<std::mutex>& lock,
                            SplitSummary& summary) {
    StagedImage staged = std::move(images_[index].staged);
    const std::size_t files = staged.files.size();
    lock.unlock();
    std::exception_ptr failure;
    try {
      staged.Commit();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    images_[index].state = ImageState::kCommitted;
    changed_.notify_all();
    if (failure) {
      failed_at_ = std::min(failed_at_, index);
      return failure;
    }
    ++summary.images;
    summary.files += static_cast<long long>(files);
    summary.replaced += images_[index].replaces;
    return nullptr;
  }

  // Reports steps in walk order as they complete; returns the failure that ends the run.
  std::exception_ptr Report(SplitObserver& observer, SplitSummary& summary) {
    std::size_t position = 0;
    int found_reported = -1;
    bool complete_reported = false;
    std::unique_lock lock(mutex_);
    for (;;) {
      const int found = static_cast<int>(images_.size());
      if (found != found_reported || walk_done_ != complete_reported) {
        found_reported = found;
        const bool complete = complete_reported = walk_done_;
        lock.unlock();
        observer.ImagesFound(found, complete);
        lock.lock();
      }
      while (position < steps_.size()) {
        const Step step = steps_[position];
        if (step.kind == Step::Kind::kImage) {
          if (images_[step.number].state != ImageState::kStaged) break;
          ++position;
          if (std::exception_ptr failure = Commit(step.number, lock, summary)) return failure;
          const ImageTask& task = images_[step.number];
          const std::string source_path = task.source_path;
          const std::string replaced_source =
              task.replaces > 0 ? images_[task.replaces_image].source_path : std::string();
          const int replaces = task.replaces;
          lock.unlock();
          if (replaces > 0) observer.OutputsReplaced(replaced_source, source_path, replaces);
          observer.ImageDone(source_path);
        } else {
          ++position;
          lock.unlock();
          if (step.kind == Step::Kind::kFolderShown) {
            observer.FolderShown(step.folder);
          } else {
            observer.FolderImages(step.folder, step.number);
          }
        }
        lock.lock();
      }
      if (position == steps_.size() && walk_done_) return walk_failure_;
      changed_.wait(lock);
    }
  }

  const RegionTable& regions_;
  const SplitRunOptions& options_;
  const int region_count_;

  // The walker's own: folders readied, and the images writing each output-name key.
  std::unordered_map<std::string, bool> prepared_;
  std::unordered_map<std::string, std::vector<int>> writers_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Step> steps_;
  std::deque<ImageTask> images_;
  std::size_t next_image_ = 0;
  // The first image in walk order known to have failed.
  std::size_t failed_at_ = kNoFailure;
  bool walk_done_ = false;
  bool stop_ = false;
  bool output_folder_skipped_ = false;
  std::exception_ptr walk_failure_;
};

}  // namespace

SplitSummary RunSplit(const RegionTable& regions, const SplitRunOptions& options,
                      SplitObserver& observer) {
  return Run(regions, options).Execute(observer);
}

}  // namespace orvandel
