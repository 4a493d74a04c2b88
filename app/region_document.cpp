/*
 * Keeps the regions and their fields in two vectors of equal length and announces each change with
 * a signal. Every method finishes its change before it emits, so a listener that reads the
 * document back sees the new state.
 */
#include "app/region_document.h"

#include <utility>

namespace orvandel {

void RegionDocument::Insert(int index, const Region& region, const FormField& field) {
  regions_.insert(regions_.begin() + index, region);
  fields_.insert(fields_.begin() + index, field);
  emit ListChanged();
}

std::pair<Region, FormField> RegionDocument::Remove(int index) {
  // Copied before the erase, since At and FieldAt return references into the vectors.
  std::pair<Region, FormField> removed{At(index), FieldAt(index)};
  regions_.erase(regions_.begin() + index);
  fields_.erase(fields_.begin() + index);
  emit ListChanged();
  return removed;
}

FormField RegionDocument::ReplaceField(int index, const FormField& field) {
  FormField before = std::exchange(fields_[static_cast<std::size_t>(index)], field);
  emit FieldChanged(index);
  return before;
}

Region RegionDocument::Replace(int index, const Region& region) {
  const Region before = std::exchange(regions_[static_cast<std::size_t>(index)], region);
  emit RegionChanged(index, before);
  return before;
}

// The caller's vectors receive the old list, so calling again with them restores it.
void RegionDocument::SwapAll(std::vector<Region>& regions, std::vector<FormField>& fields) {
  fields.resize(regions.size());
  regions_.swap(regions);
  fields_.swap(fields);
  emit ListChanged();
}

}  // namespace orvandel
