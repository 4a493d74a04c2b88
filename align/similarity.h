#pragma once

#include <vector>

namespace orvandel {

/// A point in pixel coordinates; pixel (x, y) has its centre at (x, y).
struct Point {
  double x = 0;
  double y = 0;
};

/// A similarity transform (rotation, uniform scale, shift):
///   x' = a·x − b·y + tx,  y' = b·x + a·y + ty.
struct Similarity {
  double a = 1;
  double b = 0;
  double tx = 0;
  double ty = 0;

  Point Apply(Point p) const { return {a * p.x - b * p.y + tx, b * p.x + a * p.y + ty}; }
  double Scale() const;
  /// Rotation in degrees, counter-clockwise in a picture whose y axis points down.
  double AngleDegrees() const;
  Similarity Inverse() const;

  static Similarity Shift(double dx, double dy) { return {1, 0, dx, dy}; }
  static Similarity Scaling(double factor) { return {factor, 0, 0, 0}; }
  /// Turns by `degrees` about `centre`.
  static Similarity Rotation(double degrees, Point centre);
  /// Maps pixel centres of a level reduced by `factor` (each level pixel the mean of factor ×
  /// factor pixels) to the full picture's coordinates.
  static Similarity FromLevel(int factor);
};

/// `outer` after `inner`: x ↦ outer(inner(x)).
Similarity operator*(const Similarity& outer, const Similarity& inner);

/// A pair of points that a transform should map one onto the other, and how much it counts.
struct Correspondence {
  Point from;
  Point to;
  double weight = 1;
};

/// The weighted means of the pairs' `from` and `to` points, and the weights' sum (0: the means
/// are the origin).
struct Centroids {
  double weight = 0;
  Point from;
  Point to;
};
Centroids WeightedCentroids(const std::vector<Correspondence>& pairs);

/// The similarity that maps every `from` closest to its `to` in the weighted least-squares
/// sense; the identity when the points do not determine one.
Similarity FitSimilarity(const std::vector<Correspondence>& pairs);

}  // namespace orvandel
