#pragma once

#include <QUndoCommand>
#include <vector>

#include "regions/region_table.h"

namespace orvandel {

class RegionDocument;

/// Adds a region at an index (the end: a new highest number).
class AddRegionCommand : public QUndoCommand {
 public:
  AddRegionCommand(RegionDocument& document, int index, const Region& region);
  void redo() override;
  void undo() override;

 private:
  RegionDocument& document_;
  int index_;
  Region region_;
};

/// Removes one region; the ones after it move up a number.
class RemoveRegionCommand : public QUndoCommand {
 public:
  RemoveRegionCommand(RegionDocument& document, int index);
  void redo() override;
  void undo() override;

 private:
  RegionDocument& document_;
  int index_;
  Region region_;
};

/// Gives one region a new rectangle. The changes of one gesture (a drag that moves or resizes
/// the region, or nudges in a row; `gesture` above 0) merge into one undo step, and a gesture
/// that ends where it began leaves none.
class ChangeRegionCommand : public QUndoCommand {
 public:
  ChangeRegionCommand(RegionDocument& document, int index, const Region& region, int gesture);
  void redo() override { Swap(); }
  void undo() override { Swap(); }
  int id() const override { return kId; }
  bool mergeWith(const QUndoCommand* other) override;

 private:
  static constexpr int kId = 1;
  void Swap();

  RegionDocument& document_;
  int index_;
  Region region_;
  int gesture_;
};

/// Replaces the whole list, e.g. the regions renumbered in reading order.
class ReplaceRegionsCommand : public QUndoCommand {
 public:
  ReplaceRegionsCommand(RegionDocument& document, std::vector<Region> regions, const QString& text);
  void redo() override { Swap(); }
  void undo() override { Swap(); }

 private:
  void Swap();

  RegionDocument& document_;
  std::vector<Region> regions_;
};

/// The regions in reading order: by top edge, then by left edge; equal ones keep their order.
std::vector<Region> InReadingOrder(std::vector<Region> regions);

}  // namespace orvandel
