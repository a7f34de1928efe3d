#include "corvanthel_uikit/tessellator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/painter.hpp"

namespace corvanthel_uikit {
namespace {

constexpr Color32 kRed = Color32::from_rgb(255, 0, 0);
const Rect kScreen = Rect::from_min_size({}, {100, 100});

ClippedShape rect_shape(Rect r, Color32 fill, Rect clip = kScreen) {
  return {clip, Shape{shape::RectShape{r, {}, fill, {}, 0.0f}}};
}

const Mesh& only_mesh(const std::vector<ClippedPrimitive>& p) {
  EXPECT_EQ(p.size(), 1u);
  return std::get<Mesh>(p.at(0).primitive);
}

TEST(Tessellator, SharpRectangleIsTwoTrianglesOnItsCorners) {
  TessellationOptions opt;
  opt.anti_alias = false;
  auto prims = tessellate({rect_shape({{10, 20}, {30, 50}}, kRed)}, opt);
  const Mesh& m = only_mesh(prims);
  ASSERT_EQ(m.vertices.size(), 4u);
  EXPECT_EQ(m.indices.size(), 6u);
  EXPECT_EQ(m.vertices[0].pos, Vec2(10, 20));
  EXPECT_EQ(m.vertices[1].pos, Vec2(30, 20));
  EXPECT_EQ(m.vertices[2].pos, Vec2(30, 50));
  EXPECT_EQ(m.vertices[3].pos, Vec2(10, 50));
  for (const Vertex& v : m.vertices) {
    EXPECT_EQ(v.color, kRed);
    EXPECT_EQ(v.uv, Vec2(0, 0));  // the atlas's white texel
  }
}

TEST(Tessellator, FeatherIsOnePhysicalPixelAcrossTheEdge) {
  // At 1 and 2 pixels per point, the opaque corner sits half a pixel inside, the transparent one
  // half a pixel outside, along the corner's diagonal.
  for (float ppp : {1.0f, 2.0f}) {
    SCOPED_TRACE(ppp);
    TessellationOptions opt;
    opt.pixels_per_point = ppp;
    auto prims = tessellate({rect_shape({{10, 20}, {30, 50}}, kRed)}, opt);
    const Mesh& m = only_mesh(prims);
    ASSERT_EQ(m.vertices.size(), 8u);
    float h = 0.5f / ppp;
    EXPECT_EQ(m.vertices[0].pos, Vec2(10 + h, 20 + h));
    EXPECT_EQ(m.vertices[0].color, kRed);
    EXPECT_EQ(m.vertices[1].pos, Vec2(10 - h, 20 - h));
    EXPECT_EQ(m.vertices[1].color, Color32::transparent());
    EXPECT_EQ(m.vertices[4].pos, Vec2(30 - h, 50 - h));
    // Two fan triangles inside, two per edge in the band.
    EXPECT_EQ(m.indices.size(), 3u * (2 + 8));
  }
}

// Sharp filled rectangles whose soft edge is wider than a pixel, that have no area, or that have
// no anti-aliasing: the corners and the band as each asks.
TEST(Tessellator, SharpRectanglesOfEverySortKeepTheirCornersAndBand) {
  struct Case {
    const char* what;
    Rect rect;
    float blur;
    bool anti_alias;
    std::vector<Vec2> positions;  // none: no mesh
  };
  const Case cases[] = {
      {"a soft edge of 4 points",
       {{10, 20}, {30, 50}},
       4.0f,
       true,
       {{12, 22}, {8, 18}, {28, 22}, {32, 18}, {28, 48}, {32, 52}, {12, 48}, {8, 52}}},
      {"no anti-aliasing",
       {{10, 20}, {30, 50}},
       0.0f,
       false,
       {{10, 20}, {30, 20}, {30, 50}, {10, 50}}},
      {"at negative zero",
       {{-0.0f, -0.0f}, {4, 4}},
       0.0f,
       true,
       {{0.5f, 0.5f},
        {-0.5f, -0.5f},
        {3.5f, 0.5f},
        {4.5f, -0.5f},
        {3.5f, 3.5f},
        {4.5f, 4.5f},
        {0.5f, 3.5f},
        {-0.5f, 4.5f}}},
      {"no width", {{10, 20}, {10, 50}}, 0.0f, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TessellationOptions opt;
    opt.anti_alias = c.anti_alias;
    const auto prims = tessellate(
        {ClippedShape{kScreen, Shape{shape::RectShape{c.rect, {}, kRed, {}, c.blur}}}}, opt);
    if (c.positions.empty()) {
      EXPECT_TRUE(prims.empty());
      continue;
    }
    const Mesh& m = only_mesh(prims);
    std::vector<Vec2> got;
    for (const Vertex& v : m.vertices) got.push_back(v.pos);
    EXPECT_EQ(got, c.positions);
    // A fan of two triangles, and two more per edge when there is a band.
    EXPECT_EQ(m.indices.size(), c.anti_alias ? 30u : 6u);
  }
}

TEST(Tessellator, RenderedRectangleCoversExactlyItsPixels) {
  TessellationOptions opt;
  auto prims = tessellate({rect_shape({{10, 20}, {30, 50}}, kRed)}, opt);
  std::map<TextureId, std::shared_ptr<const ColorImage>> tex{
      {kFontTexture, std::make_shared<const ColorImage>(1, 1, Color32::white())}};
  ColorImage img(40, 60, Color32::black());
  render_primitives(img, prims, tex, 1.0f);
  for (std::size_t y = 0; y < 60; ++y) {
    for (std::size_t x = 0; x < 40; ++x) {
      bool inside = x >= 10 && x < 30 && y >= 20 && y < 50;
      ASSERT_EQ(img.at(x, y), inside ? kRed : Color32::black()) << x << "," << y;
    }
  }
}

// A soft edge (a shadow's blur) wider than twice a corner's radius must not fold over itself:
// folded triangles turn the other way and, drawn twice, show as dark spikes at the corner. Every
// triangle of the mesh turns the same way, whatever the radius against the edge's width.
TEST(Tessellator, SoftEdgesWiderThanTheirCornersDoNotFold) {
  struct Case {
    Rounding rounding;
    float blur;
  };
  const Case cases[] = {{Rounding::same(2.0f), 32.0f},  {Rounding::same(8.0f), 32.0f},
                        {Rounding::same(15.9f), 32.0f}, {Rounding::same(6.0f), 20.0f},
                        {{0.0f, 6.0f, 0.0f, 3.0f}, 20.0f}, {Rounding::same(20.0f), 32.0f},
                        {Rounding::same(1.0f), 4.0f},   {Rounding::same(0.5f), 3.0f}};
  for (const float ppp : {1.0f, 2.0f})
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << ppp << " " << c.rounding.ne << " " << c.rounding.sw
                                      << " " << c.blur);
    TessellationOptions opt;
    opt.pixels_per_point = ppp;
    const auto prims = tessellate(
        {ClippedShape{Rect::from_min_size({-200, -200}, {600, 600}),
                      Shape{shape::RectShape{{{40, 40}, {160, 120}}, c.rounding, kRed, {}, c.blur}}}},
        opt);
    const Mesh& m = only_mesh(prims);
    // Twice the area turned each way, in square points.
    double positive = 0.0, negative = 0.0;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
      const Vec2 a = m.vertices[m.indices[i]].pos, b = m.vertices[m.indices[i + 1]].pos,
                 d = m.vertices[m.indices[i + 2]].pos;
      const double area = double(b.x - a.x) * double(d.y - a.y) - double(b.y - a.y) * double(d.x - a.x);
      (area > 0.0 ? positive : negative) += std::abs(area);
    }
    EXPECT_GT(std::max(positive, negative), 1000.0);
    EXPECT_LT(std::min(positive, negative), 0.02) << positive << " against " << negative;
  }
}

