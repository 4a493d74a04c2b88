#include "cli/placement_columns.h"

#include <cstdio>

namespace orvandel {

std::string PlacementHeader() {
  return "dx,dy,angle,scale_x,scale_y,turned,places_agreed,places_sought";
}

std::string PlacementFields(const std::optional<Placement>& placement) {
  if (!placement) return ",,,,,,,";
  // Hundredths of a pixel and of a degree, and scales to a millionth, say all a fit knows.
  char text[160];
  std::snprintf(text, sizeof text, "%.2f,%.2f,%.3f,%.6f,%.6f,%d,%d,%d", placement->dx,
                placement->dy, placement->angle, placement->scale_x, placement->scale_y,
                placement->turned, placement->agreed, placement->sought);
  return text;
}

}  // namespace orvandel
