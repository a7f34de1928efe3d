/*
 * Checks how shape layers are compiled and painted, mostly on one square spanning 10 to 30 on both
 * axes. The helpers build a layer from an optional fill and stroke; the tests compile it with
 * new_in and read pixels through render_rgba, or go straight to a surface with render_shape. Edges
 * mostly lie on whole pixels, so the expected alpha is exactly 0 or 1 and a shift of one pixel
 * shows up.
 */
#include "corvanthel_vector/compiled_shape.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "corvanthel_vector/shapes.hpp"

namespace corvanthel_vector {
namespace {

using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_vector::Fill;
using corvanthel_vector::GradientStyle;
using corvanthel_vector::ShapeLayer;
using corvanthel_vector::ShapeStroke;
using corvanthel_vector::StrokeAlign;

Fill solid(float r, float g, float b, float a = 1) {
  return Fill{Fill::Solid{Color{ColorMode::Rgb, {r, g, b, 0}, a}}};
}

ShapeLayer square_layer(std::optional<Fill> fill, std::optional<ShapeStroke> stroke) {
  ShapeLayer s;
  s.path = shapes::rect(10, 10, 20, 20);
  s.fill = std::move(fill);
  s.stroke = std::move(stroke);
  return s;
}

// Blue by default, so a stroke can be told from a red fill by channel.
ShapeStroke stroke_of(float width, StrokeAlign align, float opacity = 1, Fill paint = solid(0, 0, 1)) {
  ShapeStroke s;
  s.width = width;
  s.paint = std::move(paint);
  s.opacity = opacity;
  s.align = align;
  return s;
}

// Alpha along row y from x = 0 to 39.
std::vector<float> alpha_row(const CompiledShape& c, int y) {
  std::vector<float> out;
  // The window is 40 pixels wide and one high, so the index into the result equals x.
  for (const auto& p : c.render_rgba({0, y, 40, y + 1})) out.push_back(p[3]);
  return out;
}

TEST(CompiledShape, NothingToPaint) {
  const auto c = CompiledShape::new_in(square_layer(std::nullopt, std::nullopt), std::nullopt, 0.01);
  EXPECT_FALSE(c.bounds);
  EXPECT_TRUE(c.render({PixelFormat{ColorMode::Rgb, SampleType::U8, true}}, {0, 0, 64, 64}).tiles().empty());
  // Zero width and zero opacity each leave the stroke out altogether.
  for (const auto& s : {stroke_of(0, StrokeAlign::Center), stroke_of(3, StrokeAlign::Center, 0)})
    EXPECT_FALSE(CompiledShape::new_in(square_layer(std::nullopt, s), std::nullopt, 0.01).stroke);
  // An opacity above 1 is clamped: 2 becomes 1.
  EXPECT_EQ(CompiledShape::new_in(square_layer(std::nullopt, stroke_of(3, StrokeAlign::Center, 2)),
                                  std::nullopt, 0.01)
                .stroke_opacity,
            1.0f);
}

TEST(CompiledShape, StrokeAlignment) {
  struct Case {
    StrokeAlign align;
    bool closed;
    float from, to;  // x range fully covered around the right side at x = 30
  };
  const Case cases[] = {
      {StrokeAlign::Outside, true, 30, 34},
      {StrokeAlign::Inside, true, 26, 30},
      {StrokeAlign::Center, true, 28, 32},
      {StrokeAlign::Outside, false, 28, 32},  // an open subpath is stroked centred
  };
  for (const auto& c : cases) {
    // Without a fill, all the alpha in the row comes from the stroke.
    ShapeLayer layer = square_layer(std::nullopt, stroke_of(4, c.align));
    layer.path.subpaths[0].closed = c.closed;
    const auto cs = CompiledShape::new_in(layer, std::nullopt, 0.01);
    // Only a closed subpath has an inside and an outside to clip to; centred strokes need no clip.
    EXPECT_EQ(cs.stroke_clip.has_value(), c.closed && c.align != StrokeAlign::Center) << name(c.align);
    const auto row = alpha_row(cs, 20);
    // Row 20 lies midway between top and bottom, and starting at x = 20 leaves out the left side,
    // so only the stroke along x = 30 is seen.
    for (int x = 20; x < 40; ++x) {
      const float expected = x >= c.from && x < c.to ? 1.0f : 0.0f;
      EXPECT_NEAR(row[x], expected, 1e-5) << name(c.align) << " closed " << c.closed << " x " << x;
    }
  }
}

TEST(CompiledShape, HalfOpaqueStrokeOverFill) {
  const auto cs = CompiledShape::new_in(square_layer(solid(1, 0, 0), stroke_of(4, StrokeAlign::Inside, 0.5f)),
                                        std::nullopt, 0.01);
  // The inside stroke covers x from 10 to 14, so pixel 11 holds both paints. Half blue over opaque
  // red leaves 0.5 of each, and alpha stays 0.5 + 1 * 0.5 = 1.
  const auto p = cs.render_rgba({11, 20, 12, 21})[0];
  EXPECT_NEAR(p[0], 0.5f, 1e-6);
  EXPECT_NEAR(p[2], 0.5f, 1e-6);
  EXPECT_NEAR(p[3], 1.0f, 1e-6);
}

TEST(CompiledShape, InvertedFillAndPatterns) {
  ShapeLayer inv = square_layer(solid(0, 1, 0), std::nullopt);
  inv.path.inverted = true;
  const auto cs = CompiledShape::new_in(inv, Rect{0, 0, 40, 40}, 0.01);
  // An inverted path paints everything outside the square, so its bounds are not cut down to the
  // visible box given to new_in.
  EXPECT_EQ(*cs.bounds, (Rect{-536870912, -536870912, 536870911, 536870911}));
  const auto row = alpha_row(cs, 20);
  EXPECT_FLOAT_EQ(row[5], 1.0f);
  EXPECT_FLOAT_EQ(row[20], 0.0f);
  // A pattern paints nothing; its stroke still renders.
  const auto pat = CompiledShape::new_in(
      square_layer(Fill{Fill::Pattern{}}, stroke_of(2, StrokeAlign::Center)), std::nullopt, 0.01);
  const auto prow = alpha_row(pat, 20);
  // The centred stroke of width 2 covers x from 9 to 11: pixel 9 is painted, while pixel 20 shows
  // that the pattern adds nothing.
  EXPECT_FLOAT_EQ(prow[20], 0.0f);
  EXPECT_FLOAT_EQ(prow[9], 1.0f);
}

TEST(CompiledShape, SurfaceFormats) {
  const ShapeLayer white = square_layer(solid(1, 1, 1), std::nullopt);
  struct Case {
    PixelFormat format;
    std::vector<float> inside;
  };
  // Luma weights applied to the fill colour: 0.0598 + 0.2348 + 0.0684 = 0.363.
  const float gray = 0.299f * 0.2f + 0.587f * 0.4f + 0.114f * 0.6f;
  const ShapeLayer colour = square_layer(solid(0.2f, 0.4f, 0.6f), std::nullopt);
  const Case cases[] = {
      {{ColorMode::Grayscale, SampleType::F32, true}, {gray, 1}},
      {{ColorMode::Rgb, SampleType::F32, false}, {0.2f, 0.4f, 0.6f}},
  };
  for (const auto& c : cases) {
    const auto s = render_shape(colour, c.format, {0, 0, 64, 64});
    // One value per channel, alpha included where the format has it: two for the grey case, three
    // for RGB without alpha.
    std::vector<float> px(c.inside.size());
    s.read_pixel(20, 20, px);
    for (std::size_t k = 0; k < px.size(); ++k) EXPECT_NEAR(px[k], c.inside[k], 1e-5) << k;
    // Pixel (5, 5) lies outside the square and must stay zero in every channel.
    s.read_pixel(5, 5, px);
    for (float v : px) EXPECT_EQ(v, 0.0f);
  }
  const auto lab = render_shape(white, {ColorMode::Lab, SampleType::F32, true}, {0, 0, 64, 64});
  std::vector<float> px(4);
  lab.read_pixel(20, 20, px);
  // White has full lightness, while its neutral a and b are stored near the middle of the range,
  // not at 0.
  EXPECT_NEAR(px[0], 1.0f, 1e-3);
  EXPECT_NEAR(px[1], 0.502f, 1e-3);
  EXPECT_NEAR(px[2], 0.502f, 1e-3);
  // Without alpha, a pixel of 10 % coverage gets the full colour.
  ShapeLayer sliver;
  // The shape spans x from 10 to 10.1, so it touches pixel 10 and never reaches pixel 11.
  sliver.path = shapes::rect(10, 10, 0.1, 5);
  sliver.fill = solid(0.2f, 0.4f, 0.6f);
  const auto s = render_shape(sliver, {ColorMode::Rgb, SampleType::F32, false}, {0, 0, 64, 64});
  std::vector<float> rgb(3);
  s.read_pixel(10, 12, rgb);
  EXPECT_NEAR(rgb[1], 0.4f, 1e-6);
  s.read_pixel(11, 12, rgb);
  EXPECT_EQ(rgb[1], 0.0f);
}

TEST(CompiledShape, TilesAreWrittenOnlyWhereCovered) {
  ShapeLayer far;
  far.path = shapes::rect(600, 300, 20, 20);
  far.fill = solid(1, 0, 0);
  const PixelFormat fmt{ColorMode::Rgb, SampleType::U8, true};
  const auto s = render_shape(far, fmt, {0, 0, 1024, 1024});
  // The square is small enough to fall into a single tile; with tiles of 256 pixels, 600 / 256 and
  // 300 / 256 round down to (2, 1).
  ASSERT_EQ(s.tiles().size(), 1u);
  EXPECT_EQ(s.tiles().begin()->first, (corvanthel_geom::TileCoord{2, 1}));
  EXPECT_EQ(s.content_bounds(), (Rect{600, 300, 620, 320}));
  // This canvas ends before the shape begins, so no tile may be created.
  EXPECT_TRUE(render_shape(far, fmt, {0, 0, 256, 256}).tiles().empty());
}

TEST(CompiledShape, GradientUsesControlBounds) {
  // Handles reach up to y = -10 and x = 50: the gradient box is the control box, not the frame.
  ShapeLayer s;
  s.path = shapes::rect(0, 0, 40, 10);
  // Only the handle moves. The curve itself stays short of it, so a box around the drawn outline
  // would be smaller than the one expected below.
  s.path.subpaths[0].knots[0].out_ctrl = {50, -10};
  Fill::Gradient g;
  g.stops = {{0, Color{ColorMode::Rgb, {0, 0, 0, 0}, 1}}, {1, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}}};
  g.style = GradientStyle::Linear;
  s.fill = Fill{g};
  const auto cs = CompiledShape::new_in(s, Rect{-100, -100, 100, 100}, 0.01);
  // The handle widens the 40 by 10 rectangle to x 0 to 50 and y -10 to 10.
  EXPECT_EQ(std::get<Paint::Gradient>(cs.fill->second.kind).frame, (Rect{0, -10, 50, 10}));
  // Over 0..50 the linear gradient is at 0.5 in pixel 25 and at 0.7 in pixel 35.
  EXPECT_NEAR(cs.render_rgba({25, 5, 26, 6})[0][0], 0.5f, 1e-5);
  // 35 / 50 = 0.7: the gradient is read at the pixel's left edge, as the centre would give 35.5 /
  // 50 = 0.71 and miss the tolerance.
  EXPECT_NEAR(cs.render_rgba({35, 5, 36, 6})[0][0], 0.7f, 1e-5);
}

}  // namespace
}  // namespace corvanthel_vector
