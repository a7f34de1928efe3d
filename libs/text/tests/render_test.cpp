#include "corvanthel_text/render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "corvanthel_text/fonts.hpp"
#include "render_work.hpp"

namespace corvanthel_text::render {
namespace {

namespace T = corvanthel_doc::text;
using layout::GlyphKind;
using layout::PlacedGlyph;
using layout::TextLayout;

constexpr double kTan12 = 0.21255656167002213;

TextLayout styled(T::CharStyle s) {
  TextLayout t;
  t.styles = {s};
  return t;
}

void expect_affine(const Affine& got, const Affine& want) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

TEST(GlyphXform, Table) {
  T::CharStyle s;
  PlacedGlyph g{GlyphKind::Horizontal, {0, 0}, 0, 5, 10, 20, 7};
  expect_affine(glyph_xform(styled(s), g, 0), {1, 0, 0, -1, 10, 20});  // style out of range
  g.style = 0;
  s.horizontal_scale = 0;
  s.vertical_scale = -1;
  expect_affine(glyph_xform(styled(s), g, 0), {1, 0, 0, -1, 10, 20});
  s = T::CharStyle{};
  s.faux_italic = true;
  expect_affine(glyph_xform(styled(s), g, 0), {1, 0, kTan12, -1, 10, 20});
  EXPECT_NEAR(glyph_xform(styled(s), g, 10)[2], std::tan(22 * std::numbers::pi / 180), 1e-12);
  s = T::CharStyle{};
  s.baseline_shift_pt = 2;
  s.horizontal_scale = 1.5f;
  expect_affine(glyph_xform(styled(s), g, 0), {1.5, 0, 0, -1, 10, 18});
  g.kind = GlyphKind::Upright;
  expect_affine(glyph_xform(styled(s), g, 0), {1.5, 0, 0, -1, 12, 20});
  g.kind = GlyphKind::Sideways;
  const Affine sideways = glyph_xform(styled(s), g, 0);
  expect_affine(sideways, {0, 1.5, 1, 0, 12, 20});
  g.kind = GlyphKind::OnPath;
  g.dir = {0, 1};
  expect_affine(glyph_xform(styled(s), g, 0), sideways);
  g.dir = {1, 0};
  expect_affine(glyph_xform(styled(s), g, 0), {1.5, 0, 0, -1, 10, 18});
}

class Rendering : public ::testing::Test {
 protected:
  TextLayout lay(const std::string& text, float size = 40.0f, T::Color color = {}) {
    T::TextLayer l;
    l.text = text;
    T::CharStyle s;
    s.font_family = "Inter";
    s.size_pt = size;
    s.color = color;
    l.runs = {{text.size(), s}};
    return layouter_.layout(db_, l, 72.0f);
  }
  fonts::FontDb db_;
  layout::Layouter layouter_;
};

TEST_F(Rendering, HintedOutlinesAreCachedPerRender) {
  const TextLayout t = lay("a a");
  ASSERT_EQ(t.glyphs.size(), 3u);
  Hinted h;
  const auto* a = h.outline(2, t.glyphs[0].face, t.faces[t.glyphs[0].face], t.glyphs[0].glyph);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->empty());
  EXPECT_EQ(h.outline(2, t.glyphs[2].face, t.faces[t.glyphs[2].face], t.glyphs[2].glyph), a);
  const auto* space = h.outline(2, t.glyphs[1].face, t.faces[t.glyphs[1].face], t.glyphs[1].glyph);
  ASSERT_NE(space, nullptr);
  EXPECT_TRUE(space->empty());
  EXPECT_EQ(h.instance_count(), 1u);
  // A face whose instance cannot be made gives nothing for every glyph.
  layout::GlyphFace broken = t.faces[0];
  broken.size = 0.0f;
  EXPECT_EQ(h.outline(1, 9, broken, t.glyphs[0].glyph), nullptr);
  EXPECT_EQ(h.outline(1, 9, broken, t.glyphs[0].glyph), nullptr);
}

TEST_F(Rendering, VectorOutlines) {
  EXPECT_TRUE(outlines(TextLayout{}, {1, 0, 0, 1, 0, 0}, nullptr).empty());
  const TextLayout t = lay("H i");
  const auto paths = outlines(t, {1, 0, 0, 1, 100, 50}, nullptr);
  ASSERT_EQ(paths.size(), 2u);  // the space has no ink
  for (const auto& p : paths) {
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.front().kind, PathEl::Kind::MoveTo);
    EXPECT_GE(p.front().p[0].x, 100.0);
    EXPECT_LE(p.front().p[0].y, 50.0 + 1e-9);  // above the baseline, moved by the transform
  }
}

