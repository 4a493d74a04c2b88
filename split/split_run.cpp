#include "split/split_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

#include "base/ascii.h"
#include "base/exceptions.h"
#include "base/output_folder.h"
#include "split/cutter.h"
#include "split/output_name.h"

namespace orvandel {
namespace {

constexpr std::size_t kNoImage = std::numeric_limits<std::size_t>::max();

// kWaiting → kRunning → kStaged → kSettled, or kWaiting → kSkipped (up to date) or kDiscarded
// (after a failure or an interruption). Settled: its outputs are where they will stay.
enum class ImageState { kWaiting, kRunning, kStaged, kSkipped, kSettled, kDiscarded };

struct ImageTask {
  std::string source_path;
  std::string output_prefix;
  // The image whose outputs this one reads as its source, which must be in place first; -1
  // when none.
  int read_after = -1;
  // The latest earlier image writing outputs of the same names, whose outputs this one
  // replaces; -1 when none. When resuming, an image may be skipped only when that one was.
  int write_after = -1;
  // How many of that image's (and earlier ones') outputs this one replaces.
  int replaces = 0;
  double seconds = 0;
  ImageState state = ImageState::kWaiting;
  StagedImage staged;
};

struct Step {
  enum class Kind { kFolderShown, kFolderImages, kImage, kFolderFailed };
  Kind kind;
  std::string folder;
  int number;  // image count, or the image's index
  std::exception_ptr failure;
};

bool Earlier(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

std::string FoldAsciiCase(std::string text) {
  // Upper case, as output names end in ".JPG" and ".BMP".
  for (char& c : text) c = AsciiUpper(c);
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
    // A stop requested before the run takes effect before any image starts.
    std::stop_callback on_stop(options_.stop, [this] { Interrupt(); });
    std::vector<std::jthread> threads;
    try {
      threads.reserve(jobs + 1);
      threads.emplace_back([this] { Walk(); });
      for (unsigned i = 0; i < jobs; ++i) threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      Stop();
      throw WithCause(OutOfResources(), "no further thread can be started");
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
    summary.interrupted = interrupted_;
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
    std::lock_guard lock(mutex_);
    output_folder_skipped_ = true;
  }
  void FolderFailed(const std::string& folder, std::exception_ptr failure) override {
    Append({Step::Kind::kFolderFailed, folder, 0, failure});
  }
  void Image(const std::string& source_path, const std::string& output_prefix) override {
    const bool ignores_case = PrepareOutputFolder(output_prefix);
    const std::string_view base_name = BaseNameOf(source_path);
    const OutputKind kind = OutputKindOf(source_path, options_.output.format);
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
      task.write_after = earlier.back();
    }
    earlier.push_back(index);

    std::lock_guard lock(mutex_);
    if (Ended()) throw WalkStopped();
    images_.push_back(std::move(task));
    steps_.push_back({Step::Kind::kImage, {}, index, nullptr});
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
                                    OutputKindOf(image.source_path, options_.output.format), number);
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
    if (Ended()) throw WalkStopped();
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

  // No image starts from now on; the images begun are finished and put in place.
  void Interrupt() {
    {
      std::lock_guard lock(mutex_);
      if (!interrupted_) stop_at_ = next_image_;
      interrupted_ = true;
    }
    changed_.notify_all();
  }

  // Whether the walk need go no further.
  bool Ended() const { return stop_ || interrupted_ || failed_at_ != kNoImage; }

  void Walk() {
    std::exception_ptr failure;
    WalkOptions walk = options_.walk;
    walk.keep_going = options_.keep_going;
    try {
      WalkSplitTree(walk, *this);
    } catch (const WalkStopped&) {
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    walk_failure_ = failure;
    walk_done_ = true;
    changed_.notify_all();
  }

  // An image after a failure in walk order, or not begun before an interruption, is not
  // started; one before it always is.
  bool Abandoned(std::size_t index) const {
    return stop_ || index > failed_at_ || index >= stop_at_;
  }

  // Whether image `index` may start: the output it reads is in place, and when resuming, the
  // image before it with the same outputs has been judged.
  bool Ready(std::size_t index) const {
    const ImageTask& task = images_[index];
    if (task.read_after >= 0 && images_[task.read_after].state != ImageState::kSettled &&
        images_[task.read_after].state != ImageState::kSkipped) {
      return false;
    }
    return !options_.resume || task.write_after < 0 ||
           images_[task.write_after].state != ImageState::kWaiting;
  }

  // Whether every output of the image exists and is newer than the image and the coordinate
  // file, so that cutting it again would change nothing.
  bool UpToDate(const std::string& source_path, const std::string& output_prefix) const {
    struct stat info;
    if (region_count_ == 0 || ::stat(source_path.c_str(), &info) != 0) return false;
    const std::timespec since = std::max(info.st_mtim, options_.resume_since, Earlier);
    const std::string_view base_name = BaseNameOf(source_path);
    const OutputKind kind = OutputKindOf(source_path, options_.output.format);
    for (int k = 1; k <= region_count_; ++k) {
      if (::stat(OutputName(output_prefix, base_name, kind, k).c_str(), &info) != 0 ||
          !S_ISREG(info.st_mode) || !Earlier(since, info.st_mtim)) {
        return false;
      }
    }
    return true;
  }

  void Work() {
    Cutter cutter(regions_, options_.output);
    if (options_.align_reference != nullptr) {
      cutter.AlignTo(*options_.align_reference, options_.deskew);
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || next_image_ < images_.size() || walk_done_; });
      if (next_image_ >= images_.size() || Abandoned(next_image_)) return;
      const std::size_t index = next_image_++;
      changed_.wait(lock, [&] { return Abandoned(index) || Ready(index); });
      if (Abandoned(index)) {
        images_[index].state = ImageState::kDiscarded;
        changed_.notify_all();
        return;
      }
      const std::string source_path = images_[index].source_path;
      const std::string output_prefix = images_[index].output_prefix;
      const int write_after = images_[index].write_after;
      const bool may_skip = options_.resume &&
                            (write_after < 0 || images_[write_after].state == ImageState::kSkipped);
      if (!may_skip) images_[index].state = ImageState::kRunning;
      lock.unlock();
      const auto start = std::chrono::steady_clock::now();
      const bool skip = may_skip && UpToDate(source_path, output_prefix);
      StagedImage staged;
      if (!skip) staged = cutter.StageImageFile(source_path, output_prefix);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      lock.lock();
      if (staged.failure && !options_.keep_going) failed_at_ = std::min(failed_at_, index);
      images_[index].staged = std::move(staged);
      images_[index].seconds = seconds;
      images_[index].state = skip ? ImageState::kSkipped : ImageState::kStaged;
      changed_.notify_all();
    }
  }

