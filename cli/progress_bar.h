#pragma once

#include <chrono>
#include <cstdio>

#include "split/split_run.h"

namespace orvandel {

/// Draws "images done of total, rate, time left" on one terminal line, at most a few times a
/// second.
class ProgressBar : public SplitObserver {
 public:
  explicit ProgressBar(std::FILE* terminal);
  ~ProgressBar() override;

  void ImageDone(const std::string& source_path) override;
  void ImagesFound(int count, bool complete) override;

 private:
  void Draw(bool force);

  std::FILE* terminal_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  int done_ = 0;
  int found_ = 0;
  bool complete_ = false;
  bool drawn_ = false;
};

}  // namespace orvandel
