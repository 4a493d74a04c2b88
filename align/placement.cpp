/*
 * Flattens a page's registration into the record a run keeps, and words the warnings that go with
 * it.
 */
#include "align/placement.h"

#include "align/page_registrar.h"

namespace orvandel {

Placement PlacementOf(const Registration& registration) {
  const Affine& transform = registration.transform;
  Placement placement;
  // The linear part vanishes at (0, 0), so the translation alone is where the origin lands.
  placement.dx = transform.tx;
  placement.dy = transform.ty;
  placement.angle = transform.AngleDegrees();
  placement.scale_x = transform.ScaleX();
  placement.scale_y = transform.ScaleY();
  // 3 quarter turns give 270; after Upright the transform no longer contains them, so `angle`
  // doesn't either.
  placement.turned = 90 * registration.turns;
  placement.agreed = registration.matched;
  placement.sought = registration.places;
  placement.weak = registration.weak;
  placement.map = transform;
  // `placements` is still empty here: a registration holds no region cuts.
  return placement;
}

std::string WeakFitWarning(const Placement& placement) {
  if (!placement.weak) return "";
  return "Alignment is weak: " + std::to_string(placement.agreed) + " of " +
         std::to_string(placement.sought) + " places of the reference page agree";
}

std::string JoinedWarnings(const std::string& first, const std::string& second) {
  // When both are empty this returns "", so no stray separator appears.
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "; " + second;
}

}  // namespace orvandel
