#include "app/dock_layout.h"

#include <QWidget>

namespace orvandel {

DockLayout::DockLayout(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

DockLayout::~DockLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void DockLayout::AddDocked(QWidget* widget, Dock dock) {
  addChildWidget(widget);
  docked_.push_back({new QWidgetItem(widget), dock, widget->height()});
  invalidate();
}

void DockLayout::addItem(QLayoutItem* item) { docked_.push_back({item, Dock::kClient, 0}); }

QLayoutItem* DockLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? docked_[index].item : nullptr;
}

QLayoutItem* DockLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = docked_[index].item;
  docked_.erase(docked_.begin() + index);
  return item;
}

int DockLayout::count() const { return static_cast<int>(docked_.size()); }

QSize DockLayout::sizeHint() const {
  return parentWidget() != nullptr ? parentWidget()->size() : QSize();
}

// The docked children never hold the widget back from shrinking, as the platform's docking
// did not either.
QSize DockLayout::minimumSize() const { return QSize(0, 0); }

void DockLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  QRect rest = rect;
  // Bottom children take their rows from the bottom edge in the order they were docked; a
  // client child then gets what is left.
  for (const Docked& docked : docked_) {
    if (docked.dock != Dock::kBottom) continue;
    const QRect place(rest.left(), rest.bottom() + 1 - docked.height, rest.width(), docked.height);
    if (QWidget* widget = docked.item->widget()) widget->setGeometry(place);
    rest.setBottom(place.top() - 1);
  }
  if (rest.height() < 0) rest.setHeight(0);
  for (const Docked& docked : docked_) {
    if (docked.dock != Dock::kClient) continue;
    if (QWidget* widget = docked.item->widget()) widget->setGeometry(rest);
  }
}

}  // namespace orvandel
