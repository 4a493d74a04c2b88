#pragma once

#include <QImage>
#include <QListWidget>
#include <vector>

namespace orvandel {

/// A row of small pictures, one per region in region order, of what a run cuts for it;
/// clicking one selects its region.
class RegionStrip : public QListWidget {
  Q_OBJECT

 public:
  explicit RegionStrip(QWidget* parent = nullptr);

  /// Shows `cuts` (a null image for a region that cuts nothing).
  void SetCuts(std::vector<QImage> cuts);
  const std::vector<QImage>& Cuts() const { return cuts_; }
  void SetSelected(int index);

 signals:
  void RegionClicked(int index);

 private:
  std::vector<QImage> cuts_;
};

}  // namespace orvandel
