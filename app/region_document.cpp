/*
 * Changes the list first and emits afterwards, so listeners read the new state; indexes are not
 * checked and must be in range.
 */
#include "app/region_document.h"

#include <utility>

namespace orvandel {

void RegionDocument::Insert(int index, const Region& region) {
  regions_.insert(regions_.begin() + index, region);
  emit ListChanged();
}

Region RegionDocument::Remove(int index) {
  // Copied, because At returns a reference that erase would invalidate.
  const Region removed = At(index);
  regions_.erase(regions_.begin() + index);
  emit ListChanged();
  return removed;
}

Region RegionDocument::Replace(int index, const Region& region) {
  const Region before = std::exchange(regions_[static_cast<std::size_t>(index)], region);
  emit RegionChanged(index, before);
  return before;
}

void RegionDocument::SwapAll(std::vector<Region>& regions) {
  regions_.swap(regions);
  emit ListChanged();
}

}  // namespace orvandel
