#include "app/region_commands.h"

#include <algorithm>

#include "app/region_document.h"

namespace orvandel {

AddRegionCommand::AddRegionCommand(RegionDocument& document, int index, const Region& region)
    : QUndoCommand(QStringLiteral("新增區塊 %1").arg(index + 1)),
      document_(document),
      index_(index),
      region_(region) {}

void AddRegionCommand::redo() { document_.Insert(index_, region_); }
void AddRegionCommand::undo() { region_ = document_.Remove(index_); }

RemoveRegionCommand::RemoveRegionCommand(RegionDocument& document, int index)
    : QUndoCommand(QStringLiteral("刪除區塊 %1").arg(index + 1)),
      document_(document),
      index_(index),
      region_(document.At(index)) {}

void RemoveRegionCommand::redo() { region_ = document_.Remove(index_); }
void RemoveRegionCommand::undo() { document_.Insert(index_, region_); }

ChangeRegionCommand::ChangeRegionCommand(RegionDocument& document, int index, const Region& region,
                                         int gesture)
    : QUndoCommand(QStringLiteral("調整區塊 %1").arg(index + 1)),
      document_(document),
      index_(index),
      region_(region),
      gesture_(gesture) {}

// The merged command keeps the rectangle from before the gesture and takes the latest one
// when it is redone; the document already holds the latest.
bool ChangeRegionCommand::mergeWith(const QUndoCommand* other) {
  const auto* change = static_cast<const ChangeRegionCommand*>(other);
  if (gesture_ <= 0 || change->gesture_ != gesture_ || change->index_ != index_) return false;
  // A gesture that ends where it began (a cancelled drag) is no step; the stack drops it.
  setObsolete(region_ == document_.At(index_));
  return true;
}

void ChangeRegionCommand::Swap() { region_ = document_.Replace(index_, region_); }

ReplaceRegionsCommand::ReplaceRegionsCommand(RegionDocument& document, std::vector<Region> regions,
                                             const QString& text)
    : QUndoCommand(text), document_(document), regions_(std::move(regions)) {}

void ReplaceRegionsCommand::Swap() { document_.SwapAll(regions_); }

std::vector<Region> InReadingOrder(std::vector<Region> regions) {
  std::stable_sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) {
    return a.Y1 != b.Y1 ? a.Y1 < b.Y1 : a.X1 < b.X1;
  });
  return regions;
}

}  // namespace orvandel
