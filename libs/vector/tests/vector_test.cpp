/*
 * Checks vector_mask_values on small grids whose expected pixels can be worked out by hand. The
 * helpers build closed, straight-edged subpaths and wrap a path with its enabled flag and density;
 * the tests then compare the row-major values, first where the whole mask is one constant and then
 * where coverage varies. In the enabled cases a mask value v at density d comes out as 1 - d * (1
 * - v), with d held to 0..1.
 */
#include "corvanthel_vector/vector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvanthel_vector {
namespace {

using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_vector::Knot;
using corvanthel_vector::Path;
using corvanthel_vector::PathOp;
using corvanthel_vector::Subpath;
using corvanthel_vector::VectorMask;

Subpath square(double x0, double y0, double x1, double y1, PathOp op = PathOp::Combine) {
  Subpath s;
  s.closed = true;
  s.op = op;
  for (Point p : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}})
    s.knots.push_back(Knot::corner(p));
  return s;
}

VectorMask mask(Path path, bool enabled, float density) {
  VectorMask m;
  m.path = std::move(path);
  m.enabled = enabled;
  m.density = density;
  return m;
}

TEST(VectorMask, ConstantCases) {
  const Rect r{0, 0, 3, 2};
  Path empty_inverted;
  empty_inverted.inverted = true;
  Path sq{{square(0.5, 0.5, 2.5, 1.5)}};
  Path sq_inverted = sq;
  sq_inverted.inverted = true;
  struct Case {
    const char* what;
    VectorMask m;
    float value;
  };
  // Disabled wins over both inversion and density. A path without knots hides nothing, so v is 1,
  // or 0 once inverted, and density 0.5 lifts that 0 to 0.5.
  const Case cases[] = {
      {"disabled", mask(sq_inverted, false, 0.5f), 1.0f},
      {"no knots", mask(Path{{Subpath{}}}, true, 1.0f), 1.0f},
      {"no knots, inverted", mask(empty_inverted, true, 1.0f), 0.0f},
      {"no knots, inverted, half density", mask(empty_inverted, true, 0.5f), 0.5f},
      {"density 0", mask(sq, true, 0.0f), 1.0f},
      {"negative density", mask(sq, true, -3.0f), 1.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(vector_mask_values(c.m, r), std::vector<float>(6, c.value)) << c.what;
}

TEST(VectorMask, CoverageAndDensity) {
  const Rect r{0, 0, 4, 4};
  Path sq{{square(1, 1, 3, 2.5)}};
  const auto full = vector_mask_values(mask(sq, true, 1.0f), r);
  EXPECT_FLOAT_EQ(full[1 * 4 + 1], 1.0f);
  // The edge at y = 2.5 cuts row 2 in half, so pixel (2, 2) is half covered.
  EXPECT_FLOAT_EQ(full[2 * 4 + 2], 0.5f);
  EXPECT_FLOAT_EQ(full[0], 0.0f);
  EXPECT_EQ(vector_mask_values(mask(sq, true, 2.0f), r), full);
  Path inv = sq;
  inv.inverted = true;
  const auto inverted = vector_mask_values(mask(inv, true, 1.0f), r);
  for (std::size_t i = 0; i < full.size(); ++i) EXPECT_FLOAT_EQ(inverted[i], 1.0f - full[i]);
  const auto quarter = vector_mask_values(mask(sq, true, 0.25f), r);
  EXPECT_FLOAT_EQ(quarter[0], 0.75f);
  EXPECT_FLOAT_EQ(quarter[1 * 4 + 1], 1.0f);
  // A subtracted window.
  Path window{{square(0, 0, 4, 4), square(1, 1, 3, 3, PathOp::Subtract)}};
  const auto w = vector_mask_values(mask(window, true, 1.0f), r);
  EXPECT_FLOAT_EQ(w[0], 1.0f);
  EXPECT_FLOAT_EQ(w[1 * 4 + 2], 0.0f);
}

}  // namespace
}  // namespace corvanthel_vector