TEST_F(Rendering, EmptyLayoutRendersNothing) {
  const Rendered r = rasterize_warped(TextLayout{}, {1, 0, 0, 1, 0, 0},
                                      {corvanthel_color::ColorMode::Rgb}, 4, nullptr);
  EXPECT_EQ(r.bounds, (corvanthel_geom::Rect{0, 0, 0, 0}));
  EXPECT_TRUE(r.surface.tiles().empty());
}

// A layout of one decoration rectangle from x 0.5 to 3 and y 0 to 2: pixels (0, 0) and (0, 1)
// are half covered.
TextLayout half_pixel(T::Color color = {}) {
  TextLayout t;
  T::CharStyle s;
  s.color = color;
  t.styles = {s};
  t.decorations = {{0.5f, 0.0f, 3.0f, 2.0f, 0}};
  return t;
}

TEST(RenderMethods, CoverageRules) {
  const std::pair<std::uint8_t, float> cases[] = {{0, 1.0f},     {1, 0.5f}, {2, 0.5f},
                                                  {3, 0.66896f}, {4, 0.5f}, {7, 0.5f}};
  for (const auto& [method, alpha] : cases) {
    const Rendered r = rasterize_warped(half_pixel(), {1, 0, 0, 1, 0, 0},
                                        {corvanthel_color::ColorMode::Rgb}, method, nullptr);
    EXPECT_EQ(r.bounds, (corvanthel_geom::Rect{-1, -1, 4, 3}));
    float px[4];
    r.surface.read_pixel(0, 0, px);
    EXPECT_NEAR(px[3], alpha, 0.6f / 255.0f) << int(method);  // 8-bit samples
    r.surface.read_pixel(1, 1, px);
    EXPECT_NEAR(px[3], 1.0f, 1e-6);
    r.surface.read_pixel(3, 0, px);
    EXPECT_EQ(px[3], 0.0f);
  }
}

TEST(RenderMethods, ColoursCompositeInOrderAndConvert) {
  TextLayout t;
  T::CharStyle red, blue, clear;
  red.color = {corvanthel_color::ColorMode::Rgb, {1, 0, 0, 0}, 1};
  blue.color = {corvanthel_color::ColorMode::Rgb, {0, 0, 1, 0}, 1};
  clear.color = {corvanthel_color::ColorMode::Rgb, {0, 1, 0, 0}, 0};
  t.styles = {red, blue, clear};
  t.decorations = {{0, 0, 4, 2, 0}, {2, 0, 6, 2, 1}, {0, 0, 6, 2, 2}};
  const Rendered r =
      rasterize_warped(t, {1, 0, 0, 1, 0, 0}, {corvanthel_color::ColorMode::Rgb}, 4, nullptr);
  float px[4];
  r.surface.read_pixel(1, 0, px);
  EXPECT_EQ((std::array<float, 4>{px[0], px[1], px[2], px[3]}), (std::array<float, 4>{1, 0, 0, 1}));
  r.surface.read_pixel(3, 1, px);  // blue over red
  EXPECT_EQ((std::array<float, 4>{px[0], px[1], px[2], px[3]}), (std::array<float, 4>{0, 0, 1, 1}));
  // In a grayscale target the red run is converted through sRGB.
  const Rendered g =
      rasterize_warped(t, {1, 0, 0, 1, 0, 0}, {corvanthel_color::ColorMode::Grayscale}, 4, nullptr);
  float gp[2];
  g.surface.read_pixel(1, 0, gp);
  EXPECT_GT(gp[0], 0.1f);
  EXPECT_LT(gp[0], 0.5f);
  EXPECT_EQ(gp[1], 1.0f);
}

