#include "corvanthel_compose/effects.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "fx_fixtures.hpp"
#include "corvanthel_compose/stack.hpp"
#include "corvanthel_vector/compiled_shape.hpp"

namespace corvanthel_compose::effects {
namespace {

using namespace corvanthel_compose::testing;
using fx::StrokePosition;

const Rgba kWhite{1, 1, 1, 1};
const Rgba kRed{1, 0, 0, 1};
const Color kGreen = rgb(0, 1, 0);
const Color kBlue = rgb(0, 0, 1);

// White paper with the red square [20, 44)² carrying `effects`.
Document styled(std::vector<Effect> effects, float fill = 1.0f, float opacity = 1.0f) {
  Document doc = document(64, 64);
  doc.layers.push_back(raster("paper", Rect{0, 0, 64, 64}, kWhite));
  Layer l = raster("square", Rect{20, 20, 44, 44}, kRed);
  l.effects.items = std::move(effects);
  l.fill_opacity = fill;
  l.opacity = opacity;
  doc.layers.push_back(std::move(l));
  return doc;
}

Buffer draw(const Document& doc) { return render_tiled(doc, Rect{0, 0, 64, 64}, 256); }

void expect_rgb(const Rgba& p, float r, float g, float b, float tol = 1e-5f) {
  EXPECT_NEAR(p[0], r, tol);
  EXPECT_NEAR(p[1], g, tol);
  EXPECT_NEAR(p[2], b, tol);
}

TEST(EffectsTest, Margins) {
  fx::Effects e;
  e.items = {color_overlay(kBlue)};
  EXPECT_EQ(margin(e), 2u);
  e.items = {drop_shadow(shadow(kBlue, 0, 10, 0, 20))};
  EXPECT_EQ(margin(e), 32u);
  e.items.push_back(drop_shadow(shadow(kBlue, 0, 10, 0, std::numeric_limits<float>::infinity())));
  EXPECT_EQ(margin(e), 32u);
  e.items = {drop_shadow(shadow(kBlue, 0, 900, 0, 20))};
  EXPECT_EQ(margin(e), 514u);
}

// Sizes from a hostile file or request cost what the maps hold, not what the size says: every
// effect that softens or grows its maps by its size, at sizes past any a person can make, draws
// (finite values) instead of asking for memory by its size.
TEST(EffectsTest, SizesPastAnyAPersonCanMakeCostTheirMapsNotTheirSize) {
  const float huge = 1e10f;
  struct Case {
    const char* what;
    Effect effect;
  };
  fx::Bevel soft = bevel(fx::BevelStyle::InnerBevel, fx::BevelTechnique::Smooth, huge);
  soft.soften = huge;
  const Case cases[] = {
      {"drop shadow", drop_shadow(shadow(kBlue, 0, 4, 0, huge))},
      {"inner shadow", inner_shadow(shadow(kBlue, 0, 4, 0, huge))},
      {"outer glow", outer_glow(glow(kGreen, fx::GlowTechnique::Softer, 0, huge))},
      {"precise inner glow", inner_glow(glow(kGreen, fx::GlowTechnique::Precise, 0.2f, huge))},
      {"satin", Effect{Effect::Satin{satin(kBlue, 19, 6, huge, false)}}},
      {"bevel", bevel_effect(soft)},
      {"stroke", stroke(kGreen, huge, StrokePosition::Outside)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Buffer b = draw(styled({c.effect}));
    for (const Rgba& p : b.pixels)
      ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) &&
                  std::isfinite(p[3]));
  }
}

TEST(EffectsTest, StrokePositions) {
  struct Case {
    StrokePosition pos;
    int green_from, green_to;  // columns of row 32 painted green
  };
  // The square covers columns 20..43; a stroke of size 4.
  const Case cases[] = {{StrokePosition::Outside, 16, 19},
                        {StrokePosition::Inside, 20, 23},
                        {StrokePosition::Center, 18, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fx::name(c.pos));
    const Buffer b = draw(styled({stroke(kGreen, 4.0f, c.pos)}));
    for (int x = 10; x < 32; ++x) {
      const Rgba& p = at(b, x, 32);
      if (x >= c.green_from && x <= c.green_to)
        expect_rgb(p, 0, 1, 0);
      else if (x >= 20)
        expect_rgb(p, 1, 0, 0);
      else
        expect_rgb(p, 1, 1, 1);
    }
  }
}

TEST(EffectsTest, FillOpacityAndStrokes) {
  // Fill 0 with an outside stroke on a raster layer: the stroke colour under the whole body.
  const Buffer b = draw(styled({stroke(kGreen, 3.0f, StrokePosition::Outside)}, 0.0f));
  expect_rgb(at(b, 32, 32), 0, 1, 0);
  expect_rgb(at(b, 18, 32), 0, 1, 0);
  expect_rgb(at(b, 16, 32), 1, 1, 1);
  // Two outside strokes of the same width: the first, at full opacity, leaves nothing to the
  // second.
  const Buffer two = draw(styled({stroke(kGreen, 3.0f, StrokePosition::Outside),
                                  stroke(kBlue, 3.0f, StrokePosition::Outside)}));
  expect_rgb(at(two, 18, 32), 0, 1, 0);
}

TEST(EffectsTest, OverlaysAndBlendInterior) {
  // A colour overlay turns every covered pixel into its colour; the layer's alpha stays.
  Document doc = document(64, 64);
  Layer soft = raster("soft", Rect{20, 20, 44, 44}, {1, 0, 0, 0.5f});
  soft.effects.items = {color_overlay(kBlue)};
  doc.layers.push_back(soft);
  const Buffer o = draw(doc);
  EXPECT_EQ(at(o, 30, 30), (Rgba{0, 0, 1, 0.5f}));
  EXPECT_EQ(at(o, 10, 10), (Rgba{0, 0, 0, 0}));
  // Fill opacity 0.5: with blend interior the overlay is at half strength too, without it stays
  // whole while the content is at half.
  for (bool interior : {true, false}) {
    Document d = styled({color_overlay(kBlue)}, 0.5f);
    d.layers.mut(1).blend_interior = interior;
    const Rgba p = at(draw(d), 30, 30);
    if (interior)
      expect_rgb(p, 0.5f, 0.5f, 1.0f);
    else
      expect_rgb(p, 0, 0, 1);
  }
}

TEST(EffectsTest, DropShadowsAndKnockout) {
  // Two drop shadows under an invisible body: the first listed lies on top.
  const Buffer two = draw(styled(
      {drop_shadow(shadow(kGreen, 0, 0, 0, 0)), drop_shadow(shadow(kBlue, 0, 0, 0, 0))}, 0.0f));
  expect_rgb(at(two, 30, 30), 0, 1, 0);
  // Knock-out at fill opacity 1 changes nothing; at fill 0 the shadow is gone under the layer
  // and whole outside it.
  fx::Shadow s = shadow(kBlue, 0.0f, 6.0f, 0.0f, 0.0f);
  const Buffer plain = draw(styled({drop_shadow(s)}));
  s.knocks_out = true;
  EXPECT_EQ(draw(styled({drop_shadow(s)})), plain);
  const Buffer ko = draw(styled({drop_shadow(s)}, 0.0f));
  expect_rgb(at(ko, 30, 30), 1, 1, 1);
  expect_rgb(at(ko, 16, 30), 0, 0, 1);
  expect_rgb(at(plain, 16, 30), 0, 0, 1);
}

// A layer that reads an opaque default pixel everywhere but a small red block is shape
// everywhere but there: under it at fill 0 its drop shadow covers the paper far from the block,
// and its inner shadow falls nowhere but beside the block.
TEST(EffectsTest, ADefaultPixelIsShapeWhereverItIsRead) {
  const Rgba olive{0.21f, 0.26f, 0.02f, 1.0f};
  for (const Rect block : {Rect{4, 4, 10, 10}, Rect{-40, 4, -20, 10}}) {
    const auto doc = [&](Effect e, float fill) {
      Document d = document(64, 64);
      d.layers.push_back(raster("paper", Rect{0, 0, 64, 64}, kWhite));
      Surface s = Surface::with_default(kRgbaF32, olive);
      s.fill_rect(block, kRed);
      Layer l = raster("olive", std::move(s));
      l.effects.items = {std::move(e)};
      l.fill_opacity = fill;
      d.layers.push_back(std::move(l));
      return d;
    };
    const Buffer dropped = draw(doc(drop_shadow(shadow(kBlue, 0, 3, 0, 2)), 0.0f));
    const Buffer inner = draw(doc(inner_shadow(shadow(kBlue, 90, 3, 0, 2)), 1.0f));
    for (const auto& [x, y] : {std::pair{30, 30}, {63, 0}, {0, 63}, {12, 1}}) {
      expect_rgb(at(dropped, x, y), 0, 0, 1);
      expect_rgb(at(inner, x, y), olive[0], olive[1], olive[2]);
    }
  }
}

TEST(EffectsTest, StackingOrder) {
  // Inner shadow over the colour overlay; both inside the body.
  const Buffer b =
      draw(styled({color_overlay(kGreen), inner_shadow(shadow(kBlue, 0.0f, 4.0f, 0.0f, 0.0f))}));
  expect_rgb(at(b, 30, 30), 0, 1, 0);
  expect_rgb(at(b, 42, 30), 0, 0, 1);
  // An opaque body hides what lies under it (drop shadow, outer glow, outer bevel).
  fx::Glow g = glow(kBlue, fx::GlowTechnique::Precise, 0.0f, 6.0f);
  const Buffer under = draw(
      styled({drop_shadow(shadow(kGreen, 0, 0, 0, 8)), outer_glow(g),
              bevel_effect(bevel(fx::BevelStyle::OuterBevel, fx::BevelTechnique::Smooth, 5))}));
  expect_rgb(at(under, 21, 21), 1, 0, 0);
  expect_rgb(at(under, 30, 42), 1, 0, 0);
  // An emboss is drawn over the body, an inner bevel inside it: both change the body's edge.
  for (fx::BevelStyle st : {fx::BevelStyle::Emboss, fx::BevelStyle::InnerBevel}) {
    const Buffer e = draw(styled({bevel_effect(bevel(st, fx::BevelTechnique::Smooth, 5))}));
    EXPECT_GT(at(e, 30, 21)[1], 0.05f)
        << fx::name(st);                 // highlight (screen white) on the lit top edge
    expect_rgb(at(e, 32, 32), 1, 0, 0);  // flat middle untouched
  }
}

TEST(EffectsTest, OpacityAndEmptyStyles) {
  // Layer opacity 0 leaves the backdrop.
  const Buffer paper = draw(styled({}, 1.0f, 0.0f));
  EXPECT_EQ(draw(styled({drop_shadow(shadow(kBlue, 0, 5, 0, 3)),
                         stroke(kGreen, 2, StrokePosition::Outside)},
                        1.0f, 0.0f)),
            paper);
  // No enabled effect: the content drawn with the layer's blend mode, fill opacity and opacity,
  // except that content pixels of alpha at most 0.5/255 are not drawn.
  Layer l = raster("soft", Rect{0, 0, 16, 16}, {0.2f, 0.6f, 0.9f, 0.7f});
  l.blend = BlendMode::Multiply;
  l.fill_opacity = 0.6f;
  l.opacity = 0.8f;
  const pattern::PreparedPatterns patterns({}, 0);
  const Ctx ctx(std::nullopt, patterns, Rect{0, 0, 16, 16}, {120.0f, 30.0f}, SampleType::F32,
                ColorMode::Rgb);
  Buffer content = *render_content(l, Rect{0, 0, 16, 16}, ctx);
  content.pixels[5][3] = 0.001f;
  Buffer dst = Buffer::transparent(Rect{0, 0, 16, 16});
  for (std::size_t i = 0; i < dst.pixels.size(); ++i)
    dst.pixels[i] = {noise(int(i), 1, 2), noise(int(i), 2, 3), 0.5f, 0.9f};
  Buffer want = dst;
  blend_into_g(want, content.pixels, BlendMode::Multiply, 0.48f, 1.0f);
  want.pixels[5] = dst.pixels[5];
  FxMaps maps;
  composite_with_effects_prepared(l, content, dst, maps, Rect{0, 0, 16, 16}, Rect{0, 0, 16, 16},
                                  patterns, nullptr);
  for (std::size_t i = 0; i < dst.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(dst.pixels[i][c], want.pixels[i][c], 1e-5f) << i;
}

TEST(EffectsTest, PreparedGradients) {
  fx::Gradient g{};
  g.stops = {{0.8f, kBlue}, {0.2f, kGreen}, {0.2f, rgb(1, 0, 0)}};
  const PreparedGradient p(g);
  expect_rgb(p.sample(0.1f), 0, 1, 0);
  expect_rgb(p.sample(0.5f), 0.5f, 0,
             0.5f);  // the later of two stops at one position wins above it
  expect_rgb(p.sample(0.9f), 0, 0, 1);
  EXPECT_EQ(p.sample(0.5f)[3], 1.0f);
  const PreparedGradient empty(fx::Gradient{});
  EXPECT_EQ(empty.sample(0.3f), (Rgba{0.3f, 0.3f, 0.3f, 1.0f}));
  fx::Gradient one{};
  one.stops = {{0.5f, kGreen}};
  one.opacity_stops = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  EXPECT_EQ(PreparedGradient(one).sample(0.25f), (Rgba{0, 1, 0, 0.25f}));
}

TEST(EffectsTest, StrokeFrames) {
  Document doc = styled({});
  Layer& l = doc.layers.mut(1);
  fx::Gradient grad{};
  grad.stops = {{0.0f, kBlue}, {1.0f, kGreen}};
  grad.scale = 1.0f;
  grad.align = true;
  const fx::StrokeFx outside{common(), 4.0f, StrokePosition::Outside, fx::FxPaint{grad}};
  fx::StrokeFx inside = outside;
  inside.position = StrokePosition::Inside;
  const fx::StrokeFx solid{common(), 4.0f, StrokePosition::Outside, fx::FxPaint{kGreen}};
  l.effects.items = {Effect{Effect::Stroke{outside}}, Effect{Effect::Stroke{outside}},
                     Effect{Effect::Stroke{inside}}, Effect{Effect::Stroke{solid}}};
  // The covered box grown by ceil(width) − 1; strokes of one width share a frame.
  EXPECT_EQ(stroke_frame(doc, l, outside), (Rect{17, 17, 47, 47}));
  EXPECT_EQ(stroke_frame(doc, l, inside), (Rect{20, 20, 44, 44}));
  const pattern::PreparedPatterns patterns({}, 0);
  EXPECT_EQ(effect_maps(l, Ctx::for_doc(doc, patterns))->stroke_frames.size(), 2u);
  EXPECT_FALSE(stroke_frame(doc, l, solid));
  l.effects.enabled = false;
  EXPECT_FALSE(stroke_frame(doc, l, outside));
  EXPECT_FALSE(has_effects(l.effects));
}

// A shape layer drawing the rectangle [20, 44)² with a transparent fill and no cached pixels.
Layer shape_square() {
  corvanthel_doc::vector::ShapeLayer shape{};
  corvanthel_doc::vector::Subpath sp;
  sp.closed = true;
  for (auto [x, y] : {std::pair{20.0, 20.0}, {44.0, 20.0}, {44.0, 44.0}, {20.0, 44.0}})
    sp.knots.push_back(corvanthel_doc::vector::Knot::corner({x, y}));
  shape.path.subpaths.push_back(sp);
  Color clear = rgb(1, 0, 0);
  clear.alpha = 0.0f;
  shape.fill = corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{clear}};
  return Layer("shape", corvanthel_doc::LayerContent{std::move(shape)});
}

TEST(EffectsTest, ShapeLayersUseTheirPath) {
  Layer l = shape_square();
  EXPECT_TRUE(vector_shape_condition(l));
  Document doc = styled({});
  doc.layers.mut(1) = l;
  doc.layers.mut(1).effects.items = {color_overlay(kBlue)};
  // The path's coverage is the style's shape even though the fill is transparent.
  const Buffer b = draw(doc);
  expect_rgb(at(b, 30, 30), 0, 0, 1);
  expect_rgb(at(b, 10, 30), 1, 1, 1);
  // An outside stroke of a shape layer is a ring outside the path, also at fill opacity 0.
  doc.layers.mut(1).effects.items = {stroke(kGreen, 3.0f, StrokePosition::Outside)};
  doc.layers.mut(1).fill_opacity = 0.0f;
  const Buffer r = draw(doc);
  expect_rgb(at(r, 18, 30), 0, 1, 0);
  expect_rgb(at(r, 30, 30), 1, 1, 1);
  expect_rgb(at(r, 15, 30), 1, 1, 1);
}

// A stroked shape whose inverted path is filled draws the fill everywhere outside the path, with
// the stroke apart, whatever its cache covers: here the cache holds the left half alone, and the
// render tiles far from it draw the fill too.
TEST(EffectsTest, AnInvertedStrokedShapeFillsEveryRenderTile) {
  Layer l = shape_square();
  auto& shape = std::get<corvanthel_doc::vector::ShapeLayer>(l.content.kind);
  shape.path.inverted = true;
  shape.fill = corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{kGreen}};
  corvanthel_doc::vector::ShapeStroke st;
  st.width = 2.0f;
  st.paint = corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{kBlue}};
  shape.stroke = st;
  shape.cache = corvanthel_vector::render_shape(shape, kRgba8, Rect{0, 0, 24, 64});
  l.effects.items = {drop_shadow(shadow(rgb(0, 0, 0), 120, 3, 0, 2))};
  Document doc = styled({});
  doc.layers.mut(1) = l;
  const Buffer whole = draw(doc);
  expect_rgb(at(whole, 60, 60), 0, 1, 0);
  expect_rgb(at(whole, 2, 2), 0, 1, 0);
  EXPECT_EQ(render_tiled(doc, Rect{0, 0, 64, 64}, 16), whole);
}

