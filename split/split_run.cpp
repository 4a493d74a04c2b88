#include "split/split_run.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "split/cutter.h"
#include "split/output_name.h"

namespace orvandel {
namespace {

enum class ImageState { kWaiting, kRunning, kDone, kFailed, kSkipped };

struct ImageTask {
  std::string source_path;
  std::string output_prefix;
  // The image that must be finished first because it writes a path this one reads or writes
  // (or reads a path this one writes); -1 when none.
  int after = -1;
  ImageState state = ImageState::kWaiting;
  std::exception_ptr failure;
};

struct Step {
  enum class Kind { kFolderShown, kFolderImages, kImage };
  Kind kind;
  std::string folder;
  int number;  // image count, or the image's index
};

// The run's shared state. The walker appends steps, workers cut images, and the calling thread
// reports the steps in order as their images finish.
class Run : public WalkSink {
 public:
  Run(const RegionTable& regions, const SplitRunOptions& options)
      : regions_(regions), options_(options), region_count_(regions.RegionCount()) {}

  SplitSummary Execute(SplitObserver& observer) {
    unsigned jobs = options_.jobs > 0 ? static_cast<unsigned>(options_.jobs)
                                      : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    std::thread walker([this] { Walk(); });
    for (unsigned i = 0; i < jobs; ++i) workers.emplace_back([this] { Work(); });

    std::exception_ptr failure;
    SplitSummary summary;
    try {
      failure = Report(observer, summary);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    walker.join();
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
    return summary;
  }

  // WalkSink, on the walker thread.
  void FolderShown(const std::string& folder) override {
    Append({Step::Kind::kFolderShown, folder, 0});
  }
  void FolderImages(const std::string& folder, int image_count) override {
    Append({Step::Kind::kFolderImages, folder, image_count});
  }
  void Image(const std::string& source_path, const std::string& output_prefix) override {
    ImageTask task;
    task.source_path = source_path;
    task.output_prefix = output_prefix;
    const std::string writes = OutputNameKey(output_prefix, BaseNameOf(source_path),
                                             OutputKindOf(source_path), region_count_);
    const std::string reads = PathKey(source_path, region_count_);
    // Images that write or read the same paths must stay in one share, where they are cut in
    // walk order: the share follows the path the image reads from another image's outputs, or
    // else the paths it writes.
    if (options_.shard_count > 1 && ShareOf(reads.empty() ? writes : reads) != options_.shard) {
      return;
    }
    std::lock_guard lock(mutex_);
    if (stop_) throw WalkStopped();
    const int index = static_cast<int>(images_.size());
    for (const std::string* key : {&writes, &reads}) {
      if (key->empty()) continue;
      auto [it, inserted] = last_user_.try_emplace(*key, index);
      if (!inserted) {
        task.after = std::max(task.after, it->second);
        it->second = index;
      }
    }
    images_.push_back(std::move(task));
    steps_.push_back({Step::Kind::kImage, {}, index});
    changed_.notify_all();
  }

 private:
  // Thrown into the walk once the run has failed: nothing after the failure is looked at or
  // created.
  struct WalkStopped {};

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
    if (stop_) throw WalkStopped();
    steps_.push_back(std::move(step));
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

  void Work() {
    Cutter cutter(regions_);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || next_image_ < images_.size() || walk_done_; });
      if (stop_ || next_image_ >= images_.size()) return;
      const std::size_t index = next_image_++;
      const int after = images_[index].after;
      changed_.wait(lock, [&] {
        return stop_ || after < 0 || images_[after].state == ImageState::kDone ||
               images_[after].state == ImageState::kFailed;
      });
      if (stop_) {
        images_[index].state = ImageState::kSkipped;
        changed_.notify_all();
        return;
      }
      images_[index].state = ImageState::kRunning;
      const std::string source_path = images_[index].source_path;
      const std::string output_prefix = images_[index].output_prefix;
      lock.unlock();
      std::exception_ptr failure;
      try {
        cutter.SplitImageFile(source_path, output_prefix);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      images_[index].state = failure ? ImageState::kFailed : ImageState::kDone;
      images_[index].failure = failure;
      if (failure) stop_ = true;
      changed_.notify_all();
    }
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
          const ImageTask& task = images_[step.number];
          if (task.state == ImageState::kWaiting || task.state == ImageState::kRunning) break;
          if (task.state == ImageState::kFailed) return task.failure;
          ++position;
          if (task.state == ImageState::kSkipped) continue;
          ++summary.images;
          summary.files += region_count_;
          const std::string source_path = task.source_path;
          lock.unlock();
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

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Step> steps_;
  std::deque<ImageTask> images_;
  std::unordered_map<std::string, int> last_user_;
  std::size_t next_image_ = 0;
  bool walk_done_ = false;
  bool stop_ = false;
  std::exception_ptr walk_failure_;
};

}  // namespace

SplitSummary RunSplit(const RegionTable& regions, const SplitRunOptions& options,
                      SplitObserver& observer) {
  return Run(regions, options).Execute(observer);
}

}  // namespace orvandel