TEST_F(Rendering, InkRectangleAndHinting) {
  const TextLayout t = lay("Ag", 40.0f);
  const corvanthel_geom::Rect ink = ink_rect_warped(t, {1, 0, 0, 1, 10.25, 20.5}, nullptr);
  EXPECT_LT(ink.x0, 12);
  EXPECT_LT(ink.y0, 20 - 25);
  EXPECT_GT(ink.y1, 20 + 5);
  const Rendered smooth = rasterize_warped(t, {1, 0, 0, 1, 10.25, 20.5},
                                           {corvanthel_color::ColorMode::Rgb}, 4, nullptr);
  EXPECT_EQ(smooth.bounds, ink);
  // Sharp text under a pure translation is hinted with its baseline on a whole pixel; under a
  // scale it is drawn like smooth text.
  const Rendered sharp = rasterize_warped(t, {1, 0, 0, 1, 10.25, 20.5},
                                          {corvanthel_color::ColorMode::Rgb}, 1, nullptr);
  EXPECT_FALSE(sharp.surface == smooth.surface);
  const Affine scaled = {2, 0, 0, 2, 10.25, 20.5};
  EXPECT_TRUE(rasterize_warped(t, scaled, {corvanthel_color::ColorMode::Rgb}, 1, nullptr).surface ==
              rasterize_warped(t, scaled, {corvanthel_color::ColorMode::Rgb}, 4, nullptr).surface);
}

// The columns and rows of a float surface that hold any ink.
std::optional<corvanthel_geom::Rect> inked(const Rendered& r) {
  const corvanthel_geom::Rect b = r.bounds;
  const std::vector<float> px = r.surface.read_region(b);
  const auto w = static_cast<std::size_t>(b.x1 - b.x0);
  std::optional<corvanthel_geom::Rect> out;
  for (std::size_t i = 3; i < px.size(); i += 4) {
    if (!(px[i] > 0.0f)) continue;
    const auto x = static_cast<std::int32_t>(i / 4 % w) + b.x0;
    const auto y = static_cast<std::int32_t>(i / 4 / w) + b.y0;
    if (!out) out = corvanthel_geom::Rect{x, y, x + 1, y + 1};
    out->x0 = std::min(out->x0, x), out->y0 = std::min(out->y0, y);
    out->x1 = std::max(out->x1, x + 1), out->y1 = std::max(out->y1, y + 1);
  }
  return out;
}

// Sharp text at 31 px and more is placed on whole document pixels, halves rounded away from zero:
// at an exact half the text is the text at the pixel it rounds to, and the measured bounds keep
// their one-pixel margin around the ink that is drawn. The render buffer starts right of the
// glyph origin (the side bearing of the H is wider than the margin), so a half that is positive
// in the document is negative in the buffer's coordinates, and the other way round.
TEST_F(Rendering, SharpTextAtHalfPixelsIsDrawnWhereItIsMeasured) {
  const TextLayout t = lay("H", 40.0f);
  struct Case {
    double x, y;                  // the layer's position
    double snapped_x, snapped_y;  // where it is drawn
  };
  const Case cases[] = {
      {20.5, 50.0, 21.0, 50.0}, {0.5, 50.0, 1.0, 50.0},   {-20.5, 50.0, -21.0, 50.0},
      {-0.5, 50.0, -1.0, 50.0}, {20.0, 50.5, 20.0, 51.0}, {20.0, -30.5, 20.0, -31.0},
      {2.5, -0.5, 3.0, -1.0},   {-7.5, 80.5, -8.0, 81.0},
  };
  const corvanthel_raster::PixelFormat f32{corvanthel_color::ColorMode::Rgb,
                                           corvanthel_color::SampleType::F32};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.y);
    const Rendered half = rasterize_warped(t, {1, 0, 0, 1, c.x, c.y}, f32, 1, nullptr);
    const Rendered whole =
        rasterize_warped(t, {1, 0, 0, 1, c.snapped_x, c.snapped_y}, f32, 1, nullptr);
    EXPECT_EQ(half.bounds, whole.bounds);
    EXPECT_TRUE(half.surface == whole.surface);
    const std::optional<corvanthel_geom::Rect> ink = inked(half);
    ASSERT_TRUE(ink);
    const corvanthel_geom::Rect b = half.bounds;
    EXPECT_EQ(*ink, (corvanthel_geom::Rect{b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1}));
  }
}

