#pragma once

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "align/align_choice.h"
#include "align/placement.h"
#include "split/field_reading.h"
#include "split/folder_walk.h"
#include "split/output_options.h"
#include "split/recipe.h"
#include "split/run_layout.h"

namespace orvandel {

struct SplitRunOptions {
  WalkOptions walk;
  /// How every output is written.
  OutputOptions output;
  /// Images cut at once; 0 means one per CPU the process may use (UsableCpus).
  int jobs = 0;
  /// This run cuts share `shard` (0-based) of `shard_count` disjoint shares of the images; the
  /// shares of separate runs (on separate machines) together give the files of one run. Every
  /// share walks the whole tree and makes every mirror folder.
  int shard = 0;
  int shard_count = 1;
  /// Go on past an image or a folder that fails: each is reported, and the run ends with every
  /// other image cut. Otherwise the first failure ends the run.
  bool keep_going = false;
  /// Skip an image whose outputs this run would leave unchanged, as the manifest in the output
  /// folder tells (see ResumeManifest and RecheckImage), and note there what made each image
  /// cut. Without it nothing but the outputs is written.
  bool resume = false;
  /// When the layout aligns (RunLayout::Aligns): resample the regions so that turn and scale
  /// are undone.
  bool deskew = false;
  /// When the layout aligns: cut pages aligned only weakly, with a warning.
  bool accept_weak = false;
  /// A page whose reader found damaged data fails instead of being cut (PageRules::strict).
  bool strict = false;
  /// Pages with next to no ink are reported blank and cut to nothing (IsBlankPage).
  bool skip_blank = false;
  /// Once every output of an image is in place (or it was found up to date), its source is
  /// moved into this folder (MoveToDone), so that a drop folder holds only what is still to do.
  /// The run then notes its images as a resumable run does, so that a run killed between the
  /// outputs and the move finds the image up to date and only moves it. The folder is left out
  /// of the walk. "": sources stay.
  std::string done_folder;
  /// Reads every field of every page cut (ImageReport::Page::fields): its ink and state, and a
  /// barcode's text. When the run notes its images (resume, done folder), the readings are kept
  /// beside the manifest (IndexStore), and an image found up to date reports those of the run
  /// that cut it (ImageReport::kept_pages), or is cut again when there are none. Not with a
  /// layout that sorts by form.
  /// Null: fields are not read. With FieldPlan::NameBy, every page names its outputs by the
  /// value of that barcode field; the settlement then counts outputs replaced by the names
  /// each image wrote, and a resumed run cuts every image again (Staleness::kNamedByValue).
  /// Not with shares.
  const FieldPlan* fields = nullptr;
  /// Interrupts the run when stop is requested: no image starts after that, the images begun
  /// finish and are put in place, and RunSplit returns with `interrupted` set.
  std::stop_token stop;
};

/// One image as a run leaves it, or a folder that failed.
struct ImageReport {
  enum class Status { kCut, kFailed, kSkipped, kBlank };
  /// One page of the image as the run left it.
  struct Page {
    /// From 1; 1 for a file of one page.
    int number = 1;
    Status status = Status::kCut;
    /// Its outputs put in place, in region order.
    std::vector<std::string> outputs;
    /// Why it failed, when it failed alone.
    std::exception_ptr failure;
    std::string warnings;
    std::optional<Placement> placement;
    /// With forms, the form it was cut as.
    std::string form;
    /// When the run reads fields, what was read of each output's field, as `outputs`.
    std::vector<FieldReading> fields;
  };
  /// The image's source path; for a folder that failed, the folder's path.
  std::string source_path;
  Status status = Status::kCut;
  /// The outputs put in place, in region order.
  std::vector<std::string> outputs;
  std::exception_ptr failure;
  /// What a damaged image that still cut gave as warnings, in words; "" when none.
  std::string warnings;
  /// Time spent on the image by its worker.
  double seconds = 0;
  /// Where the page landed against the reference page, when pages are aligned and it was.
  std::optional<Placement> placement;
  /// In a run with forms, the form of each page cut, ";" between pages.
  std::string form;
  /// In a resumed run, why the image was cut again ("--quality changed"); "" otherwise.
  std::string cut_again;
  /// Every page of an image that was cut (none for one skipped or failed whole, or a folder).
  std::vector<Page> pages;
  /// Where the source was moved (SplitRunOptions::done_folder); "" when it stayed.
  std::string moved_to;
  /// An image skipped as up to date in a run that reads fields: its pages as the run that cut it
  /// left them (number, outputs, field readings).
  std::vector<Page> kept_pages;

