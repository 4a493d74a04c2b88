#include "align/page_alignment.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvandel {
namespace {

TEST(MovedRegionTest, EachRegionMovesWithItsCentre) {
  struct Case {
    const char* what;
    Region region;
    Similarity transform;
    Region moved;
  };
  const Case cases[] = {
      {"shift", {10, 20, 110, 70}, Similarity::Shift(27, -41), {37, -21, 137, 29}},
      // Halves round away from zero.
      {"half a pixel", {10, 20, 110, 70}, Similarity::Shift(0.5, -0.5), {11, 19, 111, 69}},
      // A turn by 90° about the origin moves the centre (59.5, 44.5) to (−44.5, 59.5); the
      // region keeps its size.
      {"turn", {10, 20, 110, 70}, Similarity::Rotation(90, {0, 0}), {-94, 35, 6, 85}},
      {"no area stays", {50, 50, 50, 90}, Similarity::Shift(5, 5), {50, 50, 50, 90}},
      {"held in range",
       {INT32_MAX - 10, 0, INT32_MAX, 10},
       Similarity::Shift(100, 0),
       {INT32_MAX, 0, INT32_MAX, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.moved, MovedRegion(c.region, c.transform)) << c.what;
  }
}

}  // namespace
}  // namespace orvandel
