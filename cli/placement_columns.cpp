/*
 * Formats an optional Placement as text fields for a report, each function giving its empty form
 * when there is none. PlacementHeader and PlacementFields must keep the same columns in the same
 * order.
 */
#include "cli/placement_columns.h"

#include <cmath>
#include <cstdio>

namespace orvandel {

std::string PlacementHeader() {
  return "dx,dy,angle,scale_x,scale_y,turned,places_agreed,places_sought";
}

std::string PlacementFields(const std::optional<Placement>& placement) {
  // Seven commas separate eight empty fields, one for each name in the header.
  if (!placement) return ",,,,,,,";
  // Hundredths of a pixel and of a degree, and scales to a millionth, say all a fit knows.
  char text[160];
  std::snprintf(text, sizeof text, "%.2f,%.2f,%.3f,%.6f,%.6f,%d,%d,%d", placement->dx,
                placement->dy, placement->angle, placement->scale_x, placement->scale_y,
                placement->turned, placement->agreed, placement->sought);
  return text;
}

std::string MapField(const std::optional<Placement>& placement) {
  if (!placement) return "";
  const Affine& m = placement->map;
  // No "-0.000" for a value that rounds to zero.
  auto number = [](double value, int digits) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    // With 3 digits this is "-0.000": -0.0004 prints as that and loses its sign, while -0.0006
    // stays "-0.001".
    const std::string zero = "-" + std::string(digits > 0 ? "0." : "0") + std::string(digits, '0');
    return text == zero ? zero.substr(1) : std::string(text);
  };
  // Written row by row, so tx comes third, before c.
  return number(m.a, 6) + " " + number(m.b, 6) + " " + number(m.tx, 3) + " " + number(m.c, 6) +
         " " + number(m.d, 6) + " " + number(m.ty, 3);
}

std::string PlacementsField(const std::optional<Placement>& placement) {
  if (!placement) return "";
  std::string field;
  auto number = [](double value) {
    char text[32];
    // 12 gives "12" and 12.5 gives "12.50".
    if (value == std::round(value)) {
      std::snprintf(text, sizeof text, "%.0f", value);
    } else {
      std::snprintf(text, sizeof text, "%.2f", value);
    }
    return std::string(text);
  };
  for (const Point& point : placement->placements) {
    // The field is empty only before the first point, so no space leads or trails.
    if (!field.empty()) field += ' ';
    field += number(point.x) + "," + number(point.y);
  }
  return field;
}

}  // namespace orvandel
