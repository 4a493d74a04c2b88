#pragma once

#include <QLayout>
#include <vector>

namespace orvandel {

/// Docks some children of a widget to its edges, as the window's layout asks: a bottom child
/// keeps its height and spans the full width at the bottom edge, a client child fills what the
/// docked siblings leave. Children not added here keep their own geometry, so they stay put
/// relative to the top-left corner when the widget is resized.
class DockLayout : public QLayout {
 public:
  enum class Dock { kClient, kBottom };

  explicit DockLayout(QWidget* parent);
  ~DockLayout() override;

  /// Docks `widget` (a child of the layout's widget), keeping its current height.
  void AddDocked(QWidget* widget, Dock dock);

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  struct Docked {
    QLayoutItem* item;
    Dock dock;
    int height;
  };
  std::vector<Docked> docked_;
};

}  // namespace orvandel