TEST(Tessellator, RoundedCornersFollowTheArc) {
  std::vector<Vec2> pts;
  tessellate_path::rounded_rect_points(pts, {{0, 0}, {40, 20}}, Rounding::same(8), 0.1f);
  ASSERT_GT(pts.size(), 8u);
  // Every point lies on the rectangle's straight edges or on a corner circle of radius 8.
  const Vec2 centres[4] = {{8, 8}, {32, 8}, {32, 12}, {8, 12}};
  for (Vec2 p : pts) {
    bool on_corner = false;
    for (Vec2 c : centres) on_corner |= std::abs((p - c).length() - 8.0f) < 1e-4f;
    bool on_edge = (p.y == 0 || p.y == 20) && p.x >= 8 && p.x <= 32;
    EXPECT_TRUE(on_corner || on_edge) << p.x << "," << p.y;
  }
  // A radius larger than half the height is limited to it.
  tessellate_path::rounded_rect_points(pts, {{0, 0}, {40, 10}}, Rounding::same(50), 0.1f);
  for (Vec2 p : pts) EXPECT_TRUE(p.y >= -1e-4f && p.y <= 10.0001f);
}

TEST(Tessellator, ThinLinesFadeInsteadOfThinning) {
  TessellationOptions opt;
  ClippedShape line{kScreen, Shape{shape::LineSegment{{0, 5}, {10, 5}, {0.5f, Color32::white()}}}};
  auto prims = tessellate({line}, opt);
  const Mesh& m = only_mesh(prims);
  ASSERT_EQ(m.vertices.size(), 6u);
  EXPECT_EQ(m.vertices[1].color, Color32::white().gamma_multiply(0.5f));
  EXPECT_EQ(m.vertices[0].pos, Vec2(0, 4));
  EXPECT_EQ(m.vertices[2].pos, Vec2(0, 6));
}

// A line wider than the feather: at each end four vertices across, at ±(half width ± half a
// pixel) along the normal (the direction turned a quarter towards -y), the outer two
// transparent; three quads between the ends. Degenerate, empty and culled lines as rows too.
TEST(Tessellator, LineSegmentsAreTheirFourStripsAcrossBothEnds) {
  struct Case {
    const char* what;
    Vec2 a, b;
    float width;
    Rect clip;
    Vec2 normal;  // unit, worked out by hand; none for no mesh
    bool drawn;
  };
  const Rect elsewhere = Rect::from_min_size({200, 200}, {10, 10});
  const Case cases[] = {
      {"horizontal", {10, 20}, {30, 20}, 2.0f, kScreen, {0, -1}, true},
      {"vertical", {5, 5}, {5, 25}, 3.0f, kScreen, {1, 0}, true},
      {"backwards", {30, 20}, {10, 20}, 2.0f, kScreen, {0, 1}, true},
      {"diagonal 3-4-5", {0, 0}, {30, 40}, 2.0f, kScreen, {0.8f, -0.6f}, true},
      {"no length", {7, 7}, {7, 7}, 2.0f, kScreen, {0, 0}, true},
      {"no width", {10, 20}, {30, 20}, 0.0f, kScreen, {}, false},
      {"outside the clip", {10, 20}, {30, 20}, 2.0f, elsewhere, {}, false},
  };
  const Color32 c = Color32::from_rgb(10, 200, 30);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto prims =
        tessellate({ClippedShape{k.clip, Shape{shape::LineSegment{k.a, k.b, {k.width, c}}}}}, {});
    if (!k.drawn) {
      EXPECT_TRUE(prims.empty());
      continue;
    }
    const Mesh& m = only_mesh(prims);
    ASSERT_EQ(m.vertices.size(), 8u);
    const float out = k.width / 2 + 0.5f, in = k.width / 2 - 0.5f;
    const float offsets[4] = {out, in, -in, -out};
    const Color32 colours[4] = {Color32::transparent(), c, c, Color32::transparent()};
    for (int end = 0; end < 2; ++end) {
      const Vec2 p = end == 0 ? k.a : k.b;
      for (int i = 0; i < 4; ++i) {
        const Vertex& v = m.vertices[std::size_t(4 * end + i)];
        EXPECT_NEAR(v.pos.x, p.x + k.normal.x * offsets[i], 1e-5f) << "end " << end << ", " << i;
        EXPECT_NEAR(v.pos.y, p.y + k.normal.y * offsets[i], 1e-5f) << "end " << end << ", " << i;
        EXPECT_EQ(v.color, colours[i]) << "end " << end << ", " << i;
      }
    }
    // Three quads between the ends' neighbouring vertices.
    EXPECT_EQ(m.indices,
              (std::vector<std::uint32_t>{0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 6, 5, 2, 3, 6, 3, 7, 6}));
  }
}

