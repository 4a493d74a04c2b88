#pragma once

#include <QObject>
#include <vector>

#include "regions/region.h"

namespace orvandel {

/// The regions the editor page works on, in region order (index 0 is region 1). Only the undo
/// commands change it; each change is announced once, and every view redraws from that.
class RegionDocument : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const std::vector<Region>& Regions() const { return regions_; }
  int Count() const { return static_cast<int>(regions_.size()); }
  const Region& At(int index) const { return regions_[static_cast<std::size_t>(index)]; }

  // For the commands.
  void Insert(int index, const Region& region);
  Region Remove(int index);
  /// Puts `region` at `index` and returns what was there.
  Region Replace(int index, const Region& region);
  /// Swaps the whole list with `regions`.
  void SwapAll(std::vector<Region>& regions);

 signals:
  /// Regions were added, removed or reordered: every view reads the list anew.
  void ListChanged();
  /// One region changed its rectangle; `before` is where it was.
  void RegionChanged(int index, const orvandel::Region& before);

 private:
  std::vector<Region> regions_;
};

}  // namespace orvandel
