#include "split/run_settlement.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <queue>
#include <unordered_set>

#include "base/ascii.h"
#include "split/done_folder.h"

namespace orvandel {
namespace {

// What a record keeps of the pages an image wrote: nothing when it was one page writing the
// names planned.
std::vector<PageWrite> RecordedPages(const ImageOutputs& outputs, std::vector<PageWrite> pages) {
  // WrittenNames reads an empty list as the planned names, so nothing is lost by clearing. A
  // single page of another kind, or one cut as a form (form 0 or higher), stays recorded.
  if (pages.size() == 1 && pages.front() == PageWrite{outputs.Kind(), -1}) pages.clear();
  return pages;
}

// The forms the pages were cut as, ";" between pages.
std::string FormsText(const std::vector<PageWrite>& pages, const RunLayout& layout) {
  std::string text;
  for (const PageWrite& page : pages) {
    if (!text.empty()) text += ';';
    if (page.form >= 0) text += layout.Forms()[static_cast<std::size_t>(page.form)].name;
  }
  return text;
}

// The pages of a settled image as its report lists them: each page's status, failure,
// warnings, placement and outputs (those put in place among the page's files).
void ReportPages(const StagedImage& staged, ImageReport& report) {
  report.pages.clear();
  std::size_t begin = 0;
  for (std::size_t i = 0; i < staged.outcomes.size(); ++i) {
    const PageOutcome& outcome = staged.outcomes[i];
    ImageReport::Page page;
    page.number = static_cast<int>(i) + 1;
    page.status = outcome.failure ? ImageReport::Status::kFailed
                  : outcome.blank ? ImageReport::Status::kBlank
                                  : ImageReport::Status::kCut;
    page.failure = outcome.failure;
    page.warnings = outcome.warnings;
    if (outcome.motion) page.placement = outcome.motion->placement;
    if (!outcome.failure) {
      for (std::size_t f = begin; f < outcome.end_file && f < staged.files.size(); ++f) {
        page.outputs.push_back(staged.files[f].Path());
        if (f < staged.readings.size()) page.fields.push_back(staged.readings[f]);
      }
    }
    begin = outcome.end_file;
    report.pages.push_back(std::move(page));
  }
}

int FailedPages(const ImageReport& report) {
  return static_cast<int>(std::count_if(report.pages.begin(), report.pages.end(),
                                        [](const ImageReport::Page& page) {
                                          return page.status == ImageReport::Status::kFailed;
                                        }));
}

// The names image `i` wrote, in upper case when `fold` (an output folder that ignores case), so
// that names one folder takes as one compare equal.
std::optional<std::vector<std::string>> WrittenKeys(const RunBoard& board, std::size_t i,
                                                    const ResumeContext& resume, bool fold) {
  std::optional<std::vector<std::string>> names =
      resume.WrittenNames(board.plan[i].outputs, board.written[i]);
  if (names && fold) {
    for (std::string& name : *names) {
      for (char& c : name) c = AsciiUpper(c);
    }
  }
  return names;
}

// The names an image writes are known only once it is cut (a page's kind, a page's form): the
// outputs image `index` replaced are those it shares with the latest earlier image that may
// write the same names and wrote any of them; returns how many, and that image's index (-1
// when none). Earlier images are looked at latest first, through every chain of images that
// may write one name.
int ReplacedOutputs(const RunBoard& board, std::size_t index, const ResumeContext& resume,
                    int& earlier) {
  const PlannedImage& image = board.plan[index];
  const std::optional<std::vector<std::string>> names =
      WrittenKeys(board, index, resume, image.ignores_case);
  std::priority_queue<int> candidates(image.earlier_writers.begin(), image.earlier_writers.end());
  std::unordered_set<int> seen(image.earlier_writers.begin(), image.earlier_writers.end());
  while (names && !candidates.empty()) {
    earlier = candidates.top();
    candidates.pop();
    const auto e = static_cast<std::size_t>(earlier);
    for (const int before : board.plan[e].earlier_writers) {
      if (seen.insert(before).second) candidates.push(before);
    }
    if (board.written[e].empty()) continue;
    const std::optional<std::vector<std::string>> before =
        WrittenKeys(board, e, resume, image.ignores_case);
    if (!before) continue;
    const std::unordered_set<std::string> set(before->begin(), before->end());
    int shared = 0;
    for (const std::string& name : *names) shared += set.count(name) > 0 ? 1 : 0;
    if (shared > 0) return shared;
  }
  earlier = -1;
  return 0;
}

// With names by value any earlier image may have written the same names: the outputs image
// `index` replaced are those it shares with the latest image that wrote any of them, as
// `board.value_names` tells, which then takes its names.
int ReplacedValueNames(RunBoard& board, std::size_t index, const ResumeContext& resume,
                       int& earlier) {
  std::optional<std::vector<std::string>> names =
      WrittenKeys(board, index, resume, board.plan[index].ignores_case);
  earlier = -1;
  if (!names) return 0;
  int shared = 0;
  for (const std::string& name : *names) {
    const auto it = board.value_names.find(name);
    if (it == board.value_names.end()) continue;
    if (it->second > earlier) shared = 0;
    if (it->second >= earlier) {
      earlier = it->second;
      ++shared;
    }
  }
  for (std::string& name : *names) board.value_names[std::move(name)] = static_cast<int>(index);
  return shared;
}

// Puts each page's outputs in place, all or none per page: a page that failed, or whose files
// cannot all be put in place, leaves none and fails alone. `report` lists the pages already.
void CommitPages(StagedImage& staged, ImageReport& report) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < staged.outcomes.size(); ++i) {
    const PageOutcome& outcome = staged.outcomes[i];
    ImageReport::Page& page = report.pages[i];
    std::vector<StagedFile> files(std::make_move_iterator(staged.files.begin() + begin),
                                  std::make_move_iterator(staged.files.begin() + outcome.end_file));
    begin = outcome.end_file;
    if (outcome.failure) continue;
    try {
      const std::vector<std::string> committed = CommitAllOrNone(files);
      report.outputs.insert(report.outputs.end(), committed.begin(), committed.end());
    } catch (...) {
      // A file of one page fails as the image, as before pages were told apart.
      if (staged.outcomes.size() == 1) throw;
      page.status = ImageReport::Status::kFailed;
      page.failure = std::current_exception();
      page.outputs.clear();
      page.fields.clear();
    }
  }
}

