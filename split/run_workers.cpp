#include "split/run_workers.h"

#include <algorithm>
#include <chrono>

namespace orvandel {
namespace {

// Whether image `index` need not be cut again; waits for the walk only when its record matches
// and a later image might still write the same names. Each record is held against the outputs
// it names: what the image's pages wrote may differ from one record to the next (pages added
// to a file, another form chosen).
Recheck RecheckAgainstRun(RunBoard& board, std::size_t index, const ImageOutputs& outputs,
                          const ResumeContext& resume, WorkResult& result) {
  const std::vector<ImageRecord>& records = resume.Manifest()->RecordsOf(outputs);
  result.source = StampOf(outputs.SourcePath());
  const Recheck alone = RecheckImage(
      records, result.source,
      [&](const ImageRecord& record) -> std::optional<std::uint64_t> {
        const std::optional<std::vector<std::string>> names =
            outputs.WrittenNames(record.pages, resume.Forms());
        return names ? OutputsDigest(*names) : std::nullopt;
      },
      resume.RecipeFor(outputs));
  if (alone.staleness != Staleness::kUpToDate) return alone;
  std::unique_lock lock(board.mutex);
  board.changed.wait(lock, [&] {
    return board.Abandoned(index) || board.plan.NamesShared(index, board.walk_done).has_value();
  });
  const bool shared = board.plan.NamesShared(index, board.walk_done).value_or(true);
  return shared ? Recheck{Staleness::kNamesShared, alone.recipe} : alone;
}

bool MayWriteLossy(const ImageOutputs& image) {
  const std::vector<OutputKind>& kinds = image.Kinds();
  return std::any_of(kinds.begin(), kinds.end(),
                     [](const OutputKind kind) { return KindOf(kind).lossy; });
}

}  // namespace

ResumeContext::ResumeContext(const ResumeManifest* manifest, const Recipe& recipe,
                             const FormNaming* forms)
    : manifest_(manifest), forms_(forms) {
  parts_[0] = RecipeParts(recipe, {OutputKind::kBmp});
  parts_[1] = RecipeParts(recipe, {OutputKind::kJpeg});
  for (int i = 0; i < 2; ++i) hashes_[i] = RecipeHash(parts_[i]);
}

const std::vector<RecipePart>& ResumeContext::PartsFor(const ImageOutputs& image) const {
  return parts_[MayWriteLossy(image) ? 1 : 0];
}

std::uint64_t ResumeContext::RecipeFor(const ImageOutputs& image) const {
  return hashes_[MayWriteLossy(image) ? 1 : 0];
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

void Work(RunBoard& board, PageCut& cutter, const SplitRunOptions& options,
          const ResumeContext& resume) {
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
    board.states[index] = ImageState::kRunning;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    WorkResult result;
    if (resume.Manifest() != nullptr) {
      const Recheck recheck = RecheckAgainstRun(board, index, outputs, resume, result);
      result.staleness = recheck.staleness;
      if (recheck.staleness != Staleness::kUpToDate) {
        result.cut_again = resume.Explain(outputs, recheck);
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
