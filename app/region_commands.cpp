/*
 * Carries out the edits of the region document as undo commands and works out the order used for
 * renumbering. QUndoStack calls redo when a command is pushed, so building one changes nothing
 * yet. Adding and removing mirror each other; the other commands keep one state and trade it with
 * the document's on every redo and undo. A stored index stays right because the stack undoes and
 * redoes strictly in order.
 */
#include "app/region_commands.h"

#include <algorithm>
#include <numeric>
#include <tuple>

#include "app/region_document.h"

namespace orvandel {

AddRegionCommand::AddRegionCommand(RegionDocument& document, int index, const Region& region)
    : QUndoCommand(QStringLiteral("新增區塊 %1").arg(index + 1)),
      document_(document),
      index_(index),
      region_(region) {}

void AddRegionCommand::redo() { document_.Insert(index_, region_, field_); }
// What comes out of the document is kept, so a redo puts back the same region and field.
void AddRegionCommand::undo() { std::tie(region_, field_) = document_.Remove(index_); }

RemoveRegionCommand::RemoveRegionCommand(RegionDocument& document, int index)
    : QUndoCommand(QStringLiteral("刪除區塊 %1").arg(index + 1)),
      document_(document),
      index_(index),
      region_(document.At(index)),
      field_(document.FieldAt(index)) {}

void RemoveRegionCommand::redo() { std::tie(region_, field_) = document_.Remove(index_); }
void RemoveRegionCommand::undo() { document_.Insert(index_, region_, field_); }

ChangeFieldCommand::ChangeFieldCommand(RegionDocument& document, int index, const FormField& field)
    : QUndoCommand(QStringLiteral("設定欄位 %1").arg(index + 1)),
      document_(document),
      index_(index),
      field_(field) {}

// field_ holds the old field after redo and the new one after undo, so one method serves both
// directions.
void ChangeFieldCommand::Swap() { field_ = document_.ReplaceField(index_, field_); }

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
  // The stack has already run the newer command's redo here. If gesture 3 takes X1 from 100 to 104
  // and back to 100, region_ still holds 100, as the document does again, and the step is dropped.
  // A gesture of 0 merges with nothing.
  if (gesture_ <= 0 || change->gesture_ != gesture_ || change->index_ != index_) return false;
  // A gesture that ends where it began (a cancelled drag) is no step; the stack drops it.
  setObsolete(region_ == document_.At(index_));
  return true;
}

void ChangeRegionCommand::Swap() { region_ = document_.Replace(index_, region_); }

ReplaceRegionsCommand::ReplaceRegionsCommand(RegionDocument& document, std::vector<Region> regions,
                                             std::vector<FormField> fields, const QString& text)
    : QUndoCommand(text),
      document_(document),
      regions_(std::move(regions)),
      fields_(std::move(fields)) {}

void ReplaceRegionsCommand::Swap() { document_.SwapAll(regions_, fields_); }

// Corners (Y1, X1) of (50, 10), (10, 80) and (10, 20) give {2, 1, 0}.
std::vector<std::size_t> ReadingOrder(const std::vector<Region>& regions) {
  std::vector<std::size_t> order(regions.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Region& ra = regions[a];
    const Region& rb = regions[b];
    return ra.Y1 != rb.Y1 ? ra.Y1 < rb.Y1 : ra.X1 < rb.X1;
  });
  return order;
}

}  // namespace orvandel
