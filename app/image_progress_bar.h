#pragma once

#include <QProgressBar>

namespace orvandel {

/// The split page's progress bar. A folder without images leaves it at maximum 0, which a
/// QProgressBar draws as its busy animation; this one draws an empty bar instead, keeping the
/// values as they were set.
class ImageProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  using QProgressBar::QProgressBar;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvandel
