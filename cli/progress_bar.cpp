/*
 * Counts images done and found and turns them into a progress text on one stream. Both observer
 * calls store their numbers and then ask for a redraw, which is dropped when it is not forced and
 * the last one is too recent. Other text for the stream goes through the print call, which takes a
 * terminal's line away, writes, and puts the line back. Ending clears the line and may be
 * repeated, as the destructor does.
 */
#include "cli/progress_bar.h"

#include <string>

namespace orvandel {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kTerminalInterval = std::chrono::milliseconds(200);
constexpr auto kLogInterval = std::chrono::seconds(10);

}  // namespace

ProgressBar::ProgressBar(std::FILE* stream, Style style)
    : stream_(stream),
      style_(style),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::ImageDone(const std::string&) {
  ++done_;
  Draw(false);
}

void ProgressBar::ImagesFound(int count, bool complete) {
  found_ = count;
  complete_ = complete;
  // A terminal shows at once that the walk has found everything; a log waits for its turn.
  Draw(complete && style_ == Style::kTerminal);
}

void ProgressBar::Print(std::string_view lines) {
  Clear();
  std::fwrite(lines.data(), 1, lines.size(), stream_);
  if (style_ == Style::kTerminal && drawn_) Draw(true);
  std::fflush(stream_);
}

void ProgressBar::Finish() {
  Clear();
  drawn_ = false;
}

void ProgressBar::Clear() {
  if (style_ == Style::kTerminal && drawn_) std::fputs("\r\033[K", stream_);
}

void ProgressBar::Draw(bool force) {
  const auto now = std::chrono::steady_clock::now();
  const auto interval =
      style_ == Style::kTerminal
          ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(kTerminalInterval)
          : std::chrono::duration_cast<std::chrono::steady_clock::duration>(kLogInterval);
  // last_draw_ begins at start_, so the first unforced line waits a full interval.
  if (!force && now - last_draw_ < interval) return;
  last_draw_ = now;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? done_ / seconds : 0;
  std::string left;
  if (complete_ && rate > 0) {
    // Told only once the walk is complete, as found_ may still grow before. With 280 images left
    // at 35.2 a second, 7.95 rounds to 8 and shows as 0:08.
    const int s = static_cast<int>((found_ - done_) / rate + 0.5);
    left = std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
  }
  if (style_ == Style::kLog) {
    std::fprintf(stream_, "%d of %d%s images, %.1f images/s%s%s\n", done_, found_,
                 complete_ ? "" : "+", rate, left.empty() ? "" : ", ",
                 left.empty() ? "" : (left + " left").c_str());
  } else {
    // Multiplied before dividing, since these are integers: 30 * 120 / 400 gives 9 marks.
    const int filled = found_ > 0 ? kBarWidth * done_ / found_ : 0;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stream_, "\r\033[K[%s] %d/%d%s images  %.1f/s%s%s", bar.c_str(), done_, found_,
                 complete_ ? "" : "+", rate, left.empty() ? "" : "  ",
                 left.empty() ? "" : (left + " left").c_str());
  }
  std::fflush(stream_);
}

}  // namespace orvandel