// A document that uses every kind of effect.
Document every_effect() {
  Document doc = document(300, 200, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(raster("paper", Rect{0, 0, 300, 200}, kWhite));
  Layer a = raster("a", Rect{40, 30, 150, 120}, {0.9f, 0.3f, 0.1f, 1.0f});
  fx::Glow ig = glow(kGreen, fx::GlowTechnique::Softer, 0.2f, 7.0f);
  fx::Gradient grad{};
  grad.stops = {{0.0f, kBlue}, {1.0f, kGreen}};
  grad.style = corvanthel_doc::GradientStyle::Linear;
  grad.angle = 30.0f;
  grad.scale = 1.0f;
  a.effects.items = {
      drop_shadow(shadow(rgb(0, 0, 0), 120, 8, 0.1f, 12)),
      outer_glow(glow(rgb(1, 1, 0), fx::GlowTechnique::Softer, 0.1f, 15)),
      inner_shadow(shadow(kBlue, 45, 4, 0, 6)),
      inner_glow(ig),
      Effect{Effect::Satin{satin(rgb(0.2f, 0.1f, 0.5f), 19, 6, 8, false)}},
      Effect{Effect::GradientOverlay{common(0.4f), grad, false}},
      stroke(kGreen, 5, StrokePosition::Center),
      bevel_effect(bevel(fx::BevelStyle::InnerBevel, fx::BevelTechnique::ChiselHard, 9))};
  doc.layers.push_back(a);
  Layer b = raster("b", Rect{170, 60, 280, 180}, {0.1f, 0.5f, 0.8f, 0.8f});
  b.effects.items = {
      stroke(rgb(0.5f, 0, 0.5f), 4, StrokePosition::Outside),
      bevel_effect(bevel(fx::BevelStyle::Emboss, fx::BevelTechnique::Smooth, 10)),
      bevel_effect(bevel(fx::BevelStyle::StrokeEmboss, fx::BevelTechnique::Smooth, 4))};
  doc.layers.push_back(b);
  return doc;
}

TEST(EffectCacheTest, SameBytesWithAndWithoutCacheAndAnyThreadCount) {
  const Document doc = every_effect();
  const Rect r{0, 0, 300, 200};
  (void)purge_effect_cache();
  const auto first = render_tiled(doc, r, 64).to_rgba8();
  EXPECT_GT(effect_cache_bytes(), 0u);
  const auto before = effect_cache_counts();
  const auto cached = render_tiled(doc, r, 64).to_rgba8();
  EXPECT_GT(effect_cache_counts().hits, before.hits);
  EXPECT_EQ(effect_cache_counts().misses, before.misses);
  EXPECT_EQ(cached, first);
  std::vector<std::uint8_t> one;
  tbb::task_arena(1).execute([&] { one = render_tiled(doc, r, 64).to_rgba8(); });
  EXPECT_EQ(one, first);
  (void)purge_effect_cache();
  ::setenv("CORVANTHEL_FX_NOCACHE", "", 1);
  const auto uncached = render_tiled(doc, r, 256).to_rgba8();
  std::vector<std::uint8_t> uncached_one;
  tbb::task_arena(1).execute([&] { uncached_one = render_tiled(doc, r, 100).to_rgba8(); });
  EXPECT_EQ(effect_cache_bytes(), 0u);
  ::unsetenv("CORVANTHEL_FX_NOCACHE");
  EXPECT_EQ(uncached, first);
  EXPECT_EQ(uncached_one, first);
}

// A surface large enough for its tiles to come from a batch of the tile memory.
Surface large_surface() {
  Surface s(kRgba8);
  const Rect all{0, 0, 1024, 1024};
  s.write_region(all, std::vector<float>(std::size_t(all.area()) * 4, 0.5f));
  return s;
}

// Leaves a large layer's maps in the cache, the cache's copy its last owner, and ends the
// process, after the tiles of another large layer have gone back through this thread's list.
[[noreturn]] void exit_holding_a_large_layer() {
  (void)raster("first", large_surface());
  {
    Document doc = document(1024, 1024);
    Layer l = raster("big", large_surface());
    l.effects.items = {drop_shadow(shadow(kBlue, 0, 4, 0, 6))};
    const pattern::PreparedPatterns patterns({}, 0);
    (void)effect_maps(l, Ctx::for_doc(doc, patterns));
  }  // the cache's copy is the layer's last owner
  std::exit(0);
}

// The cache's layer copies still hold their tiles when the process ends: a large layer's tiles
// come from a batch of the tile memory, whose blocks go back through a list of the thread, and
// the thread's objects are gone before the static ones. The cache is never destroyed, so the
// tiles it holds at the end never go back (under the address sanitizer the write into the
// list's freed storage ends the process).
TEST(EffectCacheDeathTest, LayersHeldAtTheEndOfTheProcessAreNeverFreed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_holding_a_large_layer(), ::testing::ExitedWithCode(0), "");
}

