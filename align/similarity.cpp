/*
 * Builds, composes and inverts similarity transforms, and fits one to weighted point pairs. The
 * fit takes its centroids first, then solves rotation and scale about them, and derives the shift
 * last.
 */
#include "align/similarity.h"

#include <cmath>
#include <numbers>

namespace orvandel {

double Similarity::Scale() const { return std::hypot(a, b); }

double Similarity::AngleDegrees() const { return std::atan2(b, a) * 180 / std::numbers::pi; }

Similarity Similarity::Inverse() const {
  // The squared scale; it must not be 0, since both inverse coefficients are divided by it.
  const double n = a * a + b * b;
  const double ia = a / n, ib = -b / n;
  return {ia, ib, -(ia * tx - ib * ty), -(ib * tx + ia * ty)};
}

Similarity Similarity::Rotation(double degrees, Point centre) {
  const double r = degrees * std::numbers::pi / 180;
  const Similarity turn{std::cos(r), std::sin(r), 0, 0};
  // The rightmost factor applies first: the centre moves to the origin, the turn happens there,
  // and the centre moves back.
  return Shift(centre.x, centre.y) * turn * Shift(-centre.x, -centre.y);
}

Similarity Similarity::FromLevel(int factor) {
  // With factor 4, level pixel 0 averages pixels 0 to 3, whose centre is 1.5, hence the shift of
  // (4 - 1) / 2.
  return {static_cast<double>(factor), 0, (factor - 1) / 2.0, (factor - 1) / 2.0};
}

Similarity operator*(const Similarity& outer, const Similarity& inner) {
  return {outer.a * inner.a - outer.b * inner.b, outer.a * inner.b + outer.b * inner.a,
          outer.a * inner.tx - outer.b * inner.ty + outer.tx,
          outer.b * inner.tx + outer.a * inner.ty + outer.ty};
}

Centroids WeightedCentroids(const std::vector<Correspondence>& pairs) {
  Centroids c;
  for (const Correspondence& pair : pairs) {
    c.weight += pair.weight;
    c.from.x += pair.weight * pair.from.x;
    c.from.y += pair.weight * pair.from.y;
    c.to.x += pair.weight * pair.to.x;
    c.to.y += pair.weight * pair.to.y;
  }
  // Covers an empty list too, and avoids dividing by a zero sum.
  if (c.weight <= 0) return {};
  c.from = {c.from.x / c.weight, c.from.y / c.weight};
  c.to = {c.to.x / c.weight, c.to.y / c.weight};
  return c;
}

Similarity FitSimilarity(const std::vector<Correspondence>& pairs) {
  // Centred on the weighted means, the fit separates: the shift joins the means, and a and b
  // solve a 2 × 2 system that is a multiple of the identity.
  const Centroids centroids = WeightedCentroids(pairs);
  if (centroids.weight <= 0) return {};
  const double fx = centroids.from.x, fy = centroids.from.y;
  const double tx = centroids.to.x, ty = centroids.to.y;
  double sxx = 0, sa = 0, sb = 0;
  for (const Correspondence& c : pairs) {
    const double px = c.from.x - fx, py = c.from.y - fy;
    const double qx = c.to.x - tx, qy = c.to.y - ty;
    sxx += c.weight * (px * px + py * py);
    sa += c.weight * (px * qx + py * qy);
    sb += c.weight * (px * qy - py * qx);
  }
  // All weighted `from` points coincide, as with a single pair, so only the shift is determined.
  if (sxx <= 0) return Similarity::Shift(tx - fx, ty - fy);
  // Pairs (0,0) to (0,0) and (2,0) to (0,2) give sxx 2, sa 0 and sb 2, so a = 0 and b = 1.
  const double a = sa / sxx, b = sb / sxx;
  return {a, b, tx - (a * fx - b * fy), ty - (b * fx + a * fy)};
}

}  // namespace orvandel
