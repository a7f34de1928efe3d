/*
 * Drives the path editing functions on small paths whose results can be worked out by hand. The
 * edits change the path in place and report failure through a returned error, so a test calls one,
 * then reads the knots back or compares the error's text. Several tests chain edits on one path,
 * so a later expectation can depend on what earlier calls left behind. Coordinates are compared
 * exactly where the arithmetic has no rounding, and with a small tolerance elsewhere.
 */
#include "corvanthel_vector/edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvanthel_vector::edit {
namespace {

using corvanthel_vector::Knot;
using corvanthel_vector::Subpath;

Subpath corners(std::initializer_list<Point> pts, bool closed) {
  Subpath s;
  s.closed = closed;
  for (Point p : pts) s.knots.push_back(Knot::corner(p));
  return s;
}

// An open curve (0,0) -> (30,0) with handles (10,20) and (20,20), and a closed square.
Path fixture() {
  Path p;
  Subpath curve;
  // The x coordinates 0, 10, 20, 30 are evenly spaced, so the curve has x = 30t and y = 60t(1 -
  // t), which makes expected points easy to derive: t = 0.5 gives (15,15).
  curve.knots = {Knot{{0, 0}, {0, 0}, {10, 20}, true}, Knot{{30, 0}, {20, 20}, {40, -20}, true}};
  p.subpaths.push_back(curve);
  p.subpaths.push_back(corners({{100, 100}, {110, 100}, {110, 110}, {100, 110}}, true));
  return p;
}

TEST(Hit, StagesAndTies) {
  const Path p = fixture();
  struct Case {
    const char* what;
    std::vector<HandleRef> shown;
    Point at;
    double tol;
    std::optional<Hit> expected;
  };
  // The stages outrank distance: (1,0) lies about 0.9 from the curve but 1 from the anchor, and
  // the anchor still wins. In the tie, (105,100) is exactly 5 from knots 0 and 1 of the square
  // with a tolerance of 5, so a distance equal to the tolerance still counts. The closing segment
  // has index 3, that of the knot it leaves.
  const Case cases[] = {
      {"anchor beats the segment through it", {}, {1, 0}, 2, Hit{Hit::Anchor{0, 0}}},
      {"shown handle beats the anchor",
       {{0, 0, HandleSide::Out}},
       {9, 18},
       30,
       Hit{Hit::Handle{0, 0, HandleSide::Out}}},
      {"unknown handle refs are skipped", {{7, 0, HandleSide::In}, {0, 9, HandleSide::Out}}, {1, 0}, 2, Hit{Hit::Anchor{0, 0}}},
      {"equal distances: the earlier anchor", {}, {105, 100}, 5, Hit{Hit::Anchor{1, 0}}},
      {"closing segment", {}, {100, 105}, 1, Hit{Hit::Segment{1, 3, 0.5}}},
      {"nothing near", {}, {60, 60}, 3, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hit(p, c.shown, c.at.x, c.at.y, c.tol), c.expected) << c.what;
  EXPECT_EQ(hit(Path{}, {}, 0, 0, 100), std::nullopt);
}

TEST(Hit, SegmentParameterIsFine) {
  const Path p = fixture();
  const auto seg = p.subpaths[0].segments()[0];
  const double t = 0.3, mt = 0.7;
  const Point on{
      mt * mt * mt * seg[0].x + 3 * mt * mt * t * seg[1].x + 3 * mt * t * t * seg[2].x + t * t * t * seg[3].x,
      mt * mt * mt * seg[0].y + 3 * mt * mt * t * seg[1].y + 3 * mt * t * t * seg[2].y +
          t * t * t * seg[3].y};
  // The point is (9, 12.6), far from both anchors, and no handles are shown, so only the segment
  // stage can answer.
  const auto h = hit(p, {}, on.x, on.y, 0.5);
  ASSERT_TRUE(h);
  const auto* s = std::get_if<Hit::Segment>(&h->kind);
  ASSERT_TRUE(s);
  // The bound of about 0.002 demands more than the nearest of a few coarse samples: with 64 steps
  // the closest one to 0.3 is 19/64, already 0.003 off.
  EXPECT_NEAR(s->t, 0.3, 1.0 / 512);
}

TEST(Select, AnchorsInAndSubpathAnchors) {
  const Path p = fixture();
  const std::vector<AnchorRef> expected{{0, 1}, {1, 0}, {1, 3}};
  EXPECT_EQ(anchors_in(p, 30, 0, 100, 110), expected);  // borders included
  // The same box given from its opposite corner must select the same anchors, so callers need not
  // order the coordinates.
  EXPECT_EQ(anchors_in(p, 100, 110, 30, 0), expected);
  EXPECT_EQ(subpath_anchors(p, 1), (std::vector<AnchorRef>{{1, 0}, {1, 1}, {1, 2}, {1, 3}}));
  // A subpath index past the end gives an empty list here, not an error.
  EXPECT_TRUE(subpath_anchors(p, 2).empty());
}

TEST(Edit, MoveAnchors) {
  Path p = fixture();
  // Knot {1, 2} is listed twice and the list is unsorted. Applying the delta for both entries
  // would put it at (120,108) instead of (115,109).
  ASSERT_TRUE(move_anchors(p, {{1, 2}, {0, 0}, {1, 2}}, 5, -1));
  EXPECT_EQ(p.subpaths[1].knots[2], Knot::corner({115, 109}));  // moved once
  EXPECT_EQ(p.subpaths[0].knots[0].out_ctrl, (Point{15, 19}));
  Path q = fixture();
  // The first reference is valid and the other two are not. The error names {1, 9}, and the path
  // must stay untouched, so no knot may move before all references have been checked.
  const auto err = move_anchors(q, {{0, 0}, {1, 9}, {3, 0}}, 5, 5);
  ASSERT_FALSE(err);
  EXPECT_EQ(to_string(err.error()), "no knot 9 in subpath 1");
  EXPECT_EQ(q, fixture());
  EXPECT_TRUE(move_anchors(q, {}, 1, 1));
  EXPECT_EQ(q, fixture());
}

TEST(Edit, MoveHandle) {
  Path p = fixture();
  // Smooth knot 1: its out handle (length √(10² + 20²)) turns opposite to the moved in handle.
  ASSERT_TRUE(move_handle(p, {0, 1}, HandleSide::In, false, 30, 10));
  // The in handle now points straight along +y from the anchor (30,0), so the out handle must
  // point along -y with its own length of about 22.36, not the new length 10 of the in handle.
  EXPECT_EQ(p.subpaths[0].knots[1].in_ctrl, (Point{30, 10}));
  EXPECT_NEAR(p.subpaths[0].knots[1].out_ctrl.x, 30, 1e-12);
  EXPECT_NEAR(p.subpaths[0].knots[1].out_ctrl.y, -std::hypot(10, 20), 1e-12);
  // Smooth knot 0 whose other handle sits on the anchor keeps it there.
  ASSERT_TRUE(move_handle(p, {0, 0}, HandleSide::Out, false, 5, 5));
  EXPECT_EQ(p.subpaths[0].knots[0].in_ctrl, (Point{0, 0}));
  // Breaking makes a corner and leaves the other handle.
  ASSERT_TRUE(move_handle(p, {0, 1}, HandleSide::Out, true, 50, 0));
  EXPECT_FALSE(p.subpaths[0].knots[1].smooth);
  // (30,10) comes from the first move in this test; a knot still treated as smooth would have
  // turned this handle when the out handle went to (50,0).
  EXPECT_EQ(p.subpaths[0].knots[1].in_ctrl, (Point{30, 10}));
  EXPECT_EQ(to_string(move_handle(p, {0, 2}, HandleSide::In, false, 0, 0).error()),
            "no knot 2 in subpath 0");
}

TEST(Edit, BendSegment) {
  Path p = fixture();
  p.subpaths[0].knots[0].smooth = false;
  p.subpaths[0].knots[1].smooth = false;
  // At t = 0.5 each handle weighs 3/8 in the curve point, 3/4 together. Moving both by (4,8)
  // therefore shifts the point by the requested (3,6), which takes (10,20) to (14,28) and (20,20)
  // to (24,28).
  ASSERT_TRUE(bend_segment(p, {0, 0}, 3, 6, 0.5));
  EXPECT_NEAR(p.subpaths[0].knots[0].out_ctrl.x, 14, 1e-12);
  EXPECT_NEAR(p.subpaths[0].knots[0].out_ctrl.y, 28, 1e-12);
  EXPECT_NEAR(p.subpaths[0].knots[1].in_ctrl.x, 24, 1e-12);
  EXPECT_NEAR(p.subpaths[0].knots[1].in_ctrl.y, 28, 1e-12);
  // t = 0 is taken as 0.05: the point at 0.05 moves by the delta.
  Path q = fixture();
  q.subpaths[0].knots[0].smooth = false;
  q.subpaths[0].knots[1].smooth = false;
  const auto before = q.subpaths[0].segments()[0];
  // At t = 0 both handles have weight zero, so no handle move could shift the point; at 0.05 their
  // weights add up to 0.1425.
  ASSERT_TRUE(bend_segment(q, {0, 0}, 1, 1, 0));
  const auto after = q.subpaths[0].segments()[0];
  auto at = [](const corvanthel_vector::Segment& s, double t) {
    const double mt = 1 - t;
    return Point{
        mt * mt * mt * s[0].x + 3 * mt * mt * t * s[1].x + 3 * mt * t * t * s[2].x + t * t * t * s[3].x,
        mt * mt * mt * s[0].y + 3 * mt * mt * t * s[1].y + 3 * mt * t * t * s[2].y + t * t * t * s[3].y};
  };
  EXPECT_NEAR(at(after, 0.05).x - at(before, 0.05).x, 1, 1e-9);
  EXPECT_NEAR(at(after, 0.05).y - at(before, 0.05).y, 1, 1e-9);
  // A straight segment (the closing one of the square) translates both knots.
  ASSERT_TRUE(bend_segment(p, {1, 3}, 2, 0, 0.5));
  // The closing segment runs from knot 3 back to knot 0, so its end index has to wrap around.
  EXPECT_EQ(p.subpaths[1].knots[3], Knot::corner({102, 110}));
  EXPECT_EQ(p.subpaths[1].knots[0], Knot::corner({102, 100}));
  // Errors.
  EXPECT_EQ(to_string(bend_segment(p, {5, 0}, 1, 1, 0.5).error()), "no subpath 5");
  EXPECT_EQ(to_string(bend_segment(p, {0, 1}, 1, 1, 0.5).error()),
            "no segment leaves knot 1 of subpath 0");
  // The square's knots are 0 to 3, so an index out of range gives the same message as the last
  // knot of an open subpath.
  EXPECT_EQ(to_string(bend_segment(p, {1, 4}, 1, 1, 0.5).error()),
            "no segment leaves knot 4 of subpath 1");
}

TEST(Edit, ConvertPoint) {
  Path p = fixture();
  ASSERT_TRUE(convert_point(p, {0, 1}, std::nullopt));
  EXPECT_EQ(p.subpaths[0].knots[1], Knot::corner({30, 0}));
  Path q;
  q.subpaths.push_back(corners({{0, 0}}, false));
  ASSERT_TRUE(convert_point(q, {0, 0}, Point{10, 0}));
  // The given point becomes the out handle and the in handle is its mirror image through the
  // anchor.
  EXPECT_EQ(q.subpaths[0].knots[0], (Knot{{0, 0}, {-10, 0}, {10, 0}, true}));
  // A missing subpath is reported as a missing knot here, while bend_segment and delete_anchor say
  // "no subpath".
  EXPECT_EQ(to_string(convert_point(q, {1, 0}, std::nullopt).error()), "no knot 0 in subpath 1");
}

TEST(Edit, DeleteAnchor) {
  Path p = fixture();
  p.subpaths.push_back(corners({{1, 1}}, true));
  ASSERT_TRUE(delete_anchor(p, {2, 0}));
  // Deleting the only knot removes its subpath too, which would shift the indices of any subpaths
  // after it.
  EXPECT_EQ(p.subpaths.size(), 2u);
  Path two;
  two.subpaths.push_back(corners({{0, 0}, {5, 5}}, true));
  ASSERT_TRUE(delete_anchor(two, {0, 0}));
  // A closed subpath left with a single knot is opened.
  EXPECT_FALSE(two.subpaths[0].closed);
  EXPECT_EQ(two.subpaths[0].knots, (std::vector<Knot>{Knot::corner({5, 5})}));
  EXPECT_EQ(to_string(delete_anchor(two, {3, 0}).error()), "no subpath 3");
  EXPECT_EQ(to_string(delete_anchor(two, {0, 1}).error()), "no knot 1 in subpath 0");
}

TEST(Edit, InsertAnchor) {
  Path line;
  line.subpaths.push_back(corners({{0, 0}, {10, 0}}, false));
  const auto r = insert_anchor(line, {0, 0}, 0.5);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (AnchorRef{0, 1}));
  EXPECT_EQ(line.subpaths[0].knots,
            (std::vector<Knot>{Knot::corner({0, 0}), Knot::corner({5, 0}), Knot::corner({10, 0})}));
  // The insertion moved the old end from index 1 to 2, so knot 2 is now the last one and no
  // segment leaves it.
  EXPECT_EQ(to_string(insert_anchor(line, {0, 2}, 0.5).error()),
            "no segment leaves knot 2 of subpath 0");

  // A curve split at 0.5 keeps its shape: the new knot lies on the old curve.
  Path p = fixture();
  const auto r2 = insert_anchor(p, {0, 0}, std::numeric_limits<double>::quiet_NaN());  // NaN: 0.5
  ASSERT_TRUE(r2);
  const Knot& m = p.subpaths[0].knots[1];
  EXPECT_TRUE(m.smooth);
  // Repeated halving gives (5,10), (15,20), (25,10), then (10,15), (20,15), then (15,15). These
  // values are exact in binary, so plain equality works. The outer handles shrink to (5,10) and
  // (25,10).
  EXPECT_EQ(m.anchor, (Point{15, 15}));
  EXPECT_EQ(m.in_ctrl, (Point{10, 15}));
  EXPECT_EQ(m.out_ctrl, (Point{20, 15}));
  EXPECT_EQ(p.subpaths[0].knots[0].out_ctrl, (Point{5, 10}));
  EXPECT_EQ(p.subpaths[0].knots[2].in_ctrl, (Point{25, 10}));
  // The closing segment of a closed subpath inserts after the last knot, at the point of the
  // cubic whose handles sit on its anchors: 110 - 10·(3t² - 2t³) at t = 0.25.
  const auto r3 = insert_anchor(p, {1, 3}, 0.25);
  ASSERT_TRUE(r3);
  EXPECT_EQ(*r3, (AnchorRef{1, 4}));
  // 3t² - 2t³ is 0.15625 at t = 0.25, hence 110 - 1.5625; plain linear interpolation would give
  // 107.5.
  EXPECT_EQ(p.subpaths[1].knots[4], Knot::corner({100, 108.4375}));
}

}  // namespace
}  // namespace corvanthel_vector::edit
