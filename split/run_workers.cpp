#include "split/run_workers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "base/exceptions.h"

namespace orvandel {
namespace {

// What the records of an image say of it alone, against its source and the outputs they name
// as they are on disk. Each record is held against the outputs it names: what the image's
// pages wrote may differ from one record to the next (pages added to a file, another form
// chosen). Where an earlier image of this run may write the same names (`names_taken`; by
// value, any image may), the files under them may be its new outputs or not yet, as the
// settlement has got on: they say nothing of this image's own. Such an image is cut again
// anyway; only its source and recipe are looked at, so that the reason given does not depend
// on timing. Off the lock: it only reads the manifest and stats files.
Recheck RecheckAlone(const ImageOutputs& outputs, bool names_taken, const ResumeContext& resume,
                     WorkResult& result) {
  const std::vector<ImageRecord>& records = resume.Manifest()->RecordsOf(outputs);
  result.source = StampOf(outputs.SourcePath());
  return RecheckImage(
      records, result.source,
      [&](const ImageRecord& record) -> std::optional<std::uint64_t> {
        if (names_taken) return record.outputs;
        const std::optional<std::vector<std::string>> names =
            resume.WrittenNames(outputs, record.pages);
        return names ? OutputsDigest(*names) : std::nullopt;
      },
      resume.RecipeFor(outputs));
}

// Whether another image writes names of image `index`, whose records hold: known at the walk's
// end at the latest (a failure ends the walk too), and taken as so for an image abandoned
// before. None while it is not known. Under the lock.
std::optional<bool> SharesNames(const RunBoard& board, std::size_t index) {
  const std::optional<bool> shared = board.plan.NamesShared(index, board.walk_done);
  if (!shared && board.Abandoned(index)) return true;
  return shared;
}

// Records `recheck` in `result`: why the image is cut again, or, up to date in a run that
// reads fields, the pages the index store keeps of it; an image it keeps none of is cut again.
void Conclude(const Recheck& recheck, const ImageOutputs& outputs, const ResumeContext& resume,
              const IndexStore* index_store, WorkResult& result) {
  result.staleness = recheck.staleness;
  if (recheck.staleness != Staleness::kUpToDate) {
    result.cut_again = resume.Explain(outputs, recheck);
    return;
  }
  if (index_store == nullptr) return;
  if (const auto* pages = index_store->PagesOf(outputs.SourcePath(), outputs.OutputPrefix())) {
    result.kept_pages = *pages;
  } else {
    result.staleness = Staleness::kNoRecord;
    result.cut_again = "the index store holds no readings of its fields";
  }
}

// Once the walk has ended: each parked image is up to date, or joins the images to cut again.
// Under the lock.
void SettleParked(RunBoard& board, const ResumeContext& resume, const IndexStore* index_store) {
  for (const std::size_t index : board.parked) {
    WorkResult& result = board.results[index];
    const bool shared = SharesNames(board, index).value_or(true);
    Conclude({shared ? Staleness::kNamesShared : Staleness::kUpToDate, 0}, board.plan[index].outputs,
             resume, index_store, result);
    if (result.staleness == Staleness::kUpToDate) {
      board.states[index] = ImageState::kSkipped;
    } else {
      board.recut.push_back(index);
    }
  }
  board.parked.clear();
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ResumeContext::ResumeContext(const ResumeManifest* manifest, const Recipe& recipe,
                             std::string output_folder)
    : manifest_(manifest), layout_(recipe.layout), output_folder_(std::move(output_folder)) {
  parts_[0] = RecipeParts(recipe, {OutputKind::kBmp});
  parts_[1] = RecipeParts(recipe, {OutputKind::kJpeg});
  for (int i = 0; i < 2; ++i) hashes_[i] = RecipeHash(parts_[i]);
}

const std::vector<RecipePart>& ResumeContext::PartsFor(const ImageOutputs& image) const {
  return Parts(MayWriteLossy(image.Kinds()));
}

std::uint64_t ResumeContext::RecipeFor(const ImageOutputs& image) const {
  return hashes_[MayWriteLossy(image.Kinds()) ? 1 : 0];
}

std::string ResumeContext::Explain(const ImageOutputs& image, const Recheck& recheck) const {
  if (recheck.staleness == Staleness::kRecipeChanged) {
    if (const std::vector<RecipePart>* before = manifest_->RecipeOf(recheck.recipe)) {
      const std::string change = RecipeChange(*before, PartsFor(image));
      if (!change.empty()) return change;
    }
  }
  return StalenessText(recheck.staleness);
}

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Every region's name of one page while they exist, from region 1 on.
void AddWhileExisting(const std::function<std::string(int)>& name,
                      std::vector<std::string>& names) {
  for (int k = 1;; ++k) {
    std::string path = name(k);
    if (!Exists(path)) return;
    names.push_back(std::move(path));
  }
}

}  // namespace

std::vector<std::string> LeftPageNames(const ImageOutputs& image,
                                       const std::vector<PageWrite>& pages) {
  std::vector<std::string> names;
  if (pages.empty()) return names;
  const std::string& prefix = image.OutputPrefix();
  const std::string_view base = BaseNameOf(image.SourcePath());
  const int count = static_cast<int>(pages.size());
  for (const OutputKind kind : image.Kinds()) {
    // A file of several pages names page 1 on; past its last page nothing of it may stay.
    for (int page = count == 1 ? 1 : count + 1;; ++page) {
      const std::size_t before = names.size();
      AddWhileExisting([&](int k) { return PageOutputName(prefix, base, kind, page, k); }, names);
      if (names.size() == before) break;
    }
    // A file of one page that had several, or of several that had one.
    if (count > 1) {
      AddWhileExisting([&](int k) { return OutputName(prefix, base, kind, k); }, names);
    }
    // A page skipped as blank that an earlier run cut.
    for (int page = 1; page <= count; ++page) {
      if (!pages[static_cast<std::size_t>(page - 1)].blank) continue;
      AddWhileExisting(
          [&](int k) {
            return count == 1 ? OutputName(prefix, base, kind, k)
                              : PageOutputName(prefix, base, kind, page, k);
          },
          names);
    }
  }
  return names;
}

void RemoveLeftPages(RunBoard& board) {
  for (const auto& [index, names] : board.left_pages) {
    if (board.plan.NamesShared(index, true).value_or(true)) continue;
    for (const std::string& name : names) {
      if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
        throw WithCause(CannotCreateFile(name),
                        ErrnoText(errno) + " while removing an output of a page " +
                            board.plan[index].outputs.SourcePath() + " no longer has");
      }
    }
  }
}

bool RunBoard::Ready(std::size_t index) const {
  const int read_after = plan[index].read_after;
  if (read_after < 0) return true;
  const ImageState state = states[static_cast<std::size_t>(read_after)];
  return state == ImageState::kSettled || state == ImageState::kSkipped;
}

void RunBoard::Stop() {
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_all();
}

void RunBoard::Interrupt() {
  {
    std::lock_guard lock(mutex);
    if (!interrupted) stop_at = next_image;
    interrupted = true;
  }
  changed.notify_all();
}

void Work(RunBoard& board, const WorkerHands& hands, const SplitRunOptions& options,
          const ResumeContext& resume, const IndexStore* index_store) {
  std::unique_ptr<PageCut> cutter;
  std::unique_lock lock(board.mutex);
  // While images are parked, an image that must wait for an earlier one is not taken: the
  // earlier one may be parked, and the worker that waited for it could be the one to settle it.
  const auto takes_next = [&] {
    return board.next_image < board.plan.Size() && !board.Abandoned(board.next_image) &&
           (board.parked.empty() || board.Ready(board.next_image));
  };
  const auto done = [&] {
    return board.parked.empty() && board.recut.empty() &&
           (board.next_image < board.plan.Size() ? board.Abandoned(board.next_image)
                                                 : board.walk_done);
  };
  for (;;) {
    board.changed.wait(lock, [&] {
      return board.stop || !board.recut.empty() || (board.walk_done && !board.parked.empty()) ||
             takes_next() || done();
    });
    if (board.stop) return;
    if (board.walk_done && !board.parked.empty()) {
      SettleParked(board, resume, index_store);
      board.changed.notify_all();
      continue;
    }
    std::size_t index = 0;
    WorkResult result;
    const bool again = !board.recut.empty();
    if (again) {
      index = board.recut.front();
      board.recut.pop_front();
      result = std::move(board.results[index]);
    } else if (takes_next()) {
      index = board.next_image++;
      if (!board.Ready(index)) {
        lock.unlock();
        hands.add_worker();
        lock.lock();
        board.changed.wait(lock, [&] { return board.Abandoned(index) || board.Ready(index); });
      }
      if (board.Abandoned(index)) {
        board.states[index] = ImageState::kDiscarded;
        board.changed.notify_all();
        continue;
      }
      board.states[index] = ImageState::kRunning;
    } else {
      return;
    }
    // A copy: the plan's deque does not move, but its image may gain a later writer meanwhile.
    const ImageOutputs outputs = board.plan[index].outputs;
    // An earlier image of the run writes names of this one.
    const bool follows_writer = board.plan[index].write_after >= 0;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    if (!again && resume.Manifest() != nullptr) {
      Recheck recheck =
          RecheckAlone(outputs, board.plan.NamesByValue() || follows_writer, resume, result);
      // Whether a later image bears the same value is known only once it is cut.
      if (recheck.staleness == Staleness::kUpToDate && board.plan.NamesByValue()) {
        recheck.staleness = Staleness::kNamedByValue;
      } else if (recheck.staleness == Staleness::kUpToDate) {
        lock.lock();
        const std::optional<bool> shared = SharesNames(board, index);
        if (!shared) {
          result.seconds = SecondsSince(start);
          board.results[index] = std::move(result);
          board.parked.push_back(index);
          continue;
        }
        lock.unlock();
        if (*shared) recheck.staleness = Staleness::kNamesShared;
      }
      Conclude(recheck, outputs, resume, index_store, result);
    }
    const bool skip = result.staleness == Staleness::kUpToDate;
    if (!skip) {
      hands.add_worker();
      try {
        if (!cutter) cutter = hands.make_cutter();
      } catch (const std::bad_alloc&) {
        result.staged.failure = std::make_exception_ptr(
            WithCause(OutOfResources(), "no memory is left for a worker's cutter"));
      } catch (...) {
        result.staged.failure = std::current_exception();
      }
      if (cutter) result.staged = cutter->AlignAndCut(outputs.SourcePath(), outputs.OutputPrefix());
    }
    result.seconds += SecondsSince(start);
    lock.lock();
    if (result.staged.failure && !options.keep_going) {
      board.failed_at = std::min(board.failed_at, index);
    }
    board.results[index] = std::move(result);
    board.states[index] = skip ? ImageState::kSkipped : ImageState::kStaged;
    board.changed.notify_all();
  }
}

}  // namespace orvandel
