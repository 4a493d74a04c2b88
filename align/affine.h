#pragma once

#include <vector>

#include "align/similarity.h"

namespace orvandel {

/// A general affine transform (separate scales, shear, rotation, shift):
///   x' = a·x + b·y + tx,  y' = c·x + d·y + ty.
/// A similarity converts to one without loss.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1;
  double tx = 0, ty = 0;

  Affine() = default;
  Affine(double a_, double b_, double c_, double d_, double tx_, double ty_)
      : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_) {}
  // Implicit: every similarity is an affine transform.
  Affine(const Similarity& s) : a(s.a), b(-s.b), c(s.b), d(s.a), tx(s.tx), ty(s.ty) {}  // NOLINT

  Point Apply(Point p) const { return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty}; }
  double Determinant() const { return a * d - b * c; }
  /// The transform written as a turn after an upright stretch with shear,
  ///   rotation(angle) · [scale_x, shear·scale_y; 0, scale_y]:
  /// how far a step along the x axis goes, and the rest of the area along y.
  double ScaleX() const;
  double ScaleY() const;
  /// The shear of that form, as a fraction (0 for a similarity).
  double Shear() const;
  /// The turn of that form, in degrees, as Similarity::AngleDegrees counts it.
  double AngleDegrees() const;
  /// The mean scale, sqrt(|determinant|).
  double Scale() const;
  /// The identity when the transform cannot be inverted.
  Affine Inverse() const;
  /// The same linear part without the shift.
  Affine Linear() const { return {a, b, c, d, 0, 0}; }
};

/// `outer` after `inner`: x ↦ outer(inner(x)).
Affine operator*(const Affine& outer, const Affine& inner);

/// The affine transform that maps every `from` closest to its `to` in the weighted
/// least-squares sense; the best similarity when the points do not determine one (all on one
/// line, or fewer than three).
Affine FitAffine(const std::vector<Correspondence>& pairs);

/// Where pixel centres of a width × height picture go when the picture is turned clockwise (as
/// seen, y pointing down) by `turns` quarter turns (any integer; taken modulo 4).
Affine QuarterTurns(int turns, int width, int height);

}  // namespace orvandel
