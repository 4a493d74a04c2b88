#pragma once

#include <QAbstractTableModel>

#include "regions/region_table.h"

namespace orvandel {

/// Shows a RegionTable in a table view: the table's row 0 becomes the horizontal header, its
/// column 0 the vertical header (the fixed title cells), every other cell one read-only item.
/// The table stays the one place that holds the cells; the model only reads it.
class RegionTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  RegionTableModel(const RegionTable& table, QObject* parent);

  /// Makes the views read the table anew after it has changed. Rows are inserted or removed
  /// rather than the model reset, so the views keep their column widths.
  void Refresh();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const RegionTable& table_;
  int shown_rows_;  // the region rows the views know of
};

}  // namespace orvandel
