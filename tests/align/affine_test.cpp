/*
 * Checks affine maps: fitting them to point pairs, inverting and composing them, converting
 * similarities and turning pictures by quarters. The fits use exact pairs computed with a known
 * map, so only rounding error may separate the result from the truth. Products apply their
 * right-hand factor first.
 */
#include "align/affine.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvandel {
namespace {

TEST(AffineTest, FitRecoversStretchAndShearAndDecomposesThem) {
  // Turned 2°, 3 % longer along y than along x, a little shear: a sheet feeder's page.
  const Affine upright{1.01, 0.004 * 1.04, 0, 1.04, 0, 0};
  const Affine truth = Affine(Similarity::Shift(-15.5, 22)) * Similarity::Rotation(2, {0, 0}) *
                       upright;
  std::vector<Correspondence> pairs;
  for (const Point p : {Point{0, 0}, Point{2400, 30}, Point{100, 3400}, Point{1800, 2900}}) {
    pairs.push_back({p, truth.Apply(p)});
  }
  const Affine fitted = FitAffine(pairs);
  EXPECT_NEAR(fitted.ScaleX(), 1.01, 1e-9);
  EXPECT_NEAR(fitted.ScaleY(), 1.04, 1e-9);
  // The matrix entry holds the shear times the y scale, 0.004 × 1.04, and Shear() has to divide
  // that scale out again.
  EXPECT_NEAR(fitted.Shear(), 0.004, 1e-9);
  EXPECT_NEAR(fitted.AngleDegrees(), 2, 1e-9);
  const Point back = (fitted.Inverse() * truth).Apply({700, 900});
  EXPECT_NEAR(back.x, 700, 1e-6);
  EXPECT_NEAR(back.y, 900, 1e-6);
  // A similarity converts unchanged.
  const Similarity similarity = Similarity::Rotation(-1.5, {300, 400}) * Similarity::Scaling(2);
  const Point p = similarity.Apply({123, 456}), q = Affine(similarity).Apply({123, 456});
  EXPECT_NEAR(p.x, q.x, 1e-9);
  EXPECT_NEAR(p.y, q.y, 1e-9);
  EXPECT_NEAR(Affine(similarity).AngleDegrees(), similarity.AngleDegrees(), 1e-9);
}

TEST(AffineTest, PointsOnOneLineFallBackToTheSimilarity) {
  const Similarity truth = Similarity::Shift(5, 7) * Similarity::Scaling(1.5);
  std::vector<Correspondence> pairs;
  for (const Point p : {Point{0, 0}, Point{100, 100}, Point{300, 300}}) {
    pairs.push_back({p, truth.Apply(p)});
  }
  // (50, -50) lies off the line y = x, and the pairs leave the map across that line open. Scaling
  // gives (75, -75), the shift then (80, -68).
  const Point p = FitAffine(pairs).Apply({50, -50});
  EXPECT_NEAR(p.x, 80, 1e-9);
  EXPECT_NEAR(p.y, -68, 1e-9);
}

TEST(AffineTest, QuarterTurnsMoveTheCornersOfAPicture) {
  // A 4 × 3 picture: where its top-left and top-right pixels go.
  struct Case {
    int turns;
    Point top_left, top_right;
  };
  // Pixel indices run to 3 and 2, so one clockwise turn sends (0, 0) to (2, 0). Turns wrap around:
  // -1 equals 3, and 6 equals 2.
  const Case cases[] = {{0, {0, 0}, {3, 0}}, {1, {2, 0}, {2, 3}}, {2, {3, 2}, {0, 2}},
                        {3, {0, 3}, {0, 0}}, {-1, {0, 3}, {0, 0}}, {6, {3, 2}, {0, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turns);
    const Affine turn = QuarterTurns(c.turns, 4, 3);
    const Point a = turn.Apply({0, 0}), b = turn.Apply({3, 0});
    EXPECT_NEAR(a.x, c.top_left.x, 1e-12);
    EXPECT_NEAR(a.y, c.top_left.y, 1e-12);
    EXPECT_NEAR(b.x, c.top_right.x, 1e-12);
    EXPECT_NEAR(b.y, c.top_right.y, 1e-12);
  }
}

}  // namespace
}  // namespace orvandel
