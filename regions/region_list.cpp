/*
 * Collects a table's regions in row order, keeping the first conversion failure as data beside the
 * regions before it.
 */
#include "regions/region_list.h"

namespace orvandel {

RegionList ReadRegions(const RegionTable& table) {
  RegionList list;
  for (int k = 1; k <= table.RegionCount(); ++k) {
    try {
      list.regions.push_back(table.RegionAt(k));
    } catch (const EConvertError& error) {
      list.stop = error;
      break;
    }
  }
  return list;
}

}  // namespace orvandel