TEST_F(Rendering, WarpBendsTheText) {
  T::TextLayer l;
  l.text = "Warped";
  T::CharStyle s;
  s.size_pt = 40;
  s.underline = true;
  l.runs = {{l.text.size(), s}};
  l.warp = T::TextWarp{"warpArc", 50, 0, 0, true};
  const TextLayout t = layouter_.layout(db_, l, 72.0f);
  const auto w = layout_warp(t, l);
  ASSERT_TRUE(w);
  const corvanthel_geom::Rect flat = ink_rect_warped(t, {1, 0, 0, 1, 0, 0}, nullptr);
  const corvanthel_geom::Rect bent = ink_rect_warped(t, {1, 0, 0, 1, 0, 0}, &*w);
  EXPECT_LT(bent.y0, flat.y0);  // an arc lifts the ends
  const Rendered r =
      rasterize_warped(t, {1, 0, 0, 1, 0, 0}, {corvanthel_color::ColorMode::Rgb}, 1, &*w);
  EXPECT_EQ(r.bounds, bent);
  l.warp->style = "warparc";
  EXPECT_FALSE(layout_warp(t, l));
  T::TextLayer unwarped = l;
  unwarped.warp.reset();
  EXPECT_FALSE(layout_warp(t, unwarped));
}

TEST_F(Rendering, IdenticalPixelsOnOneAndOnEightThreads) {
  const TextLayout t = lay("Concurrent glyphs, fi fl AV", 30.0f,
                           {corvanthel_color::ColorMode::Rgb, {0.2f, 0.4f, 0.9f, 0}, 0.8f});
  const Affine at = {1, 0, 0, 1, 3.3, 40.7};
  const Rendered one = rasterize_warped(t, at, {corvanthel_color::ColorMode::Rgb}, 1, nullptr);
  ASSERT_FALSE(one.surface.tiles().empty());
  std::vector<std::optional<Rendered>> many(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < many.size(); ++i)
    threads.emplace_back([&, i] {
      many[i] = rasterize_warped(t, at, {corvanthel_color::ColorMode::Rgb}, 1, nullptr);
    });
  for (std::thread& th : threads) th.join();
  for (const auto& r : many) {
    EXPECT_EQ(r->bounds, one.bounds);
    EXPECT_TRUE(r->surface == one.surface);
  }
}

// Two glyphs set `gap` pixels apart on one line: most of the ink rectangle between them holds
// no ink.
TextLayout far_apart(TextLayout t, float gap) {
  t.glyphs.resize(2);
  t.glyphs[1].x = t.glyphs[0].x + gap;
  return t;
}

// The glyph alone, where the pair puts it.
TextLayout alone(TextLayout t, std::size_t i) {
  t.glyphs = {t.glyphs[i]};
  return t;
}

// Over a rectangle of up to 2^22 pixels every tile the coverage reaches is rendered: the alpha of
// opaque text in float samples is, pixel for pixel, the coverage of the whole rectangle, even
// where only the rounding left in the coverage's running sum reaches.
TEST_F(Rendering, SparseRenderingKeepsTheCoverageOfEveryPixel) {
  const corvanthel_raster::PixelFormat f32{corvanthel_color::ColorMode::Rgb,
                                           corvanthel_color::SampleType::F32};
  for (const float gap : {0.0f, 1500.25f, 5000.5f}) {
    SCOPED_TRACE(gap);
    const TextLayout t = far_apart(lay("HW", 60.0f), gap);
    const Affine at = {1, 0, 0, 1, 3.3, 40.7};
    const Rendered r = rasterize_warped(t, at, f32, 4, nullptr);
    const Coverage c = coverage_warped(t, at, 4, nullptr);
    ASSERT_EQ(r.bounds, c.bounds);
    const std::vector<float> px = r.surface.read_region(r.bounds);
    ASSERT_EQ(px.size(), c.values.size() * 4);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < c.values.size(); ++i) differ += px[i * 4 + 3] != c.values[i];
    EXPECT_EQ(differ, 0u);
  }
}

