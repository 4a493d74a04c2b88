#pragma once

#include <string>
#include <vector>

#include "align/affine.h"

namespace orvandel {

// Only its name here, so that what records a placement never pulls in registration (FFTW).
struct Registration;

/// Where an aligned page landed against the reference page, in the terms a run records.
struct Placement {
  /// Where the reference's origin (0, 0) landed, in pixels of the page as cut (turned
  /// upright).
  double dx = 0, dy = 0;
  /// The turn of the page, in degrees (as Affine::AngleDegrees counts it).
  double angle = 0;
  /// The page's pixels per reference pixel along the reference's two axes.
  double scale_x = 1, scale_y = 1;
  /// Degrees clockwise (as seen) the page lay turned from upright: 0, 90, 180 or 270.
  int turned = 0;
  /// Distinctive places of the reference that agreed on the transform, of those sought.
  int agreed = 0, sought = 0;
  /// Accepted on few places: worth a look.
  bool weak = false;
  /// The page's transform: reference pixel centres to the page's (as cut).
  Affine map;
  /// Where each region's cut has its top-left pixel on the page (as cut), in region order:
  /// whole pixels for a plain cut, the point the resampling reads for a deskewed one.
  std::vector<Point> placements;
};

/// The placement of an aligned page whose registration (after PageRegistrar::Upright) is
/// `registration`.
Placement PlacementOf(const Registration& registration);

/// "Alignment is weak: N of M places of the reference page agree" for a weak placement; ""
/// otherwise.
std::string WeakFitWarning(const Placement& placement);

/// Two warnings texts as one, "; " between them when both say something.
std::string JoinedWarnings(const std::string& first, const std::string& second);

}  // namespace orvandel
