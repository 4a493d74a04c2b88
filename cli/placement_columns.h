#pragma once

#include <optional>
#include <string>

#include "align/placement.h"

namespace orvandel {

/// The report's columns of where an aligned page landed:
/// dx,dy,angle,scale_x,scale_y,turned,places_agreed,places_sought.
std::string PlacementHeader();

/// Those columns' fields for one image; empty fields when the page was not aligned.
std::string PlacementFields(const std::optional<Placement>& placement);

/// The report's column `map`: the page's transform as six numbers "a b c d e f" that take a
/// reference pixel centre (x, y) to (a·x + b·y + c, d·x + e·y + f) on the page as cut; "" when
/// the page was not aligned.
std::string MapField(const std::optional<Placement>& placement);

/// The report's column `placements`: per region in order, where its cut's top-left pixel lies
/// on the page as cut, "x,y", a space between regions (whole pixels as integers, a deskewed
/// cut's points to a hundredth); "" when the page was not aligned.
std::string PlacementsField(const std::optional<Placement>& placement);

}  // namespace orvandel
