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

}  // namespace orvandel