// Sharp rectangles (filled, outlined, both; strokes thinner and wider than a pixel, with and
// without anti-aliasing, at two densities) and line segments draw the very vertices and
// triangles of the general path code given their corners or ends, after a circle so that their
// vertices do not start the mesh.
TEST(Tessellator, SharpRectanglesAndLinesAreTheirGeneralPaths) {
  struct Case {
    const char* what;
    Color32 fill;
    float stroke_width;
    bool anti_alias;
    float ppp;
  };
  const Color32 grey = Color32::from_rgba_unmultiplied(90, 90, 90, 200);
  const Case cases[] = {
      {"filled", kRed, 0.0f, true, 1.0f},
      {"filled, no anti-aliasing", kRed, 0.0f, false, 1.0f},
      {"outlined by half a pixel", Color32::transparent(), 0.5f, true, 1.0f},
      {"outlined by a pixel", Color32::transparent(), 1.0f, true, 1.0f},
      {"filled and outlined by 3", kRed, 3.0f, true, 1.0f},
      {"filled and outlined, 2 pixels a point", kRed, 1.0f, true, 2.0f},
      {"filled and outlined, no anti-aliasing", kRed, 2.0f, false, 1.0f},
  };
  const Rect r{{10.25f, 2.0f}, {31.5f, 17.0f}};
  const Shape circle{shape::CircleShape{{50, 50}, 7, kRed, {1, kRed}}};
  const auto same = [](const std::vector<ClippedPrimitive>& a,
                       const std::vector<ClippedPrimitive>& b) {
    const Mesh& ma = only_mesh(a);
    const Mesh& mb = only_mesh(b);
    ASSERT_EQ(ma.vertices.size(), mb.vertices.size());
    EXPECT_EQ(0, std::memcmp(ma.vertices.data(), mb.vertices.data(),
                             ma.vertices.size() * sizeof(Vertex)));
    EXPECT_EQ(ma.indices, mb.indices);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TessellationOptions opt;
    opt.anti_alias = c.anti_alias;
    opt.pixels_per_point = c.ppp;
    const Stroke stroke{c.stroke_width, grey};
    const std::vector<Vec2> corners = {r.left_top(), r.right_top(), r.right_bottom(),
                                       r.left_bottom()};
    same(tessellate({{kScreen, circle}, {kScreen, Shape{shape::RectShape{r, {}, c.fill, stroke}}}},
                    opt),
         tessellate({{kScreen, circle},
                     {kScreen, Shape{shape::PathShape{corners, true, c.fill, stroke}}}},
                    opt));
    if (stroke.is_empty()) continue;
    for (const auto& [a, b] : {std::pair<Vec2, Vec2>{{3, 4.5f}, {40, 4.5f}},
                               {{20, 30}, {20, 2}},
                               {{0, 0}, {30, 40}},
                               {{7, 7}, {7, 7}}}) {
      same(tessellate({{kScreen, circle}, {kScreen, Shape{shape::LineSegment{a, b, stroke}}}},
                      opt),
           tessellate({{kScreen, circle},
                       {kScreen, Shape{shape::PathShape{{a, b}, false, {}, stroke}}}},
                      opt));
    }
  }
}

TEST(Tessellator, BatchesByClipAndTextureAndCulls) {
  TessellationOptions opt;
  Rect other_clip{{0, 0}, {50, 50}};
  struct Cb : PaintCallback {
    void paint(const PaintCallbackInfo&, const CallbackResources&, void*) override {}
  };
  std::vector<ClippedShape> shapes = {
      rect_shape({{1, 1}, {5, 5}}, kRed),
      rect_shape({{6, 6}, {9, 9}}, kRed),
      rect_shape({{60, 60}, {70, 70}}, kRed, other_clip),  // outside its clip: dropped
      rect_shape({{1, 1}, {5, 5}}, kRed, other_clip),
      {other_clip, Shape{shape::CallbackShape{{{0, 0}, {10, 10}}, std::make_shared<Cb>()}}},
      rect_shape({{1, 1}, {5, 5}}, kRed, other_clip),
  };
  auto prims = tessellate(shapes, opt);
  ASSERT_EQ(prims.size(), 4u);
  EXPECT_EQ(prims[0].clip_rect, kScreen);
  EXPECT_EQ(std::get<Mesh>(prims[0].primitive).indices.size(), 2u * 30);
  EXPECT_EQ(prims[1].clip_rect, other_clip);
  EXPECT_TRUE(std::holds_alternative<CallbackPrimitive>(prims[2].primitive));
  EXPECT_TRUE(std::holds_alternative<Mesh>(prims[3].primitive));
}

