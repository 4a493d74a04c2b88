#include "cli/progress_bar.h"

#include <string>

namespace orvandel {
namespace {

constexpr int kBarWidth = 30;

}  // namespace

ProgressBar::ProgressBar(std::FILE* terminal)
    : terminal_(terminal), start_(std::chrono::steady_clock::now()), last_draw_(start_) {}

ProgressBar::~ProgressBar() {
  if (drawn_) std::fputs("\r\033[K", terminal_);
}

void ProgressBar::ImageDone(const std::string&) {
  ++done_;
  Draw(false);
}

void ProgressBar::ImagesFound(int count, bool complete) {
  found_ = count;
  complete_ = complete;
  Draw(complete);
}

void ProgressBar::Draw(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < std::chrono::milliseconds(200)) return;
  last_draw_ = now;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? done_ / seconds : 0;
  const int filled = found_ > 0 ? kBarWidth * done_ / found_ : 0;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  std::fprintf(terminal_, "\r\033[K[%s] %d/%d%s images  %.1f/s", bar.c_str(), done_, found_,
               complete_ ? "" : "+", rate);
  if (complete_ && rate > 0) {
    const int left = static_cast<int>((found_ - done_) / rate + 0.5);
    std::fprintf(terminal_, "  %d:%02d left", left / 60, left % 60);
  }
  std::fflush(terminal_);
}

}  // namespace orvandel
