#include "app/image_progress_bar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

namespace orvandel {

void ImageProgressBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionProgressBar option;
  initStyleOption(&option);
  // An empty range would draw as busy; draw it as a range of one with nothing done.
  if (option.maximum <= option.minimum) {
    option.maximum = option.minimum + 1;
    option.progress = option.minimum;
  }
  painter.drawControl(QStyle::CE_ProgressBar, option);
}

}  // namespace orvandel