TEST(Tessellator, FeatherBandLiesHalfAPixelEitherSideOfEveryEdge) {
  // The inner and outer vertex at each outline point sit at half a pixel from the lines of both
  // edges that meet there (mitred), measured on the outline's own points.
  struct Case {
    Rect rect;
    Rounding rounding;
    float ppp;
  };
  const Case cases[] = {
      {{{10, 20}, {78, 38}}, Rounding::same(2), 1.0f},
      {{{10.5f, 20.25f}, {50, 60}}, Rounding::same(8), 1.0f},
      {{{0, 0}, {40, 30}}, Rounding{1, 3, 6, 0}, 2.0f},
      {{{5, 5}, {200, 19}}, Rounding::same(6), 1.5f},
      {{{3, 4}, {9, 10}}, Rounding::same(0), 1.0f},
      // Pills: the ends' corners meet, with no straight side between them.
      {{{10, 10}, {50, 14}}, Rounding::same(2), 1.0f},
      {{{10, 10}, {18, 60}}, Rounding::same(4), 2.0f},
      {{{0, 0}, {30, 30}}, Rounding::same(15), 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rect.min.x << "," << c.rect.min.y << " ppp " << c.ppp);
    TessellationOptions opt;
    opt.pixels_per_point = c.ppp;
    std::vector<Vec2> pts;
    tessellate_path::rounded_rect_points(pts, c.rect, c.rounding, opt.arc_tolerance / c.ppp);
    // The outline's distinct points: where corners meet, their arcs share an end point (give or
    // take rounding).
    auto same = [](Vec2 a, Vec2 b) { return (a - b).length() < 1e-3f; };
    pts.erase(std::unique(pts.begin(), pts.end(), same), pts.end());
    while (pts.size() > 1 && same(pts.back(), pts.front())) pts.pop_back();
    auto prims = tessellate({{kScreen, Shape{shape::RectShape{c.rect, c.rounding, kRed, {}}}}}, opt);
    const Mesh& m = only_mesh(prims);
    ASSERT_EQ(m.vertices.size(), 2 * pts.size());
    const float h = 0.5f / c.ppp;
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t e : {(i + n - 1) % n, i}) {
        Vec2 a = pts[e], b = pts[(e + 1) % n];
        Vec2 d = b - a;
        if (d.length() < 1e-3f) continue;
        Vec2 out_dir = Vec2{d.y, -d.x} * (1.0f / d.length());  // outward for a clockwise outline
        auto dist = [&](Vec2 p) { return (p - a).x * out_dir.x + (p - a).y * out_dir.y; };
        EXPECT_NEAR(dist(m.vertices[2 * i].pos), -h, 2e-3f) << "point " << i;
        EXPECT_NEAR(dist(m.vertices[2 * i + 1].pos), h, 2e-3f) << "point " << i;
      }
    }
  }
}

TEST(Tessellator, TextIsTheQuadsOfItsRowsGlyphsWithInk) {
  // Wrapped rows, a second paragraph, spaces, right-to-left text; at a scale whose inverse is
  // exact and at one whose is not. The quads must be the rows' glyphs with ink, in row order,
  // at the origin put on a whole pixel.
  const std::string font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  auto data = FontData::from_file(font_file);
  if (!data) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  FontDefinitions defs;
  defs.font_data["DejaVu"] = *data;
  defs.families[FontFamily::proportional()] = {"DejaVu"};
  const FontId font{15.0f, FontFamily::proportional()};
  const struct {
    std::string text;
    float wrap;
  } jobs[] = {{"Wrapped words of a paragraph\nand its second line", 70.0f},
              {"\u05D0\u05D1\u05D2 abc \u05D3", 1e30f},
              {"  spaces  around  ", 1e30f}};
  for (float ppp : {1.0f, 1.5f, 2.0f}) {
    Fonts fonts(defs, ppp);
    for (const auto& job : jobs) {
      SCOPED_TRACE(job.text + " at " + std::to_string(ppp));
      auto g = fonts.layout({job.text, font, kRed, job.wrap});
      const Vec2 pos{3.3f, 7.7f};
      TessellationOptions opt;
      opt.pixels_per_point = ppp;
      opt.atlas_size = fonts.atlas_size();
      const auto prims =
          tessellate({{kScreen, Shape{shape::TextShape{pos, g, std::nullopt, {}}}}}, opt);
      const Mesh& m = only_mesh(prims);
      const Vec2 origin{std::round(pos.x * ppp) / ppp, std::round(pos.y * ppp) / ppp};
      const float sx = 1.0f / float(opt.atlas_size[0]), sy = 1.0f / float(opt.atlas_size[1]);
      std::vector<Vertex> want;
      for (const Row& row : g->rows) {
        for (const Glyph& gl : row.glyphs) {
          if (gl.size.x <= 0.0f) continue;
          const Vec2 p0 = origin + gl.pos, p1 = p0 + gl.size;
          const Rect uv{{gl.uv.min.x * sx, gl.uv.min.y * sy}, {gl.uv.max.x * sx, gl.uv.max.y * sy}};
          want.push_back({p0, uv.min, kRed});
          want.push_back({{p1.x, p0.y}, {uv.max.x, uv.min.y}, kRed});
          want.push_back({{p0.x, p1.y}, {uv.min.x, uv.max.y}, kRed});
          want.push_back({p1, uv.max, kRed});
        }
      }
      EXPECT_GT(g->rows.size(), job.wrap < 1e30f ? 2u : 0u);
      ASSERT_EQ(m.vertices.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.vertices[i].pos, want[i].pos);
        EXPECT_EQ(m.vertices[i].uv, want[i].uv);
        EXPECT_EQ(m.vertices[i].color, want[i].color);
      }
      ASSERT_EQ(m.indices.size(), want.size() / 4 * 6);
      for (std::uint32_t k = 0; k < m.indices.size() / 6; ++k) {
        const std::vector<std::uint32_t> quad(m.indices.begin() + 6 * k,
                                              m.indices.begin() + 6 * k + 6);
        const std::uint32_t b = 4 * k;
        EXPECT_EQ(quad, (std::vector<std::uint32_t>{b, b + 1, b + 2, b + 2, b + 1, b + 3}));
      }
    }
  }
}