  // Puts the outputs of image `index` in place (none of them when it failed in a run that goes
  // on) and reports it; returns the failure that ends the run, if any.
  std::exception_ptr Settle(std::size_t index, std::unique_lock<std::mutex>& lock,
                            SplitSummary& summary, SplitObserver& observer) {
    ImageTask& task = images_[index];
    StagedImage staged = std::move(task.staged);
    ImageReport report;
    report.source_path = task.source_path;
    report.seconds = task.seconds;
    report.failure = staged.failure;
    report.warnings = staged.warnings;
    if (staged.motion) report.placement = staged.motion->placement;
    const bool skipped = task.state == ImageState::kSkipped;
    lock.unlock();
    if (skipped) {
      report.status = ImageReport::Status::kSkipped;
    } else if (!report.failure || !options_.keep_going) {
      try {
        for (StagedFile& file : staged.files) {
          file.Commit();
          report.outputs.push_back(file.Path());
        }
      } catch (...) {
        report.failure = std::current_exception();
      }
    }
    lock.lock();
    if (!skipped) task.state = ImageState::kSettled;
    changed_.notify_all();
    if (report.failure) {
      report.status = ImageReport::Status::kFailed;
      ++summary.failed;
    } else if (skipped) {
      ++summary.skipped;
    } else {
      ++summary.images;
      summary.replaced += task.replaces;
      if (!report.warnings.empty()) ++summary.warnings;
      if (staged.motion) {
        ++summary.aligned;
        summary.largest_shift = std::max(summary.largest_shift, staged.motion->shift);
        summary.largest_angle = std::max(summary.largest_angle, std::abs(staged.motion->angle));
      }
    }
    summary.files += static_cast<long long>(report.outputs.size());
    const bool replaced = !skipped && !report.failure && task.replaces > 0;
    const std::string replaced_source = replaced ? images_[task.write_after].source_path : "";
    const int replaces = task.replaces;
    lock.unlock();
    if (replaced) observer.OutputsReplaced(replaced_source, report.source_path, replaces);
    observer.ImageReported(report);
    const bool ends_run = report.failure && !options_.keep_going;
    if (!ends_run) observer.ImageDone(report.source_path);
    lock.lock();
    if (ends_run) {
      failed_at_ = std::min(failed_at_, index);
      return report.failure;
    }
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
          const auto index = static_cast<std::size_t>(step.number);
          if (index >= stop_at_) return nullptr;
          const ImageState state = images_[index].state;
          if (state != ImageState::kStaged && state != ImageState::kSkipped) break;
          ++position;
          if (std::exception_ptr failure = Settle(index, lock, summary, observer)) return failure;
          continue;
        }
        ++position;
        if (step.kind == Step::Kind::kFolderFailed) ++summary.failed;
        lock.unlock();
        if (step.kind == Step::Kind::kFolderShown) {
          observer.FolderShown(step.folder);
        } else if (step.kind == Step::Kind::kFolderImages) {
          observer.FolderImages(step.folder, step.number);
        } else {
          ImageReport report;
          report.source_path = step.folder;
          report.status = ImageReport::Status::kFailed;
          report.failure = step.failure;
          observer.ImageReported(report);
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
  std::size_t failed_at_ = kNoImage;
  // The first image not begun when the run was interrupted.
  std::size_t stop_at_ = kNoImage;
  bool walk_done_ = false;
  bool stop_ = false;
  bool interrupted_ = false;
  bool output_folder_skipped_ = false;
  std::exception_ptr walk_failure_;
};

}  // namespace

SplitSummary RunSplit(const RegionTable& regions, const SplitRunOptions& options,
                      SplitObserver& observer) {
  return Run(regions, options).Execute(observer);
}

}  // namespace orvandel