TEST(EffectCacheTest, NeverHoldsMoreThanItsBudget) {
  (void)purge_effect_cache();
  set_effect_cache_mb(8);
  Document doc = document(600, 600);
  const pattern::PreparedPatterns patterns({}, 0);
  const Ctx ctx = Ctx::for_doc(doc, patterns);
  // Twenty layers of about 130 KiB of maps and one to four tiles of 1 MiB each.
  for (int k = 0; k < 20; ++k) {
    Layer l = raster("l", Rect{k * 10, k * 10, k * 10 + 100, k * 10 + 100}, kRed);
    l.effects.items = {drop_shadow(shadow(kBlue, 0, 4, 0, 6))};
    const auto maps = effect_maps(l, ctx);
    EXPECT_EQ(maps->byte_cost(), 4u * maps->shape.width * maps->shape.height * 2);
    EXPECT_LE(effect_cache_bytes(), effect_cache_budget()) << k;
  }
  // A layer whose maps and tiles exceed the budget stays until the next request.
  Layer big = raster("big", Rect{0, 0, 600, 600}, kRed);
  big.effects.items = {drop_shadow(shadow(kBlue, 0, 4, 0, 6))};
  const auto maps = effect_maps(big, ctx);
  std::set<const corvanthel_raster::Tile*> distinct;  // a uniform run shares one tile
  for (const auto& [coord, tile] : big.content.pixels()->tiles()) distinct.insert(tile.get());
  const std::size_t tiles = distinct.size() * corvanthel_raster::kTilePixels *
                            big.content.pixels()->format().bytes_per_pixel();
  EXPECT_EQ(effect_cache_bytes(), maps->byte_cost() + tiles);
  EXPECT_EQ(purge_effect_cache(), maps->byte_cost() + tiles);
  EXPECT_EQ(effect_cache_bytes(), 0u);
  set_effect_cache_mb(768);
  EXPECT_EQ(effect_cache_budget(), 805306368u);
}