TEST(Tessellator, OutputKeptBetweenFramesEqualsAFreshOne) {
  // Frames of different sizes, split by a paint callback, with a mesh shape, tessellated into one
  // output in turn: none may keep anything of the frame before.
  struct Cb : PaintCallback {
    void paint(const PaintCallbackInfo&, const CallbackResources&, void*) override {}
  };
  auto user_mesh = std::make_shared<Mesh>();
  user_mesh->add_rect_with_uv({{1, 1}, {3, 3}}, {{0, 0}, {1, 1}}, kRed);
  auto frame = [&](int rects, bool callback, bool mesh) {
    std::vector<ClippedShape> shapes;
    for (int i = 0; i < rects; ++i) {
      float x = float(i % 20) * 5, y = float(i / 20) * 5;
      shapes.push_back({kScreen, Shape{shape::RectShape{{{x, y}, {x + 4, y + 3}},
                                                        Rounding::same(float(i % 3)), kRed,
                                                        {float(i % 2), Color32::white()}}}});
      if (callback && i == rects / 2)
        shapes.push_back({kScreen, Shape{shape::CallbackShape{{{0, 0}, {5, 5}},
                                                              std::make_shared<Cb>()}}});
    }
    if (mesh) shapes.push_back({kScreen, Shape{shape::MeshShape{user_mesh}}});
    shapes.push_back({kScreen, Shape{shape::CircleShape{{50, 50}, 7, kRed, {1, kRed}}}});
    return shapes;
  };
  const std::vector<std::vector<ClippedShape>> frames = {
      frame(300, false, false), frame(20, true, true), frame(5, false, true),
      frame(400, true, false),  frame(0, false, false), frame(300, false, false)};
  TessellationOptions opt;
  std::vector<ClippedPrimitive> kept;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE(f);
    tessellate_into(frames[f], opt, kept);
    auto fresh = tessellate(frames[f], opt);
    ASSERT_EQ(kept.size(), fresh.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i].clip_rect, fresh[i].clip_rect);
      auto* a = std::get_if<Mesh>(&kept[i].primitive);
      auto* b = std::get_if<Mesh>(&fresh[i].primitive);
      ASSERT_EQ(a != nullptr, b != nullptr);
      if (!a) continue;
      EXPECT_EQ(a->vertices, b->vertices);
      EXPECT_EQ(a->indices, b->indices);
      EXPECT_EQ(a->texture_id, b->texture_id);
    }
  }
}

// What a thread that has drawn nothing before makes of `shapes`: none of its rectangles can come
// from an earlier call.
std::vector<ClippedPrimitive> drawn_first(const std::vector<ClippedShape>& shapes,
                                          const TessellationOptions& opt) {
  std::vector<ClippedPrimitive> out;
  std::thread([&] { out = tessellate(shapes, opt); }).join();
  return out;
}

TEST(Tessellator, RectanglesDrawnAgainAreTheSameAsDrawnFirst) {
  // Rounded, outlined, blurred, pill-shaped and thin-outlined rectangles, moved by `dx`.
  const auto rects = [](float dx) {
    std::vector<ClippedShape> shapes;
    const Color32 grey = Color32::from_rgb(90, 90, 90);
    for (int i = 0; i < 12; ++i) {
      const float x = float(i % 4) * 24 + dx, y = float(i / 4) * 30;
      const Rect r{{x, y}, {x + 20, y + (i == 5 ? 8.0f : 22.0f)}};
      shapes.push_back({kScreen, Shape{shape::RectShape{r,
                                                        Rounding::same(float(i % 5)),
                                                        i % 3 ? kRed : Color32::transparent(),
                                                        {0.5f * float(i % 4), grey},
                                                        i == 7 ? 3.0f : 0.0f}}});
    }
    shapes.push_back({kScreen, Shape{shape::RectShape{
                                   {{4, 80}, {60, 90}}, Rounding::same(5), kRed, {1, grey}}}});
    return shapes;
  };
  const std::vector<ClippedShape> first = rects(0.0f), moved = rects(0.25f);
  // The same rectangles behind a circle and in the other order, so that their vertices start
  // elsewhere in the mesh.
  std::vector<ClippedShape> reordered(first.rbegin(), first.rend());
  reordered.insert(reordered.begin(),
                   {kScreen, Shape{shape::CircleShape{{50, 50}, 7, kRed, {1, kRed}}}});
  // More rectangles than are kept.
  std::vector<ClippedShape> many;
  for (int i = 0; i < 6000; ++i) {
    const float x = float(i % 100), y = float(i / 100);
    many.push_back({kScreen, Shape{shape::RectShape{{{x, y}, {x + 0.75f, y + 0.5f}},
                                                    Rounding::same(0.25f),
                                                    kRed,
                                                    {1, Color32::white()}}}});
  }
  // Large rounded rectangles: more bytes of meshes than are kept.
  std::vector<ClippedShape> large;
  for (int i = 0; i < 1000; ++i) {
    const float x = float(i % 40) * 0.25f, y = float(i / 40) * 0.25f;
    large.push_back(
        {kScreen,
         Shape{shape::RectShape{
             {{x, y}, {x + 90, y + 90}}, Rounding::same(45), kRed, {2, Color32::white()}}}});
  }
  TessellationOptions plain, dense, sharp, coarse;
  dense.pixels_per_point = 2.0f;
  sharp.anti_alias = false;
  coarse.arc_tolerance = 1.0f;
  const std::vector<std::pair<const std::vector<ClippedShape>*, const TessellationOptions*>> calls =
      {{&first, &plain},
       {&first, &plain},
       {&reordered, &plain},
       {&moved, &plain},
       {&first, &dense},
       {&first, &sharp},
       {&first, &coarse},
       {&many, &plain},
       {&many, &plain},
       {&large, &dense},
       {&large, &dense},
       {&first, &plain},
       // Kept ones drawn again after the ones before them were dropped and they were packed
       // to the front of the arenas.
       {&moved, &plain},
       {&moved, &plain},
       {&moved, &plain},
       {&reordered, &plain},
       {&moved, &plain}};
  for (std::size_t c = 0; c < calls.size(); ++c) {
    SCOPED_TRACE(c);
    // A new output each call, so that a repeated frame draws its rectangles again instead of
    // keeping the primitives of the last call.
    const auto kept = tessellate(*calls[c].first, *calls[c].second);
    const auto fresh = drawn_first(*calls[c].first, *calls[c].second);
    ASSERT_EQ(kept.size(), fresh.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const Mesh& a = std::get<Mesh>(kept[i].primitive);
      const Mesh& b = std::get<Mesh>(fresh[i].primitive);
      ASSERT_EQ(a.vertices.size(), b.vertices.size());
      EXPECT_EQ(
          0, std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vertex)));
      EXPECT_EQ(a.indices, b.indices);
    }
  }
}

