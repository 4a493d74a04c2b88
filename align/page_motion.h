#pragma once

#include "align/placement.h"

namespace orvandel {

/// How a page lay against the reference page.
struct PageMotion {
  /// How far the reference's centre moved, in page pixels.
  double shift = 0;
  /// The turn, in degrees (counter-clockwise positive).
  double angle = 0;
  /// Where the page landed, as a run records it.
  Placement placement;
};

}  // namespace orvandel