// An entry keeps a copy of its layer, and so the layer's tiles: tiny styled layers, whose maps are
// a few kilobytes, each keep a whole tile, and the budget bounds those too.
TEST(EffectCacheTest, TheTilesOfTheLayersItKeepsCountTowardsItsBudget) {
  (void)purge_effect_cache();
  set_effect_cache_mb(4);
  Document doc = document(64, 64);
  const pattern::PreparedPatterns patterns({}, 0);
  const Ctx ctx = Ctx::for_doc(doc, patterns);
  std::vector<std::weak_ptr<corvanthel_raster::Tile>> tiles;
  std::size_t tile = 0;
  for (int k = 0; k < 24; ++k) {
    Layer l = raster("l", Rect{k, k, k + 4, k + 4}, kRed);
    l.effects.items = {drop_shadow(shadow(kBlue, 0, 4, 0, 6))};
    ASSERT_EQ(l.content.pixels()->tiles().size(), 1u);
    tiles.push_back(l.content.pixels()->tiles().begin()->second);
    tile = corvanthel_raster::kTilePixels * l.content.pixels()->format().bytes_per_pixel();
    (void)effect_maps(l, ctx);
  }
  const std::size_t alive = static_cast<std::size_t>(
      std::count_if(tiles.begin(), tiles.end(), [](const auto& t) { return !t.expired(); }));
  EXPECT_LE(alive, 4 * 1048576 / tile) << "tiles kept alive by the cache";
  EXPECT_LE(effect_cache_bytes(), effect_cache_budget());
  (void)purge_effect_cache();
  EXPECT_TRUE(std::all_of(tiles.begin(), tiles.end(), [](const auto& t) { return t.expired(); }));
  set_effect_cache_mb(768);
}