// The primitives of `a` and `b` are the same, bit for bit.
void expect_same_primitives(const std::vector<ClippedPrimitive>& a,
                            const std::vector<ClippedPrimitive>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(0, std::memcmp(&a[i].clip_rect, &b[i].clip_rect, sizeof(Rect)));
    const auto* ma = std::get_if<Mesh>(&a[i].primitive);
    const auto* mb = std::get_if<Mesh>(&b[i].primitive);
    ASSERT_EQ(ma != nullptr, mb != nullptr);
    if (!ma) {
      EXPECT_EQ(std::get<CallbackPrimitive>(a[i].primitive).callback,
                std::get<CallbackPrimitive>(b[i].primitive).callback);
      continue;
    }
    EXPECT_EQ(ma->texture_id, mb->texture_id);
    ASSERT_EQ(ma->vertices.size(), mb->vertices.size());
    EXPECT_EQ(0, std::memcmp(ma->vertices.data(), mb->vertices.data(),
                             ma->vertices.size() * sizeof(Vertex)));
    EXPECT_EQ(ma->indices, mb->indices);
  }
}

// An image found alike by its contents in another mesh object is found by that object's address
// from then on; an image of other contents, whatever it is compared with, is drawn anew.
TEST(Tessellator, AnImageInAnotherMeshIsTheSameUntilItsContentsChange) {
  const auto image = [](float u) {
    auto m = std::make_shared<Mesh>();
    m->texture_id = TextureId::managed(7);
    m->add_rect_with_uv({{2, 2}, {12, 12}}, {{u, 0}, {1, 1}}, Color32::white());
    return std::shared_ptr<const Mesh>(m);
  };
  const std::shared_ptr<const Mesh> first = image(0), copy = image(0), other = image(0.5f);
  TessellationOptions opt;
  std::vector<ClippedPrimitive> kept;
  for (const auto& [what, mesh] :
       {std::pair{"first", first}, std::pair{"a copy", copy}, std::pair{"the copy again", copy},
        std::pair{"another", other}, std::pair{"the first again", first},
        std::pair{"a copy", copy}}) {
    SCOPED_TRACE(what);
    const std::vector<ClippedShape> shapes = {
        {kScreen, Shape{shape::MeshShape{mesh}}},
        {kScreen, Shape{shape::CircleShape{{5, 5}, 3, kRed, {}}}}};
    tessellate_into(shapes, opt, kept);
    expect_same_primitives(kept, drawn_first(shapes, opt));
  }
}

// A checkerboard shape makes the triangles of its light rectangle and dark cells painted one by
// one: whole and cut cells, a cell larger than the board, a board the clip cuts or misses, at two
// pixel densities; kept between calls while it repeats, made again when one of its values moves.
TEST(Tessellator, ACheckerIsItsCellsPaintedOneByOne) {
  const Color32 light = Color32::from_rgb(0xfa, 0xfa, 0xfa), dark{0xd6, 0xd6, 0xd6, 200};
  struct Case {
    Rect board;
    float cell;
    Rect clip;
  };
  const Case cases[] = {
      {{{10, 10}, {50, 50}}, 5, kScreen},
      {{{10.25f, 7.5f}, {47.75f, 30.8f}}, 5, kScreen},
      {{{3, 4}, {9, 8}}, 16, kScreen},
      {{{0, 0}, {64, 64}}, 8, {{20, 12}, {41, 70}}},
      {{{0, 0}, {30, 30}}, 4, {{60, 60}, {90, 90}}},
      {{{5, 5}, {25, 25}}, NAN, kScreen},
  };
  for (const float ppp : {1.0f, 1.5f})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.board.min.x << " " << c.cell << " at " << ppp);
      std::vector<ClippedShape> cells = {rect_shape(c.board, light, c.clip)};
      const float cols = std::ceil(c.board.width() / c.cell),
                  rows = std::ceil(c.board.height() / c.cell);
      for (int r = 0; cols >= 1 && rows >= 1 && r < int(rows); ++r)
        for (int k = 0; k < int(cols); ++k)
          if ((r + k) % 2 == 1) {
            const float x = c.board.min.x + float(k) * c.cell,
                        y = c.board.min.y + float(r) * c.cell;
            cells.push_back(rect_shape(
                {{x, y},
                 {std::min(x + c.cell, c.board.max.x), std::min(y + c.cell, c.board.max.y)}},
                dark, c.clip));
          }
      const auto around = [&](Shape middle) {
        return std::vector<ClippedShape>{rect_shape({{1, 1}, {4, 4}}, kRed, c.clip),
                                         {c.clip, std::move(middle)},
                                         rect_shape({{2, 2}, {6, 9}}, kRed, c.clip)};
      };
      std::vector<ClippedShape> one_by_one = {rect_shape({{1, 1}, {4, 4}}, kRed, c.clip)};
      one_by_one.insert(one_by_one.end(), cells.begin(), cells.end());
      one_by_one.push_back(rect_shape({{2, 2}, {6, 9}}, kRed, c.clip));
      TessellationOptions opt;
      opt.pixels_per_point = ppp;
      const auto board = around(Shape{shape::CheckerShape{c.board, c.cell, light, dark}});
      expect_same_primitives(tessellate(board, opt), tessellate(one_by_one, opt));
      // Kept, then a darker board drawn into the same output.
      std::vector<ClippedPrimitive> kept;
      tessellate_into(board, opt, kept);
      tessellate_into(board, opt, kept);
      expect_same_primitives(kept, tessellate(one_by_one, opt));
      const auto darker = around(Shape{shape::CheckerShape{c.board, c.cell, light, kRed}});
      tessellate_into(darker, opt, kept);
      expect_same_primitives(kept, tessellate(darker, opt));
      EXPECT_EQ(board[1].shape.visual_bounds(), c.board);
    }
}

