#include "app/split_display.h"

#include <QFile>
#include <QFontMetrics>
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
  folder_ = folder;
  while (!path_.empty() && !IsAtOrBelow(folder, path_.back().folder)) path_.pop_back();
  const bool fresh = !path_.empty() && path_.back().folder == folder &&
                     path_.back().age.elapsed() < kRereadAfterMs;
  if (fresh) {
    input_->Show(path_.back().view);
  } else {
    Open(folder);
  }
  lists_changed_ = true;
  bar_set_ = false;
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

void SplitDisplay::ImageDone(const std::string&) {
  ++done_;
  bar_set_ = false;
  Changed();
}

void SplitDisplay::ImageReported(const ImageReport& report) {
  switch (report.status) {
    case ImageReport::Status::kFailed:
      failures_.push_back(report);
      ++counts_.failed;
      return;
    case ImageReport::Status::kSkipped:
      ++counts_.skipped;
      return;
    case ImageReport::Status::kCut:
    case ImageReport::Status::kBlank:
      break;
  }
  ++counts_.cut;
  counts_.files += static_cast<long long>(report.outputs.size());
  if (!report.warnings.empty()) {
    ++counts_.warned;
    warned_.push_back(report);
  }
  // Pages, for a file of several: each failed page is listed as a failure.
  for (const ImageReport::Page& page : report.pages) {
    if (page.status != ImageReport::Status::kFailed) continue;
    ImageReport failed;
    failed.source_path = report.source_path + (report.pages.size() > 1
                                                   ? "，第 " + std::to_string(page.number) + " 頁"
                                                   : std::string());
    failed.status = ImageReport::Status::kFailed;
    failed.failure = page.failure;
    failures_.push_back(std::move(failed));
    ++counts_.failed;
  }
  // One form a page, ";" between the pages of a file.
  for (std::size_t start = 0; !report.form.empty() && start <= report.form.size();) {
    const std::size_t end = std::min(report.form.find(';', start), report.form.size());
    if (end > start) ++counts_.forms[report.form.substr(start, end - start)];
    start = end + 1;
  }
}

void SplitDisplay::ImagesFound(int count, bool complete) {
  found_ = count;
  found_all_ = complete;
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
    SetBar();
    bar_->setUpdatesEnabled(true);
    bar_->repaint();
  }
}

void SplitDisplay::SetBar() {
  bar_set_ = true;
  // A folder that fails in a run that goes on is done without having been found as an image.
  bar_->setMaximum(std::max(found_, done_));
  bar_->setValue(done_);
  const QString counts = found_all_
                             ? QStringLiteral("已處理 %1 / %2 個影像").arg(done_).arg(found_)
                             : QStringLiteral("已處理 %1 / 已找到 %2 個影像").arg(done_).arg(found_);
  const QString folder = QFile::decodeName(QByteArray::fromStdString(folder_));
  const QFontMetrics metrics = bar_->fontMetrics();
  const int room = bar_->width() - metrics.horizontalAdvance(counts + QStringLiteral("　　")) - 8;
  // '%' starts a placeholder in the bar's format; a folder name may hold one.
  bar_->setFormat(counts + QStringLiteral("　") +
                  metrics.elidedText(folder, Qt::ElideMiddle, std::max(room, 0))
                      .replace(QLatin1Char('%'), QStringLiteral("%%")));
  bar_->setTextVisible(true);
}

void SplitDisplay::Finish(bool completed) {
  pending_paint_.stop();
  bar_->setTextVisible(false);
  bar_->resetFormat();
  bar_->setMaximum(completed ? std::max(found_, done_) : 0);
  bar_->setValue(completed ? done_ : 0);
}

}  // namespace orvandel
