/*
 * Checks path values directly, without rasterising them: bounds, affine transforms, segment lists,
 * enum names and the debug text. Inputs start as corner knots, and a test then overwrites single
 * handles or flags, so each expected value can be worked out by hand.
 */
#include "corvanthel_vector/path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvanthel_vector {
namespace {

// NaN compares unequal even to itself, so it serves only as input and never in an expected value.
constexpr double kPathNaN = std::numeric_limits<double>::quiet_NaN();

// Both handles of each knot sit on its anchor until a test moves them, and op keeps its default.
Subpath corners(std::initializer_list<Point> pts, bool closed) {
  Subpath s;
  s.closed = closed;
  for (Point p : pts) s.knots.push_back(Knot::corner(p));
  return s;
}

TEST(Path, ControlBounds) {
  struct Case {
    const char* what;
    Path path;
    // Ordered min x, min y, max x, max y; nullopt when there is no knot at all.
    std::optional<std::array<double, 4>> expected;
  };
  Knot handle_out = Knot::corner({0, 0});
  // Lies outside the anchors' box of (0, 0) to (10, 10), so min x becomes -20 and max y 30,
  // although the curve itself does not reach that far.
  handle_out.out_ctrl = {-20, 30};
  Knot nan_handle = Knot::corner({4, 4});
  nan_handle.in_ctrl = {kPathNaN, 100};
  const Case cases[] = {
      {"no subpaths", Path{}, std::nullopt},
      {"only empty subpaths", Path{{Subpath{}, Subpath{}}}, std::nullopt},
      {"one corner", Path{{Subpath{}, corners({{5, 7}}, false)}},
       std::array<double, 4>{5, 7, 5, 7}},
      {"handle widens", Path{{Subpath{false, {handle_out, Knot::corner({10, 10})}}}},
       std::array<double, 4>{-20, 0, 10, 30}},
      // The NaN x is ignored; its y still counts.
      {"NaN handle x", Path{{Subpath{false, {nan_handle, Knot::corner({1, 2})}}}},
       std::array<double, 4>{1, 2, 4, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path.control_bounds(), c.expected) << c.what;
}

TEST(Path, TransformKeepsFlags) {
  Path p;
  p.fill_rule = FillRule::EvenOdd;
  p.inverted = true;
  Subpath s = corners({{0, 0}, {10, 0}}, true);
  s.op = PathOp::Exclude;
  s.knots[1].smooth = true;
  s.knots[1].in_ctrl = {8, 2};
  p.subpaths.push_back(s);

  EXPECT_EQ(p.transform(Affine::identity()), p);
  const Path moved = p.transform(Affine::translate(10, -5));
  EXPECT_EQ(moved.fill_rule, FillRule::EvenOdd);
  EXPECT_TRUE(moved.inverted);
  EXPECT_TRUE(moved.subpaths[0].closed);
  EXPECT_EQ(moved.subpaths[0].op, PathOp::Exclude);
  EXPECT_TRUE(moved.subpaths[0].knots[1].smooth);
  EXPECT_EQ(moved.subpaths[0].knots[1].anchor, (Point{20, -5}));
  // Handles are absolute positions and move with the anchor: (8, 2) + (10, -5) = (18, -3).
  EXPECT_EQ(moved.subpaths[0].knots[1].in_ctrl, (Point{18, -3}));
  EXPECT_EQ(moved.subpaths[0].knots[0].out_ctrl, (Point{10, -5}));
}

TEST(Subpath, Segments) {
  // Closing a single knot must not add a segment from the point to itself.
  EXPECT_TRUE(corners({{5, 5}}, true).segments().empty());
  EXPECT_TRUE(corners({}, false).segments().empty());
  Subpath open = corners({{0, 0}, {10, 0}}, false);
  open.knots[0].out_ctrl = {3, 1};
  open.knots[1].in_ctrl = {7, 1};
  ASSERT_EQ(open.segments().size(), 1u);
  EXPECT_EQ(open.segments()[0], (Segment{Point{0, 0}, Point{3, 1}, Point{7, 1}, Point{10, 0}}));
  Subpath closed = open;
  closed.closed = true;
  const auto segs = closed.segments();
  ASSERT_EQ(segs.size(), 2u);
  // The closing segment takes the last knot's out_ctrl and the first knot's in_ctrl. Neither was
  // edited above, so both lie on their anchors.
  EXPECT_EQ(segs[1], (Segment{Point{10, 0}, Point{10, 0}, Point{0, 0}, Point{0, 0}}));
}

TEST(Enums, NamesRoundTrip) {
  for (PathOp op :
       {PathOp::Combine, PathOp::Subtract, PathOp::Intersect, PathOp::Exclude, PathOp::Join})
    EXPECT_EQ(parse_path_op(name(op)), op);
  EXPECT_EQ(name(FillRule::EvenOdd), "EvenOdd");
  EXPECT_EQ(parse_line_join("Bevel"), LineJoin::Bevel);
  // Matching is case sensitive, and unmatched text gives nullopt instead of a default.
  EXPECT_EQ(parse_line_cap("round"), std::nullopt);
  EXPECT_EQ(parse_stroke_align("Outside"), StrokeAlign::Outside);
}

TEST(Path, DebugForm) {
  Path p{{corners({{1, 2}}, false)}, FillRule::NonZero, false};
  EXPECT_EQ(
      debug_string(p),
      "Path { subpaths: [Subpath { closed: false, knots: [Knot { anchor: Point { x: 1.0, y: 2.0 }, "
      "in_ctrl: Point { x: 1.0, y: 2.0 }, out_ctrl: Point { x: 1.0, y: 2.0 }, smooth: false }], "
      "op: Combine }], fill_rule: NonZero, inverted: false }");
}

}  // namespace
}  // namespace corvanthel_vector