  /// The image's failure, or those of its pages that failed alone, in page order.
  std::vector<std::exception_ptr> Failures() const;
};

/// What a run reports, always on the thread that called RunSplit and in walk order, as a
/// sequential run would have reported it.
class SplitObserver {
 public:
  virtual ~SplitObserver() = default;
  virtual void FolderShown(const std::string& /*folder*/) {}
  virtual void FolderImages(const std::string& /*folder*/, int /*image_count*/) {}
  /// An image is finished: cut, skipped, or failed in a run that goes on.
  virtual void ImageDone(const std::string& /*source_path*/) {}
  /// Every image the run reaches, and every folder that fails, before its ImageDone.
  virtual void ImageReported(const ImageReport& /*report*/) {}
  /// Images found so far, and whether the walk has found them all.
  virtual void ImagesFound(int /*count*/, bool /*complete*/) {}
  /// `count` outputs of `later_source` replaced those of `earlier_source`, an image earlier in
  /// the walk: both have outputs of the same names (flat output, same image names).
  virtual void OutputsReplaced(const std::string& /*earlier_source*/,
                               const std::string& /*later_source*/, int /*count*/) {}
};

struct SplitSummary {
  /// Images cut.
  int images = 0;
  /// Pages cut, over every image (as many as the images when each is one page).
  int pages = 0;
  /// Pages skipped as blank.
  int blank = 0;
  /// Images, pages of files of several and folders that failed in a run that goes on past
  /// failures.
  int failed = 0;
  /// Images skipped as up to date.
  int skipped = 0;
  /// Pages that cut with warnings (damaged, but decodable).
  int warnings = 0;
  long long files = 0;
  /// Outputs that a later image of the run replaced.
  long long replaced = 0;
  /// The output folder lies inside the input tree and was not walked.
  bool output_folder_skipped = false;
  /// The run was stopped before its end.
  bool interrupted = false;
  /// Pages aligned to the reference page, and the largest shift (pixels) and turn (degrees,
  /// either way) over every page.
  int aligned = 0;
  double largest_shift = 0;
  double largest_angle = 0;
};

/// Fails with "Cannot create folder OUTPUT" and the reason when the run's outputs could land
/// among its sources: `output` is the folder `top` (however named, on any file system), or,
/// when the run mirrors subfolders (`walk.mirror` and `walk.subfolders`), a folder above it,
/// so that mirrored folders lie inside the walked tree. Such outputs would replace source
/// images or be cut as new ones. Every run asks it before anything is written.
void RefuseOutputFolderOverInput(const WalkOptions& walk);

/// RefuseOutputFolderOverInput for the output folder of `walk`, and, when `layout` sorts by
/// form, for each form's folder below it, where the run's outputs go.
void RefuseOutputsAmongSources(const RunLayout& layout, const WalkOptions& walk);

/// Sets how `options` aligns its pages from `choice` (its layout is RunLayout::Chosen): the one
/// place where a front end's alignment choice becomes a run's.
void SetAlignment(SplitRunOptions& options, const AlignChoice& choice);

/// What decides the bytes and names of a run's outputs; it holds `layout`.
Recipe RunRecipe(const RunLayout& layout, const SplitRunOptions& options);

/// Walks the input tree and cuts every image with a pool of workers. The files written, and
/// their bytes, are those of a sequential run, also when the run fails: workers leave each
/// image's outputs under temporary names and this thread puts them in place in walk order, so
/// an image's outputs replace those of earlier images of the same names, and an image that
/// reads another image's output is cut after that output is in place. On a failure no new image
/// is started, the images before it in walk order are finished and put in place, the outputs of
/// images after it are removed, and the failure first in walk order is thrown (unless the run
/// keeps going: then a failed image leaves none of its outputs, and the others are cut). Temporary
/// outputs that killed runs of this machine left in the output folders are removed.
/// The run is a plan (RunPlan: which images, in which order, waiting for which), workers
/// (run_workers) and a settlement in walk order (run_settlement). Each page is cut with the
/// regions of `layout`: sorting by form, with those of the form it fits, into that form's
/// folder (RunLayout::OutputPrefix); a page that fits none is a failed image. The forms folder
/// is then left out of the walk as the output folder is (WalkOptions::excluded), and mirror
/// folders are made only below the forms' folders. Otherwise with the unnamed form's, aligned
/// to its reference page when it has one; a page that cannot be aligned is a failed image.
SplitSummary RunSplit(const RunLayout& layout, const SplitRunOptions& options,
                      SplitObserver& observer);

/// Cuts only `files` (paths below the top folder, in any order; see WalkOptions::files) as
/// RunSplit cuts them in a run over the whole tree, provided none of them has outputs in place:
/// then no image outside them keeps outputs of their names, and none of them can be up to date,
/// so the resume manifest is only appended to and nothing is held per image of the tree.
/// Returns none, having cut nothing, when one of them has outputs in place (it was replaced, or
/// another image writes its names), or when outputs are named by a barcode's value: only a run
/// over the whole tree then knows whose outputs stay.
std::optional<SplitSummary> RunSplitOnNewFiles(const RunLayout& layout,
                                               const SplitRunOptions& options,
                                               const std::vector<std::string>& files,
                                               SplitObserver& observer);

}  // namespace orvandel
