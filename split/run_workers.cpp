#include "split/run_workers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "base/exceptions.h"

namespace orvandel {
namespace {

// Whether image `index` need not be cut again; waits for the walk only when its record matches
// and a later image might still write the same names. Each record is held against the outputs
// it names: what the image's pages wrote may differ from one record to the next (pages added
// to a file, another form chosen).
// `follows_writer`: an earlier image of the run writes names of this one.
Recheck RecheckAgainstRun(RunBoard& board, std::size_t index, const ImageOutputs& outputs,
                          bool follows_writer, const ResumeContext& resume, WorkResult& result) {
  const std::vector<ImageRecord>& records = resume.Manifest()->RecordsOf(outputs);
  result.source = StampOf(outputs.SourcePath());
  // Where an earlier image of this run may write the same names (by value, any image may), the
  // files under them may be its new outputs or not yet, as the settlement has got on: they say
  // nothing of this image's own. Such an image is cut again anyway; only its source and recipe
  // are looked at, so that the reason given does not depend on timing.
  const bool names_taken = board.plan.NamesByValue() || follows_writer;
  const Recheck alone = RecheckImage(
      records, result.source,
      [&](const ImageRecord& record) -> std::optional<std::uint64_t> {
        if (names_taken) return record.outputs;
        const std::optional<std::vector<std::string>> names =
            resume.WrittenNames(outputs, record.pages);
        return names ? OutputsDigest(*names) : std::nullopt;
      },
      resume.RecipeFor(outputs));
  if (alone.staleness != Staleness::kUpToDate) return alone;
  // Whether a later image bears the same value is known only once it is cut.
  if (board.plan.NamesByValue()) return {Staleness::kNamedByValue, alone.recipe};
  if (follows_writer) return {Staleness::kNamesShared, alone.recipe};
  std::unique_lock lock(board.mutex);
  // Known at the walk's end at the latest: a later image that writes the same names is seen
  // then too, and a failure ends the walk.
  board.walk_ended.wait(lock, [&] {
    return board.Abandoned(index) || board.plan.NamesShared(index, board.walk_done).has_value();
  });
  const bool shared = board.plan.NamesShared(index, board.walk_done).value_or(true);
  return shared ? Recheck{Staleness::kNamesShared, alone.recipe} : alone;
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
  walk_ended.notify_all();
}

void RunBoard::Interrupt() {
  {
    std::lock_guard lock(mutex);
    if (!interrupted) stop_at = next_image;
    interrupted = true;
  }
  changed.notify_all();
  walk_ended.notify_all();
}

void Work(RunBoard& board, PageCut& cutter, const SplitRunOptions& options,
          const ResumeContext& resume, const IndexStore* index_store) {
  std::unique_lock lock(board.mutex);
  for (;;) {
    board.changed.wait(lock, [&] {
      return board.stop || board.next_image < board.plan.Size() || board.walk_done;
    });
    if (board.next_image >= board.plan.Size() || board.Abandoned(board.next_image)) return;
    const std::size_t index = board.next_image++;
    board.changed.wait(lock, [&] { return board.Abandoned(index) || board.Ready(index); });
    if (board.Abandoned(index)) {
      board.states[index] = ImageState::kDiscarded;
      board.changed.notify_all();
      return;
    }
    // A copy: the plan's deque does not move, but its image may gain a later writer meanwhile.
    const ImageOutputs outputs = board.plan[index].outputs;
    const bool follows_writer = board.plan[index].write_after >= 0;
    board.states[index] = ImageState::kRunning;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    WorkResult result;
    if (resume.Manifest() != nullptr) {
      const Recheck recheck =
          RecheckAgainstRun(board, index, outputs, follows_writer, resume, result);
      result.staleness = recheck.staleness;
      if (recheck.staleness != Staleness::kUpToDate) {
        result.cut_again = resume.Explain(outputs, recheck);
      }
    }
    // An image up to date is indexed with what the run that cut it read, or cut again.
    if (result.staleness == Staleness::kUpToDate && index_store != nullptr) {
      if (const auto* pages = index_store->PagesOf(outputs.SourcePath(), outputs.OutputPrefix())) {
        result.kept_pages = *pages;
      } else {
        result.staleness = Staleness::kNoRecord;
        result.cut_again = "the index store holds no readings of its fields";
      }
    }
    const bool skip = result.staleness == Staleness::kUpToDate;
    if (!skip) result.staged = cutter.AlignAndCut(outputs.SourcePath(), outputs.OutputPrefix());
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
