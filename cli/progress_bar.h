#pragma once

#include <chrono>
#include <cstdio>
#include <string_view>

#include "split/split_run.h"

namespace orvandel {

/// Tells how far a run is, in the form that fits where it goes: on a terminal one line redrawn
/// in place a few times a second ("[####......] 120/400 images  35.2/s  0:08 left"); in a log
/// (stderr not a terminal, as in a batch job) a plain line every ten seconds.
class ProgressBar : public SplitObserver {
 public:
  enum class Style { kTerminal, kLog };

  ProgressBar(std::FILE* stream, Style style);
  ~ProgressBar() override;

  void ImageDone(const std::string& source_path) override;
  void ImagesFound(int count, bool complete) override;

  /// Prints `lines` (each ending in "\n") without breaking the progress line.
  void Print(std::string_view lines);
  /// Clears the progress line for good.
  void Finish();

 private:
  void Draw(bool force);
  void Clear();

  std::FILE* stream_;
  Style style_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  int done_ = 0;
  int found_ = 0;
  bool complete_ = false;
  bool drawn_ = false;
};

}  // namespace orvandel