TEST(EffectCacheTest, KeysAndSharing) {
  (void)purge_effect_cache();
  Document doc = document(100, 100);
  Layer l = raster("l", Rect{10, 10, 50, 50}, kRed);
  l.effects.items = {drop_shadow(shadow(kBlue, 0, 4, 0, 6))};
  const pattern::PreparedPatterns patterns({}, 0);
  const Ctx a = Ctx::for_doc(doc, patterns);
  const Ctx b = Ctx::for_doc(doc, patterns);
  const auto m1 = effect_maps(l, a);
  EXPECT_EQ(effect_maps(l, a), m1);
  EXPECT_EQ(effect_maps(l, b), m1);  // through the process-wide cache
  doc.global_light.angle = 30.0f;
  const Ctx c = Ctx::for_doc(doc, patterns);
  EXPECT_NE(effect_maps(l, c), m1);
  EXPECT_EQ(m1->rect, (Rect{-2, -2, 62, 62}));  // bounds grown by the margin of 12
}

// One edit of the top child of a styled group: `setup` gives the child its settings before the
// first composite, `edit` changes them before the second.
struct ChildEdit {
  const char* what;
  void (*setup)(Layer& child);
  void (*edit)(Layer& child);
};

void no_setup(Layer&) {}

corvanthel_doc::vector::VectorMask square_mask(double x0, double y0, double x1, double y1) {
  corvanthel_doc::vector::Subpath sp;
  sp.closed = true;
  for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
    sp.knots.push_back(corvanthel_doc::vector::Knot::corner({x, y}));
  corvanthel_doc::vector::VectorMask vm;
  vm.path.subpaths.push_back(sp);
  return vm;
}

