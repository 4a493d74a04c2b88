#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "split/index_store.h"
#include "split/page_cut.h"
#include "split/resume_manifest.h"
#include "split/run_plan.h"
#include "split/split_run.h"

namespace orvandel {

constexpr std::size_t kNoImage = std::numeric_limits<std::size_t>::max();

/// kWaiting → kRunning → kStaged → kSettled, or → kSkipped (up to date) or kDiscarded (after a
/// failure or an interruption). Settled: its outputs are where they will stay.
enum class ImageState { kWaiting, kRunning, kStaged, kSkipped, kSettled, kDiscarded };

/// What a worker leaves of one image for the settlement.
struct WorkResult {
  StagedImage staged;
  double seconds = 0;
  /// The source's stamp before it was cut, for the manifest; none when not resuming.
  std::optional<FileStamp> source;
  Staleness staleness = Staleness::kNoRecord;
  /// Why a resumed run cuts it again, in words ("--quality changed"); "" when it is not resumed
  /// or is up to date.
  std::string cut_again;
  /// Found up to date in a run that reads fields: its pages as the index store keeps them.
  std::vector<ImageReport::Page> kept_pages;
};

/// A step of the walk, reported in walk order.
struct Step {
  enum class Kind { kFolderShown, kFolderImages, kImage, kFolderFailed };
  Kind kind;
  std::string folder;
  /// The image count, or the image's index.
  int number;
  std::exception_ptr failure;
};

/// What the walker, the workers and the settlement share, under one mutex: the walker adds
/// steps and images, workers cut the images, the settlement puts them in place in walk order.
struct RunBoard {
  explicit RunBoard(RunPlan::Settings settings) : plan(std::move(settings)) {}

  /// Whether the walk need go no further.
  bool Ended() const { return stop || interrupted || failed_at != kNoImage; }
  /// An image after a failure in walk order, or not begun before an interruption, is not
  /// started; one before it always is.
  bool Abandoned(std::size_t index) const {
    return stop || index > failed_at || index >= stop_at;
  }
  /// Whether image `index` may start: the output it reads is in place.
  bool Ready(std::size_t index) const;
  /// Ends the run: workers return, the walk stops.
  void Stop();
  /// No image starts from now on; the images begun are finished and put in place.
  void Interrupt();

  std::mutex mutex;
  std::condition_variable changed;
  RunPlan plan;
  std::deque<ImageState> states;
  std::deque<WorkResult> results;
  /// What the pages of each image settled wrote (StagedImage::pages).
  std::deque<std::vector<PageWrite>> written;
  /// When names are by value (RunPlan::NamesByValue): the image settled last that wrote each
  /// output name, in upper case on a folder that ignores case.
  std::unordered_map<std::string, int> value_names;
  std::deque<Step> steps;
  std::size_t next_image = 0;
  /// Images whose records hold, each with its result so far: up to date unless another image
  /// of the run writes their names, which the walk's end tells at the latest.
  std::vector<std::size_t> parked;
  /// Parked images that another image shares names with, or that the index store holds no
  /// readings of: to be cut after all, before any later image is taken.
  std::deque<std::size_t> recut;
  /// Why a further worker could not be started; ends the run.
  std::exception_ptr start_failure;
  /// The first image in walk order known to have failed.
  std::size_t failed_at = kNoImage;
  /// The first image not begun when the run was interrupted.
  std::size_t stop_at = kNoImage;
  bool walk_done = false;
  bool stop = false;
  bool interrupted = false;
  bool output_folder_skipped = false;
  std::exception_ptr walk_failure;
  /// Outputs of pages that images settled no longer have (a file that lost pages, or became a
  /// file of one page or of several), found on disk; removed once the walk has shown that no
  /// other image writes such names (RemoveLeftPages).
  std::vector<std::pair<std::size_t, std::vector<std::string>>> left_pages;
};

/// The names of outputs that an earlier cut of `image` left of pages it no longer writes, now
/// that its pages wrote `pages`: names of the page numbers past its last page, or of the other
/// way of naming (one page against several), and of pages now skipped as blank, in the kinds
/// the image may write, that exist.
std::vector<std::string> LeftPageNames(const ImageOutputs& image,
                                       const std::vector<PageWrite>& pages);

/// Removes what `board.left_pages` lists of every image whose names no other image of the run
/// writes; after the walk. Fails with "Cannot create file %s" naming one that stays.
void RemoveLeftPages(RunBoard& board);

/// What a resumable run knows before any image: the manifest, the run's recipe, whose parts
/// differ between images that may write a lossy kind and the others (RecipeParts), and where
/// its layout puts each page's outputs.
class ResumeContext {
 public:
  /// `output_folder`: the run's, below which named forms have their folders.
  ResumeContext(const ResumeManifest* manifest, const Recipe& recipe, std::string output_folder);

  const ResumeManifest* Manifest() const { return manifest_; }
  const RunLayout& Layout() const { return *layout_; }
  /// The names `image` wrote when its pages wrote `pages` (ImageOutputs::WrittenNames).
  std::optional<std::vector<std::string>> WrittenNames(const ImageOutputs& image,
                                                       const std::vector<PageWrite>& pages) const {
    return image.WrittenNames(pages, *layout_, output_folder_);
  }
  const std::vector<RecipePart>& PartsFor(const ImageOutputs& image) const;
  /// The parts for images that may write a lossy kind (MayWriteLossy), or for the others.
  const std::vector<RecipePart>& Parts(bool lossy) const { return parts_[lossy ? 1 : 0]; }
  std::uint64_t RecipeFor(const ImageOutputs& image) const;
  /// Why `image` is cut again after `recheck`, in words.
  std::string Explain(const ImageOutputs& image, const Recheck& recheck) const;

 private:
  const ResumeManifest* manifest_;
  const RunLayout* layout_;
  std::string output_folder_;
  // Index 1: images that may write a lossy kind.
  std::vector<RecipePart> parts_[2];
  std::uint64_t hashes_[2] = {0, 0};
};

/// What a worker asks of the run: its cutter, made the first time it must cut, and one more
/// worker, asked for whenever it is about to be busy (cutting, or waiting for an earlier image)
/// and started while the run has fewer than it may. A run that finds every image up to date so
/// checks them all on one worker and makes no cutter.
struct WorkerHands {
  std::function<std::unique_ptr<PageCut>()> make_cutter;
  std::function<void()> add_worker;
};

/// One worker: takes the next image in walk order, waits until it may start, and cuts it into
/// temporary files, or finds it up to date, until no image is left or the run ends. An image
/// whose records hold is parked instead of waiting for the walk to tell whether another image
/// writes its names; the walk's end settles the parked images (RunBoard::parked).
void Work(RunBoard& board, const WorkerHands& hands, const SplitRunOptions& options,
          const ResumeContext& resume, const IndexStore* index_store = nullptr);

}  // namespace orvandel
