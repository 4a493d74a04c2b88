/*
 * Shows one captioned thumbnail per cut and reports the row the user picks. Clicks and arrow keys
 * go out as RegionClicked, while SetSelected moves the selection silently, so the owner can mirror
 * its own selection without an echo.
 */
#include "app/region_strip.h"

#include <QPainter>

namespace orvandel {
namespace {

constexpr QSize kThumbnail(120, 72);

// Fits the cut into the fixed frame and centres it: 240 × 72 becomes 120 × 36, drawn 18 pixels
// down. A null cut gets a red caption instead.
QPixmap Thumbnail(const QImage& cut) {
  QPixmap thumbnail(kThumbnail);
  thumbnail.fill(QColor(224, 224, 224));
  QPainter painter(&thumbnail);
  if (cut.isNull()) {
    painter.setPen(QColor(230, 0, 0));
    painter.drawText(thumbnail.rect(), Qt::AlignCenter, QStringLiteral("無面積"));
    return thumbnail;
  }
  const QImage scaled = cut.scaled(kThumbnail, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  painter.drawImage((kThumbnail.width() - scaled.width()) / 2,
                    (kThumbnail.height() - scaled.height()) / 2, scaled);
  return thumbnail;
}

}  // namespace

RegionStrip::RegionStrip(QWidget* parent) : QListWidget(parent) {
  setViewMode(QListView::IconMode);
  setFlow(QListView::LeftToRight);
  setWrapping(false);
  setMovement(QListView::Static);
  setIconSize(kThumbnail);
  setSpacing(4);
  setFixedHeight(kThumbnail.height() + 48);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { emit RegionClicked(row(item)); });
  // The arrow keys choose the next or the previous region.
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row -1 means no current item and is not reported.
    if (row >= 0) emit RegionClicked(row);
  });
}

void RegionStrip::SetCuts(std::vector<QImage> cuts) {
  cuts_ = std::move(cuts);
  // Read before clear(), which loses the current row.
  const int selected = currentRow();
  clear();
  for (std::size_t i = 0; i < cuts_.size(); ++i) {
    const QImage& cut = cuts_[i];
    const QString size =
        cut.isNull() ? QString() : QStringLiteral(" %1×%2").arg(cut.width()).arg(cut.height());
    addItem(new QListWidgetItem(QIcon(Thumbnail(cut)), QString::number(i + 1) + size));
  }
  SetSelected(selected);
}

void RegionStrip::SetSelected(int index) {
  const QSignalBlocker quiet(this);
  // When fewer cuts remain than before, a selection past the end becomes none.
  setCurrentRow(index < count() ? index : -1);
}

}  // namespace orvandel