// Grey paper under an isolated group with a hard chisel emboss and a Hard Light outer glow,
// whose children are a speckled layer and, above it, `child` partly over it.
Document styled_group(const Layer& child) {
  Document doc = document(48, 40);
  doc.layers.push_back(raster("paper", Rect{0, 0, 48, 40}, {0.5f, 0.5f, 0.5f, 1.0f}));
  Surface speckled(kRgbaF32);
  for (std::int32_t y = 6; y < 22; ++y)
    for (std::int32_t x = 6; x < 24; ++x) {
      const float v = noise(x, y, 7);
      const float px[4] = {v, 0.3f, 1.0f - v, 0.5f + 0.5f * noise(x, y, 8)};
      speckled.write_pixel(x, y, px);
    }
  auto glow_fx = glow(rgb(1, 0.8f, 0.2f), fx::GlowTechnique::Softer, 0.0f, 5.0f);
  glow_fx.common.blend = BlendMode::HardLight;
  Layer g = group("group", {raster("below", std::move(speckled)), child});
  g.effects.items = {bevel_effect(bevel(fx::BevelStyle::Emboss, fx::BevelTechnique::ChiselHard, 2)),
                     outer_glow(glow_fx)};
  doc.layers.push_back(std::move(g));
  return doc;
}

// A child over (14, 12, 36, 32) whose colour runs from dark to light across it.
Layer graded_child() {
  Surface s(kRgbaF32);
  for (std::int32_t y = 12; y < 32; ++y)
    for (std::int32_t x = 14; x < 36; ++x) {
      const float v = float(x - 14) / 21.0f;
      const float px[4] = {v, v, v, 1.0f};
      s.write_pixel(x, y, px);
    }
  return raster("child", std::move(s));
}

