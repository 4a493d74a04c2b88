#pragma once

#include <QElapsedTimer>
#include <string>
#include <vector>

#include "app/folder_controls.h"
#include "split/split_run.h"

class QProgressBar;

namespace orvandel {

/// What the window shows of a split run as the engine reports it: the input folder list and
/// its file list follow the walk folder by folder, and the progress bar counts the images of
/// the folder in work. Runs on the window's thread.
class SplitDisplay : public SplitObserver {
 public:
  SplitDisplay(DirectoryListBox* input, QProgressBar* bar) : input_(input), bar_(bar) {}

  void FolderShown(const std::string& folder) override;
  void FolderImages(const std::string& folder, int image_count) override;
  void ImageDone(const std::string& source_path) override;

 private:
  struct Shown {
    std::string folder;  // as the walk names it
    FolderView view;
    QElapsedTimer age;
  };

  void Open(const std::string& folder);

  DirectoryListBox* input_;
  QProgressBar* bar_;
  // The folders from the top down to the one shown, as last read: the walk returns to each
  // folder after each of its subfolders, and reading a large folder again every time would
  // hold the run up for nothing.
  std::vector<Shown> path_;
};

}  // namespace orvandel
