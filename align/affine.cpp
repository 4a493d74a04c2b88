#include "align/affine.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace orvandel {

double Affine::ScaleX() const { return std::hypot(a, c); }

double Affine::ScaleY() const {
  const double sx = ScaleX();
  return sx > 0 ? Determinant() / sx : 0;
}

double Affine::Shear() const {
  // The second column is rotation(angle) · (shear·scale_y, scale_y).
  const double sx = ScaleX(), sy = ScaleY();
  return sx > 0 && sy != 0 ? (a * b + c * d) / sx / sy : 0;
}

double Affine::AngleDegrees() const { return std::atan2(c, a) * 180 / std::numbers::pi; }

double Affine::Scale() const { return std::sqrt(std::abs(Determinant())); }

Affine Affine::Inverse() const {
  const double det = Determinant();
  if (det == 0) return {};
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  return {ia, ib, ic, id, -(ia * tx + ib * ty), -(ic * tx + id * ty)};
}

Affine operator*(const Affine& outer, const Affine& inner) {
  return {outer.a * inner.a + outer.b * inner.c,
          outer.a * inner.b + outer.b * inner.d,
          outer.c * inner.a + outer.d * inner.c,
          outer.c * inner.b + outer.d * inner.d,
          outer.a * inner.tx + outer.b * inner.ty + outer.tx,
          outer.c * inner.tx + outer.d * inner.ty + outer.ty};
}

Affine FitAffine(const std::vector<Correspondence>& pairs) {
  // Centred on the weighted means, the shift joins the means and each row of the linear part
  // solves the same 2 × 2 normal equations.
  const Centroids centroids = WeightedCentroids(pairs);
  if (centroids.weight <= 0) return {};
  const double fx = centroids.from.x, fy = centroids.from.y;
  const double tx = centroids.to.x, ty = centroids.to.y;
  double sxx = 0, sxy = 0, syy = 0, ux = 0, uy = 0, vx = 0, vy = 0;
  for (const Correspondence& pair : pairs) {
    const double px = pair.from.x - fx, py = pair.from.y - fy;
    const double qx = pair.to.x - tx, qy = pair.to.y - ty;
    sxx += pair.weight * px * px;
    sxy += pair.weight * px * py;
    syy += pair.weight * py * py;
    ux += pair.weight * px * qx;
    uy += pair.weight * py * qx;
    vx += pair.weight * px * qy;
    vy += pair.weight * py * qy;
  }
  const double det = sxx * syy - sxy * sxy;
  // Points on one line (to rounding) leave the stretch across it open.
  if (!(det > 1e-9 * (sxx + syy) * (sxx + syy))) return FitSimilarity(pairs);
  const double a = (ux * syy - uy * sxy) / det, b = (uy * sxx - ux * sxy) / det;
  const double c = (vx * syy - vy * sxy) / det, d = (vy * sxx - vx * sxy) / det;
  return {a, b, c, d, tx - (a * fx + b * fy), ty - (c * fx + d * fy)};
}

Affine QuarterTurns(int turns, int width, int height) {
  Affine result;
  for (int k = 0; k < ((turns % 4) + 4) % 4; ++k) {
    // One turn clockwise: (x, y) ↦ (h − 1 − y, x), and the picture is h × w after it.
    result = Affine{0, -1, 1, 0, height - 1.0, 0} * result;
    std::swap(width, height);
  }
  return result;
}

}  // namespace orvandel
