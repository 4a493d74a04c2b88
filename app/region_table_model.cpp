/*
 * Presents a RegionTable to Qt views for reading only, taking cell texts straight from the table.
 * The model keeps just the row count it last announced, so Refresh must follow each change of the
 * table. Table row 0 holds the column titles, hence model row 0 is table row 1.
 */
#include "app/region_table_model.h"

namespace orvandel {
namespace {

// Views may ask before Refresh has told them of a shorter table; such cells read as empty.
QString CellText(const RegionTable& table, int col, int row) {
  if (row >= table.RowCount()) return QString();
  return QString::fromStdString(table.Cell(col, row));
}

}  // namespace

RegionTableModel::RegionTableModel(const RegionTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table), shown_rows_(table.RegionCount()) {}

void RegionTableModel::Refresh() {
  const int rows = table_.RegionCount();
  if (rows > shown_rows_) {
    // Qt wants the count to change between the begin and end calls. Going from 3 to 5 rows
    // announces rows 3 to 4.
    beginInsertRows(QModelIndex(), shown_rows_, rows - 1);
    shown_rows_ = rows;
    endInsertRows();
  } else if (rows < shown_rows_) {
    beginRemoveRows(QModelIndex(), rows, shown_rows_ - 1);
    shown_rows_ = rows;
    endRemoveRows();
  }
  // The model doesn't know which cells changed, so it reports them all; an empty table has no
  // valid corner to report.
  if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
  if (rows > 0) emit headerDataChanged(Qt::Vertical, 0, rows - 1);
}

int RegionTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : shown_rows_;
}

int RegionTableModel::columnCount(const QModelIndex& parent) const {
  // The label column is the vertical header.
  return parent.isValid() ? 0 : RegionTable::kColCount - RegionTable::kX1Col;
}

QVariant RegionTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole)
    return CellText(table_, index.column() + RegionTable::kX1Col, index.row() + 1);
  // Cast to a plain int so that the variant holds a number.
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

QVariant RegionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::DisplayRole) {
    // Column titles come from table row 0, row titles from the label column.
    return orientation == Qt::Horizontal ? CellText(table_, section + RegionTable::kX1Col, 0)
                                         : CellText(table_, RegionTable::kLabelCol, section + 1);
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags RegionTableModel::flags(const QModelIndex& index) const {
  // Cells can be selected but not edited.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace orvandel
