#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <map>
#include <string>
#include <vector>

#include "app/folder_controls.h"
#include "split/split_run.h"

class QProgressBar;

namespace orvandel {

/// What the window shows of a split run as the engine reports it: the input folder list and
/// its file list follow the walk folder by folder, and the progress bar counts the images done
/// of the images the walk has found so far, its text naming the folder in work. Keeps the
/// images that failed in a run that goes on past failures. Runs on the window's thread.
///
/// The lists take every folder as it comes, but the screen is painted at most every
/// kPaintInterval: a run reports images and folders far faster than they can be drawn, and
/// drawing each one would slow the run itself. What is left unpainted is painted once the
/// reports pause, and Finish brings the bar up to date when the run ends.
class SplitDisplay : public SplitObserver {
 public:
  /// The images as the run reported them, so that a run that stops or fails can say how far
  /// it came.
  struct Counts {
    int cut = 0;
    int failed = 0;
    int skipped = 0;
    /// Cut, but the decoder warned (a damaged image).
    int warned = 0;
    long long files = 0;
    /// In a run with forms, the pages cut as each form, by the form's name.
    std::map<std::string, int> forms;
  };

  static constexpr int kPaintInterval = 33;  // ms: 30 paints a second

  SplitDisplay(DirectoryListBox* input, QProgressBar* bar);

  void FolderShown(const std::string& folder) override;
  void ImageDone(const std::string& source_path) override;
  void ImageReported(const ImageReport& report) override;
  void ImagesFound(int count, bool complete) override;

  /// Leaves the bar as the run ended: full after a run that went to its end, empty after one
  /// that was stopped or failed (the message that follows says how far it came); no text.
  void Finish(bool completed);
  /// The images and folders that failed, in walk order.
  const std::vector<ImageReport>& Failures() const { return failures_; }
  /// The images cut with warnings (damaged, but decodable), in walk order.
  const std::vector<ImageReport>& Warned() const { return warned_; }
  const Counts& Reported() const { return counts_; }

 private:
  struct Shown {
    std::string folder;  // as the walk names it
    FolderView view;
    QElapsedTimer age;
  };

  void Open(const std::string& folder);
  /// Paints now when the last paint is kPaintInterval old, else once it is.
  void Changed();
  void Paint();
  /// Sets the bar's values and text from the counts.
  void SetBar();

  DirectoryListBox* input_;
  QProgressBar* bar_;
  // The folders from the top down to the one shown, as last read: the walk returns to each
  // folder after each of its subfolders, and reading a large folder again every time would
  // hold the run up for nothing.
  std::vector<Shown> path_;
  std::vector<ImageReport> failures_;
  std::vector<ImageReport> warned_;
  Counts counts_;
  // A folder shown since the last paint.
  bool lists_changed_ = false;
  // The counts as reported, set on the bar when painted.
  int found_ = 0;
  bool found_all_ = false;
  int done_ = 0;
  std::string folder_;
  bool bar_set_ = true;
  QElapsedTimer since_paint_;
  QTimer pending_paint_;
};

}  // namespace orvandel