TEST(Tessellator, RunsThatRepeatKeepTheirPrimitivesAndTheOthersAreMadeAgain) {
  // A frame of three windows (runs under their own clip rectangles): a panel of rectangles and
  // text, a list of images and lines, a pop-up with a path and a circle.
  struct Cb : PaintCallback {
    void paint(const PaintCallbackInfo&, const CallbackResources&, void*) override {}
  };
  const auto callback = std::make_shared<Cb>();
  const auto galley = [](float x) {
    auto g = std::make_shared<Galley>();
    g->rect = {{0, 0}, {30, 10}};
    g->color = kRed;
    g->quads = {{x, 1, 5, 8, 2, 3}, {x + 6, 1, 4, 8, 9, 3}};
    return std::shared_ptr<const Galley>(g);
  };
  const auto image = [](float u) {
    auto m = std::make_shared<Mesh>();
    m->texture_id = TextureId::managed(7);
    m->add_rect_with_uv({{2, 2}, {12, 12}}, {{u, 0}, {1, 1}}, Color32::white());
    return std::shared_ptr<const Mesh>(m);
  };
  const Rect panel{{0, 0}, {50, 100}}, list{{50, 0}, {100, 60}}, popup{{20, 20}, {80, 80}};
  struct Frame {
    Color32 panel_fill = kRed;
    std::shared_ptr<const Galley> text;
    std::shared_ptr<const Mesh> picture;
    bool popup = true, popup_first = false, with_callback = false, hidden_run = false;
  };
  const auto shapes_of = [&](const Frame& f) {
    std::vector<ClippedShape> panel_run = {
        {panel, Shape{shape::RectShape{
                    {{2, 2}, {40, 20}}, Rounding::same(4), f.panel_fill, {1, Color32::white()}}}},
        {panel, Shape{shape::TextShape{{5, 30}, f.text, std::nullopt, {}}}},
        {panel, Shape{shape::RectShape{{{2, 50}, {40, 60}}, {}, kRed, {}}}}};
    std::vector<ClippedShape> list_run = {
        {list, Shape{shape::MeshShape{f.picture}}},
        {list, Shape{shape::LineSegment{{50, 30}, {100, 30}, {1, kRed}}}},
        {list, Shape{shape::RectShape{{{55, 40}, {90, 50}}, Rounding::same(2), kRed, {}}}}};
    if (f.with_callback)
      list_run.push_back({list, Shape{shape::CallbackShape{{{60, 5}, {70, 15}}, callback}}});
    std::vector<ClippedShape> popup_run = {
        {popup, Shape{shape::PathShape{{{25, 25}, {70, 30}, {40, 70}}, true, kRed, {1, kRed}}}},
        {popup, Shape{shape::CircleShape{{50, 50}, 9, Color32::white(), {}}}}};
    std::vector<ClippedShape> out;
    if (f.popup && f.popup_first) out.insert(out.end(), popup_run.begin(), popup_run.end());
    out.insert(out.end(), panel_run.begin(), panel_run.end());
    if (f.hidden_run)
      out.push_back({Rect::nothing(), Shape{shape::RectShape{{{0, 0}, {9, 9}}, {}, kRed, {}}}});
    out.insert(out.end(), list_run.begin(), list_run.end());
    if (f.popup && !f.popup_first) out.insert(out.end(), popup_run.begin(), popup_run.end());
    return out;
  };
  Frame plain{kRed, galley(0), image(0)};
  Frame recoloured = plain, retexted = plain, repictured = plain, closed = plain, reordered = plain,
        with_callback = plain, with_hidden = plain;
  recoloured.panel_fill = Color32::from_rgb(0, 0, 255);
  retexted.text = galley(3);
  repictured.picture = image(0.5f);
  closed.popup = false;
  reordered.popup_first = true;
  with_callback.with_callback = true;
  with_hidden.hidden_run = true;
  // The same image in another mesh object (images are made anew each frame): still the same.
  Frame copied = plain;
  copied.picture = std::make_shared<const Mesh>(*plain.picture);
  TessellationOptions normal, dense;
  dense.pixels_per_point = 2.0f;
  dense.atlas_size = {64, 64};
  enum class Then { Keep, Clear, DropLast, Swap };
  const struct {
    const char* what;
    const Frame* frame;
    const TessellationOptions* options;
    bool all_kept;  // every primitive is the one the last call left
    Then then = Then::Keep;
  } calls[] = {
      {"first", &plain, &normal, false},
      {"again", &plain, &normal, true},
      {"the image in another mesh", &copied, &normal, true},
      {"one run recoloured", &recoloured, &normal, false},
      {"back", &plain, &normal, false},
      {"text changed", &retexted, &normal, false},
      {"image changed", &repictured, &normal, false},
      {"pop-up closed", &closed, &normal, false},
      {"pop-up open again", &plain, &normal, false},
      {"pop-up drawn first", &reordered, &normal, false},
      {"with a callback", &with_callback, &normal, false},
      {"with a callback again", &with_callback, &normal, false},
      {"with a hidden run", &with_hidden, &normal, false},
      {"denser pixels", &plain, &dense, false},
      {"denser again", &plain, &dense, true, Then::Clear},
      {"after the caller cleared its output", &plain, &dense, false, Then::DropLast},
      {"after the caller dropped a primitive", &plain, &dense, false, Then::Swap},
      {"after the caller swapped two primitives", &plain, &dense, false},
      {"settled", &plain, &dense, true},
  };
  std::vector<ClippedPrimitive> kept, other;
  std::vector<const void*> before;
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    const std::vector<ClippedShape> shapes = shapes_of(*c.frame);
    tessellate_into(shapes, *c.options, kept);
    // Another output written in between keeps its own runs.
    tessellate_into(shapes_of(closed), normal, other);
    expect_same_primitives(kept, drawn_first(shapes, *c.options));
    std::vector<const void*> now;
    for (const ClippedPrimitive& p : kept) {
      if (const auto* m = std::get_if<Mesh>(&p.primitive)) now.push_back(m->vertices.data());
    }
    if (c.all_kept) {
      EXPECT_EQ(now, before);
    }
    before = now;
    if (c.then == Then::Clear) {
      kept.clear();
      before.clear();
    }
    if (c.then == Then::DropLast) kept.pop_back();
    if (c.then == Then::Swap) std::swap(kept[0], kept[1]);
  }
  expect_same_primitives(other, drawn_first(shapes_of(closed), normal));
}