// Puts the outputs of image `index` in place (none of them when it failed in a run that goes
// on) and reports it; returns the failure that ends the run, if any. Called with `lock` held.
std::exception_ptr Settle(RunBoard& board, std::size_t index, std::unique_lock<std::mutex>& lock,
                          const SplitRunOptions& options, ResumeManifest* manifest,
                          const ResumeContext& resume, SplitObserver& observer,
                          SplitSummary& summary, IndexStore* index_store) {
  const RunLayout& layout = resume.Layout();
  const PlannedImage& image = board.plan[index];
  WorkResult result = std::move(board.results[index]);
  const bool skipped = board.states[index] == ImageState::kSkipped;
  ImageReport report;
  report.source_path = image.outputs.SourcePath();
  report.seconds = result.seconds;
  report.failure = result.staged.failure;
  report.warnings = result.staged.warnings;
  report.cut_again = std::move(result.cut_again);
  std::vector<std::string> left_pages;
  lock.unlock();
  if (skipped) {
    report.status = ImageReport::Status::kSkipped;
    report.kept_pages = std::move(result.kept_pages);
  } else if (!report.failure || !options.keep_going) {
    ReportPages(result.staged, report);
    try {
      if (options.keep_going) {
        CommitPages(result.staged, report);
      } else {
        // A run that ends at its first failure leaves what cutting straight into place would:
        // the outputs before the one that failed.
        for (StagedFile& file : result.staged.files) {
          file.Commit();
          report.outputs.push_back(file.Path());
        }
      }
    } catch (...) {
      report.failure = std::current_exception();
    }
    if (report.failure) report.pages.clear();
    if (!report.failure && layout.SortsByForm()) {
      report.form = FormsText(result.staged.pages, layout);
      for (std::size_t i = 0; i < report.pages.size(); ++i) {
        const int form = result.staged.pages[i].form;
        if (form >= 0) report.pages[i].form = layout.Forms()[static_cast<std::size_t>(form)].name;
      }
    }
    const bool whole = !report.failure && FailedPages(report) == 0;
    // Pages named by value leave no names of their source to look for.
    if (whole && !layout.SortsByForm() && !board.plan.NamesByValue()) {
      left_pages = LeftPageNames(image.outputs, result.staged.pages);
    }
    // An image with a failed page is not noted, so that a resumed run cuts it again.
    if (whole && manifest != nullptr && result.source) {
      std::vector<PageWrite> pages = RecordedPages(image.outputs, result.staged.pages);
      const std::optional<std::vector<std::string>> names =
          resume.WrittenNames(image.outputs, pages);
      if (const std::optional<std::uint64_t> outputs =
              names ? OutputsDigest(*names) : std::nullopt) {
        manifest->Note(image.outputs, {*result.source, resume.RecipeFor(image.outputs), *outputs,
                                       std::move(pages)});
        if (index_store != nullptr) {
          index_store->Note(image.outputs.SourcePath(), image.outputs.OutputPrefix(), report.pages);
        }
      }
    }
  }
  // The source goes to the done folder once its outputs are in place and noted, or it was
  // found up to date.
  if (!options.done_folder.empty() && (skipped || (!report.failure && FailedPages(report) == 0))) {
    try {
      report.moved_to = MoveToDone(report.source_path, options.walk.top, options.done_folder);
    } catch (...) {
      report.failure = std::current_exception();
    }
  }
  lock.lock();
  if (!left_pages.empty()) board.left_pages.emplace_back(index, std::move(left_pages));
  if (!skipped) board.states[index] = ImageState::kSettled;
  if (!skipped && !report.failure) board.written[index] = std::move(result.staged.pages);
  int replaces = 0;
  int replaced_image = -1;
  if (!skipped && !report.failure && board.plan.NamesByValue()) {
    replaces = ReplacedValueNames(board, index, resume, replaced_image);
  } else if (!skipped && !report.failure && image.write_after >= 0) {
    replaces = ReplacedOutputs(board, index, resume, replaced_image);
  }
  board.changed.notify_all();
  if (report.failure) {
    report.status = ImageReport::Status::kFailed;
    ++summary.failed;
  } else if (skipped) {
    ++summary.skipped;
  } else {
    ++summary.images;
    summary.replaced += replaces;
    if (result.staged.motion) report.placement = result.staged.motion->placement;
    // An image with no region to cut was never opened: it counts as the one page it shows.
    if (report.pages.empty()) ++summary.pages;
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
      const ImageReport::Page& page = report.pages[i];
      if (!page.warnings.empty()) ++summary.warnings;
      if (page.status == ImageReport::Status::kFailed) {
        ++summary.failed;
        continue;
      }
      if (page.status == ImageReport::Status::kBlank) {
        ++summary.blank;
        continue;
      }
      ++summary.pages;
      if (const std::optional<PageMotion>& motion = result.staged.outcomes[i].motion) {
        ++summary.aligned;
        summary.largest_shift = std::max(summary.largest_shift, motion->shift);
        summary.largest_angle = std::max(summary.largest_angle, std::abs(motion->angle));
      }
    }
  }
  summary.files += static_cast<long long>(report.outputs.size());
  const bool replaced = !skipped && !report.failure && replaces > 0;
  const std::string replaced_source =
      replaced ? board.plan[static_cast<std::size_t>(replaced_image)].outputs.SourcePath() : "";
  lock.unlock();
  if (replaced) observer.OutputsReplaced(replaced_source, report.source_path, replaces);
  observer.ImageReported(report);
  const bool ends_run = report.failure && !options.keep_going;
  if (!ends_run) observer.ImageDone(report.source_path);
  lock.lock();
  if (ends_run) {
    board.failed_at = std::min(board.failed_at, index);
    return report.failure;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> CommitAllOrNone(std::vector<StagedFile>& files) {
  std::vector<std::string> committed;
  committed.reserve(files.size());
  try {
    for (StagedFile& file : files) {
      file.Commit();
      committed.push_back(file.Path());
    }
  } catch (...) {
    // Holds only files whose Commit returned: if the second of three fails, just the first is
    // removed. The result of unlink is ignored so that the original failure is the one rethrown.
    for (const std::string& path : committed) ::unlink(path.c_str());
    throw;
  }
  return committed;
}

std::exception_ptr SettleInWalkOrder(RunBoard& board, const SplitRunOptions& options,
                                     ResumeManifest* manifest, const ResumeContext& resume,
                                     SplitObserver& observer, SplitSummary& summary,
                                     IndexStore* index_store) {
  std::size_t position = 0;
  int found_reported = -1;
  bool complete_reported = false;
  std::unique_lock lock(board.mutex);
  for (;;) {
    const int found = static_cast<int>(board.plan.Size());
    if (found != found_reported || board.walk_done != complete_reported) {
      found_reported = found;
      const bool complete = complete_reported = board.walk_done;
      lock.unlock();
      observer.ImagesFound(found, complete);
      lock.lock();
    }
    while (position < board.steps.size()) {
      const Step step = board.steps[position];
      if (step.kind == Step::Kind::kImage) {
        const auto index = static_cast<std::size_t>(step.number);
        if (index >= board.stop_at) return nullptr;
        const ImageState state = board.states[index];
        if (state != ImageState::kStaged && state != ImageState::kSkipped) break;
        ++position;
        if (std::exception_ptr failure =
                Settle(board, index, lock, options, manifest, resume, observer, summary,
                       index_store)) {
          return failure;
        }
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
    if (position == board.steps.size() && board.walk_done) return board.walk_failure;
    if (board.start_failure) return board.start_failure;
    board.changed.wait(lock);
  }
}

}  // namespace orvandel