// Editing any setting of a group's child between two composites gives the same pixels as a
// composite of the edited document on an empty cache: the group's maps follow its children.
TEST(EffectCacheTest, AGroupsMapsFollowEveryEditOfItsChildren) {
  const auto with_mask = [](Layer& c) {
    c.mask = mask_of(Rect{14, 12, 26, 32}, [](std::int32_t, std::int32_t) { return 1.0f; });
  };
  const ChildEdit cases[] = {
      {"blend mode",
       [](Layer& c) {
         c.blend = BlendMode::Dissolve;
         c.opacity = 0.358f;
       },
       [](Layer& c) { c.blend = BlendMode::Normal; }},
      {"opacity", no_setup, [](Layer& c) { c.opacity = 0.4f; }},
      {"fill opacity", no_setup, [](Layer& c) { c.fill_opacity = 0.3f; }},
      {"visibility", no_setup, [](Layer& c) { c.visible = false; }},
      {"clipping", no_setup, [](Layer& c) { c.clipped = true; }},
      {"layer mask added", no_setup,
       [](Layer& c) {
         c.mask = mask_of(Rect{14, 12, 26, 32}, [](std::int32_t, std::int32_t) { return 1.0f; });
       }},
      {"layer mask disabled", with_mask, [](Layer& c) { c.mask->enabled = false; }},
      {"layer mask painted", with_mask,
       [](Layer& c) {
         const float white[1] = {1.0f};
         c.mask->surface.fill_rect(Rect{26, 12, 36, 32}, white);
       }},
      {"vector mask added", no_setup,
       [](Layer& c) { c.vector_mask = square_mask(18, 14, 30, 28); }},
      {"vector mask disabled", [](Layer& c) { c.vector_mask = square_mask(18, 14, 30, 28); },
       [](Layer& c) { c.vector_mask->enabled = false; }},
      {"channel restriction", no_setup, [](Layer& c) { c.excluded_channels = 0b101; }},
      {"blend if", no_setup,
       [](Layer& c) {
         corvanthel_doc::BlendPair pair{};
         pair[0].black = {96, 160};  // this layer's dark pixels drop out
         c.blend_if.set(0, pair);
       }},
      {"knockout", [](Layer& c) { c.fill_opacity = 0.0f; },
       [](Layer& c) { c.knockout = corvanthel_doc::Knockout::Shallow; }},
      {"blend interior",
       [](Layer& c) {
         c.fill_opacity = 0.4f;
         c.effects.items = {color_overlay(rgb(0, 0, 1))};
       },
       [](Layer& c) { c.blend_interior = true; }},
      {"effects of the child", no_setup,
       [](Layer& c) { c.effects.items = {drop_shadow(shadow(kBlue, 45, 4, 0, 3))}; }},
      {"effects of the child disabled",
       [](Layer& c) { c.effects.items = {stroke(kGreen, 3, StrokePosition::Outside)}; },
       [](Layer& c) { c.effects.enabled = false; }},
      {"mask hides effects",
       [](Layer& c) {
         c.mask = mask_of(Rect{14, 12, 26, 32}, [](std::int32_t, std::int32_t) { return 1.0f; });
         c.effects.items = {stroke(kGreen, 3, StrokePosition::Outside)};
       },
       [](Layer& c) { c.mask_hides_effects = true; }},
      {"vector mask hides effects",
       [](Layer& c) {
         c.vector_mask = square_mask(18, 14, 30, 28);
         c.effects.items = {stroke(kGreen, 3, StrokePosition::Outside)};
       },
       [](Layer& c) { c.vector_mask_hides_effects = true; }},
      {"content painted", no_setup,
       [](Layer& c) {
         const float red[4] = {1, 0, 0, 1};
         c.content.as_raster()->fill_rect(Rect{30, 4, 44, 10}, red);
       }},
  };
  const Rect r{0, 0, 48, 40};
  for (const ChildEdit& e : cases) {
    SCOPED_TRACE(e.what);
    Layer child = graded_child();
    e.setup(child);
    Document doc = styled_group(child);
    (void)purge_effect_cache();
    const auto before = render_tiled(doc, r, 16).to_rgba8();
    e.edit(doc.layers.mut(1).children()->mut(1));
    const auto edited = render_tiled(doc, r, 16).to_rgba8();
    (void)purge_effect_cache();
    const auto fresh = render_tiled(doc, r, 16).to_rgba8();
    EXPECT_EQ(edited, fresh);
    EXPECT_NE(fresh, before) << "the edit changes nothing";
  }
}

// A shape layer without cached pixels draws its style from its path alone: reshaping the path
// between two composites reshapes the style with it.
TEST(EffectCacheTest, AShapesMapsFollowItsPath) {
  Document doc = styled({});
  doc.layers.mut(1) = shape_square();
  doc.layers.mut(1).effects.items = {color_overlay(kBlue),
                                     stroke(kGreen, 2.0f, StrokePosition::Outside)};
  (void)purge_effect_cache();
  const auto before = draw(doc).to_rgba8();
  auto& shape = std::get<corvanthel_doc::vector::ShapeLayer>(doc.layers.mut(1).content.kind);
  // A notch at the lower right corner; the path's bounds stay the same.
  shape.path.subpaths[0].knots[2] = corvanthel_doc::vector::Knot::corner({32.0, 32.0});
  const auto edited = draw(doc).to_rgba8();
  (void)purge_effect_cache();
  const auto fresh = draw(doc).to_rgba8();
  EXPECT_EQ(edited, fresh);
  EXPECT_NE(fresh, before);
}

}  // namespace
}  // namespace corvanthel_compose::effects
