#include "app/split_display.h"

#include <QProgressBar>
#include <algorithm>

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

SplitDisplay::SplitDisplay(DirectoryListBox* input, QProgressBar* bar) : input_(input), bar_(bar) {
  pending_paint_.setSingleShot(true);
  QObject::connect(&pending_paint_, &QTimer::timeout, &pending_paint_, [this] { Paint(); });
}

void SplitDisplay::FolderShown(const std::string& folder) {
  while (!path_.empty() && !IsAtOrBelow(folder, path_.back().folder)) path_.pop_back();
  const bool fresh = !path_.empty() && path_.back().folder == folder &&
                     path_.back().age.elapsed() < kRereadAfterMs;
  if (fresh) {
    input_->Show(path_.back().view);
  } else {
    Open(folder);
  }
  lists_changed_ = true;
  Changed();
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
  images_ = image_count;
  done_ = 0;
  bar_set_ = false;
  Changed();
}

void SplitDisplay::ImageDone(const std::string&) {
  ++done_;
  bar_set_ = false;
  Changed();
}

void SplitDisplay::Changed() {
  if (since_paint_.isValid() && since_paint_.elapsed() < kPaintInterval) {
    if (!pending_paint_.isActive()) {
      pending_paint_.start(static_cast<int>(kPaintInterval - since_paint_.elapsed()));
    }
    return;
  }
  Paint();
}

void SplitDisplay::Paint() {
  pending_paint_.stop();
  since_paint_.start();
  // Painted now: the run's reports queue up behind each other, and a paint left to the event
  // loop would come only after all of them.
  if (lists_changed_) {
    lists_changed_ = false;
    input_->repaint();
    if (QWidget* files = input_->FileList()) files->repaint();
  }
  if (!bar_set_) {
    // Set quietly, so that the bar is drawn once, not once per value.
    bar_->setUpdatesEnabled(false);
    Flush();
    bar_->setUpdatesEnabled(true);
    bar_->repaint();
  }
}

void SplitDisplay::Flush() {
  if (bar_set_) return;
  bar_set_ = true;
  bar_->setMaximum(images_);
  bar_->setValue(done_);
}

}  // namespace orvandel
