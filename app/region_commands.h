#pragma once

#include <QUndoCommand>
#include <vector>

#include "regions/field_file.h"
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
  FormField field_;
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
  FormField field_;
};

/// Gives one region a new name or kind.
class ChangeFieldCommand : public QUndoCommand {
 public:
  ChangeFieldCommand(RegionDocument& document, int index, const FormField& field);
  void redo() override { Swap(); }
  void undo() override { Swap(); }

 private:
  void Swap();

  RegionDocument& document_;
  int index_;
  FormField field_;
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

/// Replaces the whole list with its fields, e.g. the regions renumbered in reading order.
class ReplaceRegionsCommand : public QUndoCommand {
 public:
  ReplaceRegionsCommand(RegionDocument& document, std::vector<Region> regions,
                        std::vector<FormField> fields, const QString& text);
  void redo() override { Swap(); }
  void undo() override { Swap(); }

 private:
  void Swap();

  RegionDocument& document_;
  std::vector<Region> regions_;
  std::vector<FormField> fields_;
};

/// The indexes of `regions` in reading order: by top edge, then by left edge; equal ones keep
/// their order.
std::vector<std::size_t> ReadingOrder(const std::vector<Region>& regions);

}  // namespace orvandel
