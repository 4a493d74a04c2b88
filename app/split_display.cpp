#include "app/split_display.h"

#include <QProgressBar>

#include "base/exceptions.h"

namespace orvandel {
namespace {

// A folder read less than this long ago is shown again as it was read.
constexpr qint64 kRereadAfterMs = 1000;

bool IsAtOrBelow(const std::string& folder, const std::string& above) {
  return folder.size() >= above.size() && folder.compare(0, above.size(), above) == 0 &&
         (folder.size() == above.size() || folder[above.size()] == '/');
}

}  // namespace

void SplitDisplay::FolderShown(const std::string& folder) {
  while (!path_.empty() && !IsAtOrBelow(folder, path_.back().folder)) path_.pop_back();
  const bool fresh = !path_.empty() && path_.back().folder == folder &&
                     path_.back().age.elapsed() < kRereadAfterMs;
  if (fresh) {
    input_->Show(path_.back().view);
  } else {
    Open(folder);
  }
  // Painted now: the run's reports queue up behind each other, and a paint left to the event
  // loop would come only after all of them.
  input_->repaint();
  if (QWidget* files = input_->FileList()) files->repaint();
}

void SplitDisplay::Open(const std::string& folder) {
  try {
    input_->OpenFolder(folder);
  } catch (const Exception&) {
    // The walk has read the folder already; one removed or locked since cannot be shown, and
    // the run itself reports what it meets. The lists stay where they were.
    return;
  }
  if (!path_.empty() && path_.back().folder == folder) path_.pop_back();
  path_.push_back({folder, input_->View(), {}});
  path_.back().age.start();
}

void SplitDisplay::FolderImages(const std::string&, int image_count) {
  bar_->setMaximum(image_count);
  bar_->setValue(0);
}

void SplitDisplay::ImageDone(const std::string&) { bar_->setValue(bar_->value() + 1); }

}  // namespace orvandel