// Glyphs set far apart render the tiles round each glyph only: a rectangle past 2^24 pixels, of
// two glyphs 150,000 pixels apart, and a narrow column under 2^24 pixels, of two small glyphs
// turned a quarter and 900,000 pixels apart, whose whole rendering the rounding left in the
// running sums reached down to its last tile. Fewer tiles than one line of tiles along the
// rectangle are made, the tiles kept hold the ink of both glyphs, and every one is within a tile
// of one of them.
TEST_F(Rendering, FarApartGlyphsRenderOnlyTheTilesRoundThem) {
  using corvanthel_geom::kTileSize;
  using corvanthel_geom::Rect;
  struct Case {
    const char* what;
    float size, gap;
    Affine at;
  };
  const Case cases[] = {
      {"past 2^24 pixels", 200.0f, 150000.0f, {1, 0, 0, 1, 10, 300}},
      {"a narrow column", 8.0f, 900000.0f, {0, 1, -1, 0, 20, 10}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const TextLayout t = far_apart(lay("SO", k.size), k.gap);
    const Rect glyph_rects[2] = {ink_rect_warped(alone(t, 0), k.at, nullptr),
                                 ink_rect_warped(alone(t, 1), k.at, nullptr)};
    for (const auto sample :
         {corvanthel_color::SampleType::U8, corvanthel_color::SampleType::F32}) {
      SCOPED_TRACE(int(sample));
      const std::size_t made = tiles_made();
      const Rendered r =
          rasterize_warped(t, k.at, {corvanthel_color::ColorMode::Rgb, sample}, 4, nullptr);
      EXPECT_EQ(r.bounds, ink_rect_warped(t, k.at, nullptr));
      const std::int64_t w = r.bounds.x1 - r.bounds.x0, h = r.bounds.y1 - r.bounds.y0;
      ASSERT_GT(w * h, std::int64_t{1} << 22);
      EXPECT_LT(std::int64_t(tiles_made() - made), std::max(w, h) / kTileSize);
      for (const auto& [coord, tile] : r.surface.tiles()) {
        const Rect near = Rect::of_tile(coord);
        EXPECT_TRUE(std::ranges::any_of(glyph_rects, [&](const Rect& g) {
          return near.x0 < g.x1 + kTileSize && g.x0 - kTileSize < near.x1 &&
                 near.y0 < g.y1 + kTileSize && g.y0 - kTileSize < near.y1;
        })) << coord.tx << ", " << coord.ty;
      }
      // In 8-bit samples, where the rounding in the running sum is no level, each glyph's ink
      // fills the rectangle it has alone but for its margin.
      if (sample == corvanthel_color::SampleType::U8)
        for (const Rect& g : glyph_rects) {
          const std::optional<Rect> ink = inked({g, r.surface});
          ASSERT_TRUE(ink);
          EXPECT_EQ(*ink, (Rect{g.x0 + 1, g.y0 + 1, g.x1 - 1, g.y1 - 1}));
        }
    }
  }
}

TEST(WarpSinkTest, PiecesFollowTheWarpBox) {
  struct Count final : raster::LineSink {
    int n = 0;
    void line(raster::Pt, raster::Pt) override { ++n; }
  };
  const auto w = warp::Warp::create(T::TextWarp{"warpArc", 50, 0, 0, true}, {0, 0, 64, 32});
  ASSERT_TRUE(w);
  Count c;
  WarpSink sink(c, w->prepared(), {1, 0, 0, 1, 0, 0});
  sink.line({0, 0}, {0.5, 0});  // shorter than the step of 1: one piece
  EXPECT_EQ(c.n, 1);
  sink.line({0, 0}, {10, 0});
  EXPECT_EQ(c.n, 11);
  sink.line({0, 0}, {1000, 0});  // capped
  EXPECT_EQ(c.n, 11 + 256);
}

}  // namespace
}  // namespace corvanthel_text::render
