#include "app/region_document.h"

#include <utility>

namespace orvandel {

void RegionDocument::Insert(int index, const Region& region) {
  regions_.insert(regions_.begin() + index, region);
  emit ListChanged();
}

Region RegionDocument::Remove(int index) {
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

bool IsRegionOnPage(const Region& region, int page_width, int page_height) {
  return region.X1 >= 0 && region.Y1 >= 0 && region.X1 < region.X2 && region.Y1 < region.Y2 &&
         region.X2 <= page_width && region.Y2 <= page_height;
}

}  // namespace orvandel
