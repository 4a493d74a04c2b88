#pragma once

#include <QObject>
#include <utility>
#include <vector>

#include "regions/field_file.h"
#include "regions/region.h"

namespace orvandel {

/// The regions the editor page works on, in region order (index 0 is region 1), each with its
/// field (a name and a kind, saved in the side file). Only the undo commands change it; each
/// change is announced once, and every view redraws from that.
class RegionDocument : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const std::vector<Region>& Regions() const { return regions_; }
  int Count() const { return static_cast<int>(regions_.size()); }
  const Region& At(int index) const { return regions_[static_cast<std::size_t>(index)]; }
  /// As many as the regions.
  const std::vector<FormField>& Fields() const { return fields_; }
  const FormField& FieldAt(int index) const { return fields_[static_cast<std::size_t>(index)]; }

  // For the commands.
  void Insert(int index, const Region& region, const FormField& field = {});
  std::pair<Region, FormField> Remove(int index);
  /// Puts `region` at `index` and returns what was there.
  Region Replace(int index, const Region& region);
  /// Gives region `index` the field `field` and returns the one it had.
  FormField ReplaceField(int index, const FormField& field);
  /// Swaps the whole list with `regions` and `fields` (made as many as the regions).
  void SwapAll(std::vector<Region>& regions, std::vector<FormField>& fields);

 signals:
  /// Regions were added, removed or reordered: every view reads the list anew.
  void ListChanged();
  /// One region changed its rectangle; `before` is where it was.
  void RegionChanged(int index, const orvandel::Region& before);
  /// One region's name or kind changed.
  void FieldChanged(int index);

 private:
  std::vector<Region> regions_;
  std::vector<FormField> fields_;
};

}  // namespace orvandel
