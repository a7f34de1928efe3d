// The canvas's own overlays: where the pixel grid's lines fall, the layer-edge rectangle, the
// dragged selection's whole-pixel shift and the lasso preview's polyline and markers.
#include "canvas/canvas_overlays.hpp"

#include <gtest/gtest.h>

namespace canvas_overlays_test {
namespace {

namespace co = corvanthel_ui::canvas_overlays;
namespace ui = corvanthel_uikit;
using ui::Rect;
using ui::Vec2;

co::ViewXform xform(Rect canvas, float zoom, Vec2 center, bool flip = false) {
  return {canvas, zoom, center, flip};
}

// The x of every vertical line and the y of every horizontal line.
std::pair<std::vector<float>, std::vector<float>> grid_positions(
    const std::vector<std::array<Vec2, 2>>& lines) {
  std::vector<float> xs, ys;
  for (const auto& [a, b] : lines) (a.x == b.x ? xs : ys).push_back(a.x == b.x ? a.x : a.y);
  return {xs, ys};
}

TEST(CanvasOverlays, PixelGridFromZoom12OverTheVisiblePart) {
  const Rect canvas = Rect::from_min_max({0, 0}, {120, 120});
  // Below zoom 12 nothing; at 12 a 10 × 10 document filling the canvas gets 11 + 11 lines on
  // every 12th point, each across the whole document.
  EXPECT_TRUE(co::pixel_grid_lines(xform(canvas, 11.9f, {5, 5}), 10, 10).empty());
  const auto lines = co::pixel_grid_lines(xform(canvas, 12.0f, {5, 5}), 10, 10);
  const auto [xs, ys] = grid_positions(lines);
  ASSERT_EQ(xs.size(), 11u);
  ASSERT_EQ(ys.size(), 11u);
  for (std::size_t i = 0; i <= 10; ++i) {
    EXPECT_FLOAT_EQ(xs[i], 12.0f * float(i));
    EXPECT_FLOAT_EQ(ys[i], 12.0f * float(i));
  }
  EXPECT_EQ(lines.front()[0].y, 0.0f);
  EXPECT_EQ(lines.front()[1].y, 120.0f);

  // A 100 × 4 document centred at x 50.5 in a 60-point canvas: document x 48 to 53 shows; the
  // lines run from x 48 to 53 and only over the document's 4 rows (screen y 36 to 84).
  const auto part = co::pixel_grid_lines(
      xform(Rect::from_min_max({0, 0}, {60, 120}), 12.0f, {50.5f, 2.0f}), 100, 4);
  const auto [px, py] = grid_positions(part);
  ASSERT_EQ(px.size(), 6u);
  EXPECT_FLOAT_EQ(px.front(), 30.0f + 12.0f * (48.0f - 50.5f));
  EXPECT_FLOAT_EQ(px.back(), 30.0f + 12.0f * (53.0f - 50.5f));
  ASSERT_EQ(py.size(), 5u);
  EXPECT_EQ(part.front()[0].y, 36.0f);
  EXPECT_EQ(part.front()[1].y, 84.0f);
  EXPECT_EQ(part.back()[0].x, 0.0f);
  EXPECT_EQ(part.back()[1].x, 60.0f);

  // Mirrored, the same lines (the near edge is the smaller document coordinate).
  EXPECT_EQ(co::pixel_grid_lines(xform(canvas, 12.0f, {5, 5}, true), 10, 10).size(), 22u);
  // A document wholly outside the canvas has no grid.
  EXPECT_TRUE(co::pixel_grid_lines(xform(canvas, 12.0f, {500, 5}), 10, 10).empty());
  // Each line is 1 point of white at alpha 40.
  const auto shapes = co::pixel_grid(xform(canvas, 12.0f, {5, 5}), 10, 10);
  ASSERT_EQ(shapes.size(), 22u);
  const auto& l = std::get<ui::shape::LineSegment>(shapes[0].v);
  EXPECT_EQ(l.stroke.width, 1.0f);
  EXPECT_EQ(l.stroke.color, ui::Color32::from_rgba_premultiplied(40, 40, 40, 40));
}

TEST(CanvasOverlays, LayerEdgesJustOutsideTheContent) {
  const auto xf = xform(Rect::from_min_max({0, 0}, {100, 100}), 2.0f, {25, 25});
  EXPECT_FALSE(co::layer_edges(xf, {5, 5, 5, 9}));
  const auto shape = co::layer_edges(xf, {10, 20, 30, 25});
  ASSERT_TRUE(shape);
  const auto& r = std::get<ui::shape::RectShape>(shape->v);
  // Document (10, 20)–(30, 25) is screen (20, 40)–(60, 50); the 1-point line is centred half a
  // point outside.
  EXPECT_EQ(r.rect, Rect::from_min_max({19.5f, 39.5f}, {60.5f, 50.5f}));
  EXPECT_EQ(r.stroke.width, 1.0f);
  EXPECT_EQ(r.stroke.color, ui::Color32::from_rgb(45, 140, 235));
  EXPECT_EQ(r.fill, ui::Color32::transparent());
}

TEST(CanvasOverlays, DragOffsetTruncatesAndClamps) {
  const struct {
    std::array<double, 2> start, last;
    std::array<std::int32_t, 2> want;
  } rows[] = {
      {{0, 0}, {3.9, -3.9}, {3, -3}},
      {{10.5, 10.5}, {10.4, 12.0}, {0, 1}},
      {{0, 0}, {2e7, -2e7}, {10'000'000, -10'000'000}},
      {{0, 0}, {std::nan(""), 1.0}, {0, 1}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(co::drag_offset(r.start, r.last), r.want) << r.last[0] << ", " << r.last[1];
}

// The squares of a lasso preview: the white fills (outlines come right after each).
std::vector<Rect> markers(const std::vector<ui::Shape>& shapes) {
  std::vector<Rect> out;
  for (const auto& s : shapes)
    if (const auto* r = std::get_if<ui::shape::RectShape>(&s.v);
        r && r->fill == ui::Color32::white())
      out.push_back(r->rect);
  return out;
}

const std::vector<Vec2>& ants_line(const std::vector<ui::Shape>& shapes) {
  return std::get<ui::shape::PathShape>(shapes.at(0).v).points;
}

TEST(CanvasOverlays, LassoPreview) {
  const auto xf = xform(Rect::from_min_max({0, 0}, {100, 100}), 2.0f, {25, 25});
  EXPECT_TRUE(co::lasso_preview(xf, {}, Vec2{5, 5}, 0.0f).empty());

  // A polygonal lasso: the placed points then the pointer, open; a square on each placed point.
  co::Lasso poly;
  poly.points = {{10, 10}, {20, 10}};
  auto shapes = co::lasso_preview(xf, poly, Vec2{70, 70}, 0.0f);
  EXPECT_EQ(ants_line(shapes), (std::vector<Vec2>{{20, 20}, {40, 20}, {70, 70}}));
  auto squares = markers(shapes);
  ASSERT_EQ(squares.size(), 2u);
  EXPECT_EQ(squares[1], Rect::from_min_max({37.5f, 17.5f}, {42.5f, 22.5f}));
  const auto& outline = std::get<ui::shape::RectShape>(shapes.back().v);
  EXPECT_EQ(outline.rect, Rect::from_min_max({37.0f, 17.0f}, {43.0f, 23.0f}));
  EXPECT_EQ(outline.stroke.color, ui::Color32::black());
  // Without the pointer over the window the line ends at the last point; one point alone draws
  // no ants but keeps its square.
  EXPECT_EQ(ants_line(co::lasso_preview(xf, poly, std::nullopt, 0.0f)).size(), 2u);
  poly.points.resize(1);
  shapes = co::lasso_preview(xf, poly, std::nullopt, 0.0f);
  EXPECT_EQ(markers(shapes).size(), 1u);
  EXPECT_EQ(shapes.size(), 2u);

  // A magnetic lasso: placed points then the live segment, the pointer ignored; squares only on
  // the anchors within the line.
  co::Lasso magnetic;
  magnetic.points = {{10, 10}, {20, 10}};
  magnetic.live = {{20, 15}, {25, 20}};
  magnetic.anchors = {0, 3, 9};
  shapes = co::lasso_preview(xf, magnetic, Vec2{90, 90}, 0.0f);
  EXPECT_EQ(ants_line(shapes), (std::vector<Vec2>{{20, 20}, {40, 20}, {40, 30}, {50, 40}}));
  squares = markers(shapes);
  ASSERT_EQ(squares.size(), 2u);
  EXPECT_EQ(squares[0].center(), (Vec2{20, 20}));
  EXPECT_EQ(squares[1].center(), (Vec2{50, 40}));
}

}  // namespace
}  // namespace canvas_overlays_test