// A kept region's shapes stand in a frame as one shape: they draw what the same shapes painted one
// by one draw, each under its own clip rectangle, and while a frame holds the very list of the
// last call, the primitives that call made of it are taken over as they are. Another list is
// drawn anew, even of equal shapes, and so is a list made where a list let go of was.
TEST(Tessellator, AKeptRegionsShapesDrawAsThemselvesAndAreKeptWhileTheListIsTheSame) {
  using List = std::shared_ptr<const std::vector<ClippedShape>>;
  const Rect region{{10, 10}, {60, 60}}, inner{{20, 20}, {40, 40}};
  const auto list_of = [&](Color32 fill) {
    return List(std::make_shared<const std::vector<ClippedShape>>(std::vector<ClippedShape>{
        {region, Shape{shape::RectShape{
                     {{12, 12}, {58, 30}}, Rounding::same(3), fill, {1, Color32::white()}}}},
        {inner, Shape{shape::CircleShape{{30, 30}, 15, fill, {}}}},  // cut by its own clip
        {region, Shape{shape::LineSegment{{10, 50}, {60, 50}, {2, fill}}}}}));
  };
  // The region between two bars under the screen's clip.
  const auto frame = [&](const List& list, Color32 bar) {
    return std::vector<ClippedShape>{rect_shape({{0, 0}, {100, 8}}, bar),
                                     {region, Shape{shape::KeptShapes{list}}},
                                     rect_shape({{0, 90}, {100, 100}}, kRed)};
  };
  // A region inside another kept region, after a rectangle of that one's own.
  const auto around = [&](const List& list) {
    return List(std::make_shared<const std::vector<ClippedShape>>(std::vector<ClippedShape>{
        rect_shape({{12, 32}, {30, 40}}, kRed, region), {region, Shape{shape::KeptShapes{list}}}}));
  };
  const auto render = [](const std::vector<ClippedPrimitive>& p) {
    ColorImage img(100, 100, Color32::black());
    render_primitives(img, p, {}, 1.0f);
    return img;
  };
  const Color32 blue = Color32::from_rgb(0, 0, 255), green = Color32::from_rgb(0, 200, 0);
  List first = list_of(blue);
  const List copy = list_of(blue), other = list_of(green);
  struct Call {
    const char* what;
    std::function<List()> list;
    Color32 bar;
    bool region_kept;  // the region's primitives are those of the last call
  };
  List made_again, outer;
  const Call calls[] = {
      {"first", [&] { return first; }, kRed, false},
      {"the same list", [&] { return first; }, kRed, true},
      {"the same list under another bar", [&] { return first; }, blue, true},
      {"a list of equal shapes", [&] { return copy; }, blue, false},
      {"another list", [&] { return other; }, blue, false},
      {"the first list back", [&] { return first; }, kRed, false},
      {"a list made where the first was",
       [&] {
         first.reset();
         made_again = list_of(green);
         return made_again;
       },
       kRed, false},
      {"inside another kept region", [&] { return outer = around(other); }, kRed, false},
      {"there again under another bar", [&] { return outer; }, blue, true},
  };
  TessellationOptions opt;
  std::vector<ClippedPrimitive> kept;
  std::vector<const void*> region_before;
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    const List list = c.list();
    const std::vector<ClippedShape> shapes = frame(list, c.bar);
    tessellate_into(shapes, opt, kept);
    expect_same_primitives(kept, drawn_first(shapes, opt));
    std::vector<ClippedShape> one_by_one;
    spell_out(shapes, one_by_one);
    EXPECT_EQ(one_by_one.size(), list == outer ? 6u : 5u);
    EXPECT_TRUE(render(kept) == render(tessellate(one_by_one, opt)));
    // The bar above, the region's rectangles, its circle, its line, the bar below.
    ASSERT_EQ(kept.size(), 5u);
    std::vector<const void*> region;
    for (std::size_t p = 1; p < 4; ++p)
      region.push_back(std::get<Mesh>(kept[p].primitive).vertices.data());
    if (c.region_kept) {
      EXPECT_EQ(region, region_before);
    }
    region_before = region;
  }
}

TEST(Painter, DashesWalkThePatternAcrossSegments) {
  NullBackend backend;
  std::vector<std::pair<Vec2, Vec2>> got;
  const FullOutput& out = backend.frame([&](Context& ctx) {
    Painter p = ctx.layer_painter(LayerId::background());
    // Dash 3, gap 2, starting 1 into the pattern: along the path 0-2, 4-7, 9-12 (split at the
    // corner), 14-17, 19-20.
    p.dashed_line({{0, 0}, {10, 0}, {10, 10}}, {1, kRed}, 3, 2, 1);
  });
  for (const ClippedShape& cs : out.shapes) {
    const auto& l = std::get<shape::LineSegment>(cs.shape.v);
    got.emplace_back(l.a, l.b);
  }
  const std::vector<std::pair<Vec2, Vec2>> want = {{{0, 0}, {2, 0}},   {{4, 0}, {7, 0}},
                                                   {{9, 0}, {10, 0}},  {{10, 0}, {10, 2}},
                                                   {{10, 4}, {10, 7}}, {{10, 9}, {10, 10}}};
  EXPECT_EQ(got, want);
}

TEST(Painter, ShadowIsOffsetSpreadAndBlurred) {
  NullBackend backend;
  const FullOutput& out = backend.frame([&](Context& ctx) {
    ctx.layer_painter(LayerId::background())
        .shadow({{10, 10}, {20, 20}}, Rounding::same(2), {{3, 4}, 6, 1, Color32::black()});
  });
  ASSERT_EQ(out.shapes.size(), 1u);
  const auto& r = std::get<shape::RectShape>(out.shapes[0].shape.v);
  EXPECT_EQ(r.rect, Rect({12, 13}, {24, 25}));
  EXPECT_EQ(r.rounding, Rounding::same(3));
  EXPECT_EQ(r.blur_width, 6);
}

}  // namespace
}  // namespace corvanthel_uikit
