// Layer effects on the GPU (llvmpipe): every effect kind composited from its effect maps against
// the CPU compositor's `render_tiled`, layers built per chunk cell, and the effect-map cache:
// nothing recomputed for an unchanged layer, only the changed tiles after an edit, maps kept when
// a layer moves or an effect changes colour, and the scratch targets a program run borrows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "compositor_fixture.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_gpu/fx_maps.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_vector/compiled_shape.hpp"
#include "fx_fixtures.hpp"

namespace {

using namespace gpu_test;
using namespace corvanthel_compose::testing;
using corvanthel_doc::BlendMode;
namespace gfx = corvanthel_gfx;

constexpr float kTight = 1.0f / 255.0f, kBlurred = 2.0f / 255.0f;
// Float documents: the effect maps are half floats, 11 significant bits.
constexpr float kHalfMaps = 1e-3f;

// A soft-edged disc of radius `r` at (cx, cy) joined with a rectangle, in noise colours; alpha
// falls off over one pixel at the edge, and nothing is stored outside the shape's bounds.
Surface blob(const Rect& box, float cx, float cy, float r, std::uint32_t salt) {
  Surface s(kRgba8);
  std::vector<float> values;
  for (std::int32_t y = box.y0; y < box.y1; ++y)
    for (std::int32_t x = box.x0; x < box.x1; ++x) {
      const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
      float a = std::clamp(r + 0.5f - d, 0.0f, 1.0f);
      if (x >= box.x0 + 4 && x < box.x0 + 18 && y >= box.y1 - 20 && y < box.y1 - 4) a = 1.0f;
      values.push_back(noise(x, y, salt));
      values.push_back(noise(x, y, salt + 1));
      values.push_back(noise(x, y, salt + 2));
      values.push_back(std::round(a * 255.0f) / 255.0f);
    }
  s.write_region(box, values);
  return s;
}

// A 150 × 110 document: an opaque backdrop over the left two thirds (effects also land on
// transparency) and the shape layer that carries the effects.
Document stage(std::function<void(Document&, Layer&)> style) {
  Document d("fx", 150, 110, ColorMode::Rgb, SampleType::U8);
  Surface back(kRgba8);
  std::vector<float> px;
  for (std::int32_t y = 0; y < 110; ++y)
    for (std::int32_t x = 0; x < 100; ++x)
      px.insert(px.end(), {noise(x, y, 40), noise(x, y, 41), noise(x, y, 42), 1.0f});
  back.write_region(Rect{0, 0, 100, 110}, px);
  d.layers.push_back(raster("Backdrop", std::move(back)));
  Layer l = raster("Shape", blob(Rect{35, 22, 112, 92}, 76.0f, 55.0f, 27.5f, 7));
  style(d, l);
  d.layers.push_back(std::move(l));
  return d;
}

fx::Contour cove() {
  fx::Contour c;
  c.kind = fx::Contour::Custom{"Cove", {{0.0f, 0.0f}, {0.3f, 0.8f}, {0.7f, 0.4f}, {1.0f, 1.0f}}};
  return c;
}

fx::Gradient ramp_gradient() {
  fx::Gradient g{};
  g.stops = {{0.0f, rgb(1, 0.2f, 0)}, {1.0f, rgb(0, 0.4f, 1)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.6f}};
  g.style = corvanthel_vector::GradientStyle::Linear;
  g.angle = 30.0f;
  g.scale = 1.0f;
  g.align = true;
  return g;
}

Effect with_blend(Effect e, BlendMode mode, float opacity) {
  std::visit(
      [&](auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (requires { k.common; }) {
          k.common.blend = mode;
          k.common.opacity = opacity;
        }
        (void)sizeof(T);
      },
      e.kind);
  return e;
}

void add(Layer& l, Effect e) { l.effects.items.push_back(std::move(e)); }

// A shape layer drawing a diamond around (75, 55), its cached rendering standing in for the
// pixels; with a stroke of `stroke_width` (none at 0) in the middle of the outline.
// A shape layer whose path is the closed outline through `corners`.
corvanthel_doc::vector::ShapeLayer outlined(
    std::initializer_list<std::pair<double, double>> corners) {
  namespace vec = corvanthel_doc::vector;
  vec::ShapeLayer shape{};
  vec::Subpath sp;
  sp.closed = true;
  for (auto [x, y] : corners) sp.knots.push_back(vec::Knot::corner({x, y}));
  shape.path.subpaths.push_back(sp);
  return shape;
}

Layer diamond(float stroke_width) {
  namespace vec = corvanthel_doc::vector;
  vec::ShapeLayer shape = outlined({{75.0, 20.5}, {112.0, 55.0}, {75.0, 92.5}, {38.0, 55.0}});
  shape.fill = corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{rgb(0.8f, 0.6f, 0.1f)}};
  if (stroke_width > 0.0f) {
    vec::ShapeStroke st;
    st.width = stroke_width;
    st.paint = corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{rgb(0.1f, 0.2f, 0.9f)}};
    shape.stroke = st;
  }
  shape.cache = blob(Rect{35, 18, 115, 95}, 75.0f, 55.0f, 30.0f, 13);
  return Layer("Diamond", corvanthel_doc::LayerContent{std::move(shape)});
}

struct Case {
  const char* what;
  float tolerance;
  std::function<void(Document&, Layer&)> style;
};

std::vector<Case> cases() {
  using SP = fx::StrokePosition;
  using BS = fx::BevelStyle;
  using BT = fx::BevelTechnique;
  auto bevel_of = [](BS style, BT technique, float size, auto&& change) {
    fx::Bevel b = bevel(style, technique, size);
    change(b);
    return bevel_effect(b);
  };
  return {
      {"drop shadow", kBlurred,
       [](Document&, Layer& l) {
         add(l, with_blend(drop_shadow(shadow(rgb(0.1f, 0.1f, 0.4f), 120, 7, 0.2f, 6)),
                           BlendMode::Multiply, 0.8f));
       }},
      {"drop shadow under a faded layer, knocked out", kBlurred,
       [](Document&, Layer& l) {
         auto s = shadow(rgb(0, 0, 0), 45, 5, 0, 3);
         s.knocks_out = true;
         add(l, drop_shadow(s));
         l.fill_opacity = 0.4f;
       }},
      {"drop shadow with a contour and global light", kBlurred,
       [](Document& d, Layer& l) {
         auto s = shadow(rgb(0.5f, 0, 0), 0, 9, 0.5f, 8);
         s.contour = cove();
         s.use_global_light = true;
         d.global_light = {200.0f, 40.0f};
         add(l, drop_shadow(s));
       }},
      {"drop shadow that neither moves nor blurs", kTight,
       [](Document&, Layer& l) { add(l, drop_shadow(shadow(rgb(0, 0.3f, 0), 0, 0, 0, 0))); }},
      {"two drop shadows", kBlurred,
       [](Document&, Layer& l) {
         add(l, drop_shadow(shadow(rgb(1, 0, 0), 90, 6, 0, 4)));
         add(l, drop_shadow(shadow(rgb(0, 0, 1), 0, 6, 0.3f, 2)));
       }},
      {"inner shadow with a choke", kBlurred,
       [](Document&, Layer& l) {
         add(l, inner_shadow(shadow(rgb(0.2f, 0, 0.3f), 45, 5, 0.3f, 4)));
       }},
      {"outer glow, softer, with a range contour", kBlurred,
       [](Document&, Layer& l) {
         auto g = glow(rgb(1, 0.9f, 0.2f), fx::GlowTechnique::Softer, 0.1f, 8);
         g.contour = cove();
         g.range = 0.7f;
         add(l, with_blend(outer_glow(g), BlendMode::Screen, 0.9f));
       }},
      {"outer glow, precise, with a gradient", kBlurred,
       [](Document&, Layer& l) {
         auto g = glow(rgb(1, 1, 1), fx::GlowTechnique::Precise, 0.2f, 6);
         g.paint = fx::FxPaint{ramp_gradient()};
         g.range = 0.6f;
         add(l, outer_glow(g));
       }},
      {"inner glow, softer, from the centre", kBlurred,
       [](Document&, Layer& l) {
         auto g = glow(rgb(0.1f, 1, 0.3f), fx::GlowTechnique::Softer, 0.25f, 7);
         g.source = fx::GlowSource::Center;
         add(l, inner_glow(g));
       }},
      {"inner glow, precise, from the edge", kBlurred,
       [](Document&, Layer& l) {
         add(l, inner_glow(glow(rgb(1, 0.5f, 0), fx::GlowTechnique::Precise, 0.0f, 5)));
       }},
      {"satin", kBlurred,
       [](Document&, Layer& l) {
         add(l, Effect{Effect::Satin{satin(rgb(0, 0, 0.5f), 30, 6, 5, false)}});
       }},
      {"inverted satin with a contour", kBlurred,
       [](Document&, Layer& l) {
         auto s = satin(rgb(0.6f, 0, 0), 110, 4, 7, true);
         s.contour = cove();
         add(l, with_blend(Effect{Effect::Satin{s}}, BlendMode::Multiply, 0.7f));
       }},
      {"outside stroke", kTight,
       [](Document&, Layer& l) { add(l, stroke(rgb(1, 0, 0), 3, SP::Outside)); }},
      {"inside stroke", kTight,
       [](Document&, Layer& l) { add(l, stroke(rgb(0, 0, 1), 2, SP::Inside, 0.8f)); }},
      {"centre stroke", kTight,
       [](Document&, Layer& l) { add(l, stroke(rgb(0, 1, 0), 4, SP::Center)); }},
      {"two outside strokes, the earlier on top", kTight,
       [](Document&, Layer& l) {
         add(l, stroke(rgb(1, 1, 0), 2, SP::Outside, 0.7f));
         add(l, stroke(rgb(0, 0, 0), 5, SP::Outside));
       }},
      {"gradient stroke", kTight,
       [](Document&, Layer& l) {
         auto s = stroke(rgb(0, 0, 0), 3, SP::Center);
         std::get<Effect::Stroke>(s.kind).paint = fx::FxPaint{ramp_gradient()};
         add(l, s);
       }},
      {"colour overlay", kTight,
       [](Document&, Layer& l) {
         add(l, color_overlay(rgb(0.9f, 0.1f, 0.5f), 0.6f, BlendMode::Overlay));
       }},
      {"gradient overlay", kTight,
       [](Document&, Layer& l) {
         add(l, Effect{Effect::GradientOverlay{common(0.8f), ramp_gradient(), false}});
       }},
      {"pattern overlay", kTight,
       [](Document& d, Layer& l) {
         d.patterns.emplace_back("Weave", blob(Rect{0, 0, 11, 7}, 5, 3, 3, 70), 11, 7);
         add(l, Effect{Effect::PatternOverlay{
                    common(0.9f), "Weave", d.patterns.back().id, 1.0f, 0.0f, true, {2.0f, 1.0f}}});
       }},
      {"inner bevel, smooth", kBlurred,
       [&](Document&, Layer& l) { add(l, bevel_of(BS::InnerBevel, BT::Smooth, 5, [](auto&) {})); }},
      {"outer bevel, chisel hard, down", kBlurred,
       [&](Document&, Layer& l) {
         add(l, bevel_of(BS::OuterBevel, BT::ChiselHard, 4, [](fx::Bevel& b) { b.up = false; }));
       }},
      {"emboss, chisel soft, softened", kBlurred,
       [&](Document&, Layer& l) {
         add(l, bevel_of(BS::Emboss, BT::ChiselSoft, 6, [](fx::Bevel& b) { b.soften = 2; }));
       }},
      {"pillow emboss with gloss and bevel contours", kBlurred,
       [&](Document&, Layer& l) {
         add(l, bevel_of(BS::PillowEmboss, BT::Smooth, 5, [](fx::Bevel& b) {
               b.gloss_contour = cove();
               b.contour = fx::BevelContour{cove(), 0.8f, false};
             }));
       }},
      {"inner bevel with a linked texture", kBlurred,
       [&](Document& d, Layer& l) {
         d.patterns.emplace_back("Grain", blob(Rect{0, 0, 9, 13}, 4, 6, 4, 90), 9, 13);
         const std::string id = d.patterns.back().id;
         add(l, bevel_of(BS::InnerBevel, BT::Smooth, 4, [&](fx::Bevel& b) {
               b.texture = fx::BevelTexture{"Grain", id, 1.0f, 0.5f, false, true, {1.0f, 2.0f}};
             }));
       }},
      {"every effect at once", kBlurred,
       [](Document& d, Layer& l) {
         add(l, drop_shadow(shadow(rgb(0, 0, 0), 120, 4, 0, 5)));
         add(l, outer_glow(glow(rgb(1, 1, 0), fx::GlowTechnique::Softer, 0, 5)));
         add(l, inner_shadow(shadow(rgb(0, 0, 0), 60, 3, 0, 3)));
         add(l, inner_glow(glow(rgb(1, 1, 1), fx::GlowTechnique::Precise, 0, 4)));
         add(l, Effect{Effect::Satin{satin(rgb(0, 0, 1), 20, 3, 4, false)}});
         add(l, color_overlay(rgb(1, 0, 0), 0.3f, BlendMode::Multiply));
         add(l, stroke(rgb(0, 0.5f, 0), 2, fx::StrokePosition::Outside));
         add(l, bevel_effect(bevel(fx::BevelStyle::InnerBevel, fx::BevelTechnique::Smooth, 3)));
         l.opacity = 0.85f;
         l.blend = BlendMode::HardLight;
         (void)d;
       }},
      {"effects of a clipped layer", kBlurred,
       [](Document& d, Layer& l) {
         Layer top = raster("Clipped", blob(Rect{60, 10, 140, 80}, 100, 45, 30, 9));
         top.clipped = true;
         add(top, inner_shadow(shadow(rgb(0, 0, 0), 90, 4, 0, 3)));
         add(top, stroke(rgb(1, 1, 1), 2, fx::StrokePosition::Inside));
         d.layers.push_back(top);
         (void)l;
       }},
      {"outside stroke and shadow of a filled shape, drawn from its outline", kBlurred,
       [](Document& d, Layer& l) {
         Layer shape = diamond(0.0f);
         add(shape, drop_shadow(shadow(rgb(0, 0, 0), 120, 4, 0, 3)));
         add(shape, stroke(rgb(1, 0, 0), 3, fx::StrokePosition::Outside));
         shape.fill_opacity = 0.6f;
         d.layers.push_back(shape);
         l.visible = false;
       }},
      {"effects of a stroked shape, fill and stroke apart", kBlurred,
       [](Document& d, Layer& l) {
         Layer shape = diamond(4.0f);
         add(shape, stroke(rgb(0, 0, 0), 2, fx::StrokePosition::Outside));
         add(shape, inner_glow(glow(rgb(1, 1, 1), fx::GlowTechnique::Softer, 0, 4)));
         shape.mask = corvanthel_doc::LayerMask::reveal_all();
         d.layers.push_back(shape);
         l.visible = false;
       }},
      {"shadow and stroke of a pass-through group", kBlurred,
       [](Document& d, Layer& l) {
         Layer inner = raster("Inner", blob(Rect{20, 40, 70, 100}, 45, 70, 22, 17));
         inner.blend = BlendMode::Multiply;
         Layer g = group("Group", {l, inner});
         g.blend = BlendMode::PassThrough;
         add(g, drop_shadow(shadow(rgb(0, 0, 0), 150, 5, 0, 4)));
         add(g, stroke(rgb(1, 1, 1), 2, fx::StrokePosition::Outside));
         l.visible = false;
         d.layers.push_back(g);
       }},
      {"outside stroke of a type layer", kTight,
       [](Document& d, Layer& l) {
         corvanthel_doc::text::TextLayer type;
         type.cache = blob(Rect{20, 15, 130, 60}, 70, 35, 18, 21);
         Layer t("Type", corvanthel_doc::LayerContent{std::move(type)});
         add(t, stroke(rgb(0, 0, 0.8f), 3, fx::StrokePosition::Outside));
         d.layers.push_back(t);
         (void)l;
       }},
  };
}

TEST_F(CompositorTest, EveryEffectMatchesTheCpu) {
  for (const auto& c : cases()) {
    const Document d = stage(c.style);
    EXPECT_EQ(differing(d, c.tolerance, c.what), 0u) << c.what;
    // Composited again unchanged, nothing is recomputed and the result is the same.
    const auto again = composite(d);
    ASSERT_TRUE(again.stats.has_value()) << c.what;
    EXPECT_EQ(again.stats->fx_shape_updates, 0u) << c.what;
    EXPECT_EQ(again.stats->fx_program_runs, 0u) << c.what;
    compositor.forget_doc(d.id.value);
  }
}

// The effects of every kind on one layer in the other modes and depths: the layers are written
// as their mode's working values, the effect colours stay what the style says.
TEST_F(CompositorTest, EffectsMatchTheCpuInEveryModeAndDepth) {
  const struct {
    ColorMode mode;
    SampleType depth;
    float tolerance;
  } kinds[] = {
      {ColorMode::Rgb, SampleType::U16, kBlurred},
      {ColorMode::Rgb, SampleType::F32, kHalfMaps},
      {ColorMode::Grayscale, SampleType::U8, kBlurred},
      {ColorMode::Lab, SampleType::U8, kBlurred},
      {ColorMode::Duotone, SampleType::U16, kBlurred},
  };
  const auto all = cases();
  const auto every = *std::ranges::find_if(
      all, [](const Case& c) { return std::string_view(c.what) == "every effect at once"; });
  for (const auto& k : kinds) {
    const Document rgb = stage(every.style);
    Document d("fx", rgb.size.width, rgb.size.height, k.mode, k.depth);
    d.global_light = rgb.global_light;
    d.patterns = rgb.patterns;
    const corvanthel_color::PixelFormat format{k.mode, k.depth, true};
    for (const Layer& source : rgb.layers) {
      const Surface& from = *source.content.as_raster();
      const Rect r = from.tile_bounds();
      std::vector<float> px;
      for (std::int32_t y = r.y0; y < r.y1; ++y)
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
          const auto c = from.rgba(x, y);
          // Grey, Lab or ink values taken from the colour's channels; alpha as it was. Float
          // layers reach the GPU as half floats: values they hold exactly.
          const auto exact = [&](float v) {
            return k.depth == SampleType::F32 ? std::round(v * 1024.0f) / 1024.0f : v;
          };
          for (std::size_t ch = 0; ch + 1 < format.samples_per_pixel(); ++ch)
            px.push_back(
                exact(k.mode == ColorMode::Lab && ch > 0 ? 0.5f + (c[ch] - 0.5f) * 0.4f : c[ch]));
          px.push_back(exact(c[3]));
        }
      Surface to(format);
      to.write_region(r, px);
      Layer l = source;
      l.content = corvanthel_doc::LayerContent::raster(std::move(to));
      d.layers.push_back(std::move(l));
    }
    const std::string what = std::string(corvanthel_color::name(k.mode)) + " " +
                             std::string(corvanthel_color::name(k.depth));
    EXPECT_EQ(differing(d, k.tolerance, what), 0u) << what;
  }
}

// A 600 × 300 layer whose effect region is wider than the 256-pixel texture limit: its maps are
// built per chunk cell, each over the cell grown by the layer's apron.
TEST_F(CompositorTest, LayersLargerThanATextureBuildTheirMapsPerCell) {
  compositor.set_texture_limit(256);
  Document d("fx", 600, 300, ColorMode::Rgb, SampleType::U8);
  Layer l = raster("Wide", blob(Rect{20, 20, 580, 280}, 300, 150, 125, 3));
  add(l, drop_shadow(shadow(rgb(0, 0, 0), 135, 9, 0.1f, 7)));
  add(l, stroke(rgb(1, 0, 0), 3, fx::StrokePosition::Center));
  add(l, bevel_effect(bevel(fx::BevelStyle::InnerBevel, fx::BevelTechnique::ChiselHard, 5)));
  d.layers.push_back(l);
  EXPECT_EQ(differing(d, kBlurred, "per cell"), 0u);
  std::size_t cells = 0;
  for (const auto& [key, entry] : compositor.fx_cache) cells += key.second ? 1 : 0;
  EXPECT_EQ(cells, 6u);
}

// The layer of `d` with one of its tiles repainted.
void repaint(Document& d, std::size_t index, const Rect& area, std::uint32_t salt) {
  Surface& s = *d.layers.mut(index).content.as_raster();
  std::vector<float> px;
  for (std::int32_t y = area.y0; y < area.y1; ++y)
    for (std::int32_t x = area.x0; x < area.x1; ++x)
      px.insert(px.end(), {noise(x, y, salt), 0.5f, 0.5f, noise(x, y, salt + 1)});
  s.write_region(area, px);
}

TEST_F(CompositorTest, AnEditRecomputesOnlyAroundTheChangedTile) {
  Document d("fx", 700, 520, ColorMode::Rgb, SampleType::U8);
  Layer l = raster("Big", blob(Rect{10, 10, 690, 510}, 350, 260, 240, 5));
  add(l, drop_shadow(shadow(rgb(0, 0, 0), 90, 6, 0.5f, 6)));
  add(l, stroke(rgb(1, 1, 0), 2, fx::StrokePosition::Outside));
  d.layers.push_back(l);
  const auto first = composite(d);
  ASSERT_TRUE(first.stats.has_value()) << first.stats.error();
  EXPECT_EQ(first.stats->fx_shape_updates, 1u);
  EXPECT_EQ(first.stats->fx_program_runs, 2u);

  repaint(d, 0, Rect{300, 290, 340, 330}, 11);  // inside tile (1, 1)
  const auto second = composite(d);
  ASSERT_TRUE(second.stats.has_value());
  EXPECT_EQ(second.stats->fx_shape_updates, 1u);
  EXPECT_EQ(second.stats->fx_program_runs, 2u);
  // The coverage over the tile, the fields and programs around it: far less than the whole
  // region, and still the CPU's result.
  const Rect region = compositor.fx_cache.begin()->second.region;
  EXPECT_EQ(region, (Rect{-4, -4, 704, 524}));
  EXPECT_LT(second.stats->fx_map_pixels * 2, first.stats->fx_map_pixels);
  EXPECT_EQ(differing(d, kBlurred, "after an edit"), 0u);
}

// A shadow moved down by 30 with a spread of 5: its spread is measured on the moved coverage, so
// paint added at the foot of tile (0, 0) changes that field 30 rows lower, below the tile and
// the reach around it, and the edit recomputes it there.
TEST_F(CompositorTest, AnEditRecomputesAMovedShadowsSpreadWhereTheCoverageMovedTo) {
  Document d("fx", 320, 320, ColorMode::Rgb, SampleType::U8);
  Layer l = raster("Spread", blob(Rect{10, 10, 300, 300}, 200, 120, 60, 9));
  add(l, drop_shadow(shadow(rgb(0, 0, 0), 90, 30, 0.5f, 10)));
  d.layers.push_back(l);
  ASSERT_TRUE(composite(d).stats.has_value());
  repaint(d, 0, Rect{100, 236, 130, 256}, 13);  // empty before, inside tile (0, 0)
  const auto edited = composite(d);
  ASSERT_TRUE(edited.stats.has_value());
  EXPECT_EQ(edited.stats->fx_shape_updates, 1u);
  EXPECT_EQ(differing(d, kBlurred, "after an edit"), 0u);
}

TEST_F(CompositorTest, MovesAndRecolouringsKeepTheMaps) {
  auto make = [](std::int32_t dx) {
    Document d("fx", 200, 120, ColorMode::Rgb, SampleType::U8);
    Layer l =
        raster("Moving", blob(Rect{30 + dx, 20, 110 + dx, 100}, 70.0f + float(dx), 60, 35, 4));
    add(l, drop_shadow(shadow(rgb(0, 0, 0), 120, 5, 0, 4)));
    d.layers.push_back(l);
    return d;
  };
  Document d = make(0);
  ASSERT_TRUE(composite(d).stats.has_value());
  const std::uint64_t id = d.id.value;
  const corvanthel_doc::LayerId layer = d.layers[0].id;
  // Moved by a whole offset: the same coverage relative to its region.
  Document moved = make(40);
  moved.id = d.id;
  moved.layers.mut(0).id = layer;
  const auto after_move = composite(moved);
  ASSERT_TRUE(after_move.stats.has_value());
  EXPECT_EQ(after_move.stats->fx_program_runs, 0u);
  EXPECT_EQ(after_move.stats->fx_shape_updates, 0u);
  EXPECT_EQ(differing(moved, kBlurred, "moved"), 0u);
  // A new colour is painted, not mapped.
  Document recoloured = moved;
  std::get<Effect::DropShadow>(recoloured.layers.mut(0).effects.items[0].kind).color = rgb(0, 0, 1);
  const auto after_colour = composite(recoloured);
  ASSERT_TRUE(after_colour.stats.has_value());
  EXPECT_EQ(after_colour.stats->fx_program_runs, 0u);
  EXPECT_EQ(after_colour.stats->fx_shape_updates, 0u);
  EXPECT_EQ(differing(recoloured, kBlurred, "recoloured"), 0u);
  // A bigger shadow reaches further: a region of another size, so a new entry.
  Document resized = recoloured;
  std::get<Effect::DropShadow>(resized.layers.mut(0).effects.items[0].kind).size = 9;
  const auto after_size = composite(resized);
  ASSERT_TRUE(after_size.stats.has_value());
  EXPECT_EQ(after_size.stats->fx_shape_updates, 1u);
  EXPECT_EQ(after_size.stats->fx_program_runs, 1u);
  EXPECT_EQ(differing(resized, kBlurred, "resized"), 0u);
  compositor.forget_doc(id);
  EXPECT_TRUE(compositor.fx_cache.empty());
}

TEST_F(CompositorTest, EmptyRegionsAndRunsComputeNothing) {
  Document d("fx", 80, 60, ColorMode::Rgb, SampleType::U8);
  Layer l = raster("L", blob(Rect{10, 10, 70, 50}, 40, 30, 18, 2));
  add(l, drop_shadow(shadow(rgb(0, 0, 0), 120, 0, 0, 0)));
  d.layers.push_back(l);
  const Layer& layer = d.layers[0];
  compositor.composite_count = 3;
  corvanthel_gpu::Stats stats;
  auto encoder = device.create_command_encoder("zv_test");
  const corvanthel_gpu::FxKey key{layer.id, std::nullopt};
  compositor.sync_fx(device, queue, encoder, d, {&layer, Rect{0, 0, 0, 0}, Rect{10, 10, 70, 50}},
                     key, Rect{0, 0, 0, 0}, stats);
  // Stamped, with the layer's tiles recorded, and nothing computed.
  ASSERT_TRUE(compositor.fx_cache.contains(key));
  const auto& entry = compositor.fx_cache.at(key);
  EXPECT_EQ(entry.composite_stamp, 3u);
  ASSERT_TRUE(entry.content_tiles.has_value());
  EXPECT_EQ(entry.content_tiles->size(), layer.content.as_raster()->tiles().size());
  EXPECT_TRUE(entry.states.empty());
  EXPECT_EQ(stats, corvanthel_gpu::Stats{});

  // A shadow that neither moves nor blurs is one output stage, drawn over the run rectangle
  // itself; a run over nothing still counts as a run.
  corvanthel_gpu::FxEntry maps;
  maps.region = Rect{0, 0, 80, 60};
  namespace tu = gfx::texture_usage;
  const auto usage = tu::TextureBinding | tu::CopyDst | tu::RenderAttachment;
  maps.shape_tex = corvanthel_gpu::Tex::create(device, "zv_fx_shape", 80, 60,
                                               gfx::TextureFormat::R32Float, usage);
  const auto program =
      corvanthel_gpu::fx::program_with(layer.effects.items[0], false, {}, 120, 30, {0, 0});
  ASSERT_EQ(program.stages.size(), 1u);
  corvanthel_gpu::FxEntry::ProgState state;
  state.maps.push_back(corvanthel_gpu::Tex::create(device, "zv_fx_map", 80, 60,
                                                   gfx::TextureFormat::R16Float, usage));
  compositor.run_program(device, queue, encoder, maps, program, state, Rect{5, 6, 12, 10}, stats);
  EXPECT_EQ(stats.fx_program_runs, 1u);
  EXPECT_EQ(stats.fx_map_pixels, 7u * 4u);
  compositor.run_program(device, queue, encoder, maps, program, state, Rect{0, 0, 0, 0}, stats);
  EXPECT_EQ(stats.fx_program_runs, 2u);
  EXPECT_EQ(stats.fx_map_pixels, 7u * 4u);
  EXPECT_TRUE(compositor.fx_scratch.empty());
  queue.submit({encoder.finish()});
}

// A satin of distance 10 and size 10 runs shift, blur, blur, shift, blur, blur and its final
// stage: three scratch targets, taken from the pool by best fit and created when none fits.
TEST_F(CompositorTest, ProgramRunsShareScratchTargetsFromThePool) {
  namespace tu = gfx::texture_usage;
  const auto usage = tu::TextureBinding | tu::CopyDst | tu::RenderAttachment;
  const auto scratch = [&](std::uint32_t w, std::uint32_t h) {
    return corvanthel_gpu::Tex::create(device, "zv_fx_temp", w, h, gfx::TextureFormat::R32Float,
                                       usage);
  };
  compositor.fx_scratch.push_back({scratch(4000, 4000), 0});
  compositor.fx_scratch.push_back({scratch(1200, 900), 0});
  compositor.composite_count = 7;

  corvanthel_gpu::FxEntry entry;
  entry.region = Rect{-40, 10, 960, 810};
  entry.shape_tex = corvanthel_gpu::Tex::create(device, "zv_fx_shape", 1000, 800,
                                                gfx::TextureFormat::R32Float, usage);
  const auto program = corvanthel_gpu::fx::program_with(
      Effect{Effect::Satin{satin(rgb(0, 0, 0), 0, 10, 10, false)}}, false, {}, 120, 30, {0, 0});
  ASSERT_EQ(program.stages.size(), 7u);
  corvanthel_gpu::FxEntry::ProgState state;
  state.maps.push_back(corvanthel_gpu::Tex::create(device, "zv_fx_map", 1000, 800,
                                                   gfx::TextureFormat::R16Float, usage));
  corvanthel_gpu::Stats stats;
  auto encoder = device.create_command_encoder("zv_test");
  // A 10 × 10 corner: the blurs reach 10 each way, the shifts 10.
  compositor.run_program(device, queue, encoder, entry, program, state, Rect{-40, 10, -30, 20},
                         stats);
  queue.submit({encoder.finish()});
  EXPECT_EQ(stats.fx_program_runs, 1u);
  ASSERT_EQ(compositor.fx_scratch.size(), 3u);
  for (const auto& [tex, stamp] : compositor.fx_scratch) EXPECT_EQ(stamp, 7u);
  EXPECT_EQ(compositor.fx_scratch[2].first.descriptor.size.width, 1000u);
  EXPECT_EQ(compositor.fx_scratch[2].first.descriptor.size.height, 800u);
  // The output depends on the coverage within 30 pixels (shift 10, blurs 10 and 10): the final
  // stage is drawn over the corner grown by 30, the vertical blurs over what it reads, the
  // horizontal blurs over that grown by 10 and the shifts over that grown by 10 again, all within
  // the region.
  EXPECT_EQ(stats.fx_map_pixels, std::uint64_t(40 * 40 + 2 * 40 * 40 + 2 * 50 * 50 + 2 * 60 * 60));
}

// A stroked shape whose path is inverted fills everything outside a box; its cache is drawn
// over the left part of the canvas only, so that its effects' maps cover that part alone.
Layer inverted_box(const Rect& canvas) {
  namespace vec = corvanthel_doc::vector;
  vec::ShapeLayer shape = outlined({{5.5, 6.0}, {17.0, 6.0}, {17.0, 18.5}, {5.5, 18.5}});
  shape.path.inverted = true;
  shape.fill = corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{rgb(0.11f, 0.87f, 0.27f)}};
  vec::ShapeStroke st;
  st.width = 2.0f;
  st.paint = corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{rgb(0.6f, 0.1f, 0.5f)}};
  shape.stroke = st;
  shape.cache =
      corvanthel_vector::render_shape(shape, kRgba8, Rect{canvas.x0, canvas.y0, 12, canvas.y1});
  return Layer("Inverted", corvanthel_doc::LayerContent{std::move(shape)});
}

TEST_F(CompositorTest, AnInvertedShapesEffectsReachWhereverItsFillLies) {
  const std::pair<const char*, Effect> styles[] = {
      {"colour overlay", color_overlay(rgb(0.2f, 0.3f, 0.9f), 0.5f)},
      {"drop shadow", drop_shadow(shadow(rgb(0, 0, 0), 120, 3, 0, 2))},
      {"inner glow", inner_glow(glow(rgb(1, 1, 0.6f), fx::GlowTechnique::Softer, 0, 3))},
  };
  // The wide canvas reaches past the CPU's first tile of 64 pixels.
  for (const auto& [w, h] : {std::pair{24u, 24u}, std::pair{160u, 30u}})
    for (const auto& [what, style] : styles) {
      Document d = document(w, h, ColorMode::Rgb, SampleType::U8);
      const Rect canvas = Rect::from_size(0, 0, w, h);
      Layer l = inverted_box(canvas);
      add(l, style);
      d.layers.push_back(std::move(l));
      const std::string name =
          std::string(what) + " on " + std::to_string(w) + " x " + std::to_string(h);
      EXPECT_EQ(differing(d, 1.0f / 255.0f, name), 0u);
      const auto tiled = corvanthel_compose::render_tiled(d, canvas, 64);
      const auto whole = corvanthel_compose::render_tiled(d, canvas, 256);
      EXPECT_EQ(apart(tiled.pixels, whole.pixels, w, name + ", CPU in tiles of 64"), 0u);
      // The fill far from the box is the fill's own colour.
      const Rgba& far = whole.pixels[std::size_t(h - 2) * w + (w - 2)];
      if (what == std::string("colour overlay"))
        EXPECT_NEAR(far[1], 0.5f * 0.87f + 0.5f * 0.3f, 0.01f) << name;
      else
        EXPECT_NEAR(far[1], 0.87f, 0.01f) << name;
      compositor.forget_doc(d.id.value);
    }
}

// Without effects, a layer clipped to the same shape splits it too: its fill lies past the
// cache's last tile.
TEST_F(CompositorTest, AnInvertedShapeWithClippedLayersFillsPastItsCachesTiles) {
  Document d = document(300, 12, ColorMode::Rgb, SampleType::U8);
  const Rect canvas = Rect::from_size(0, 0, 300, 12);
  d.layers.push_back(inverted_box(canvas));
  Layer clipped = raster("Clipped", Rect{0, 0, 300, 12}, {0.9f, 0.2f, 0.1f, 1.0f});
  clipped.clipped = true;
  clipped.blend = BlendMode::Multiply;
  d.layers.push_back(std::move(clipped));
  EXPECT_EQ(differing(d, 1.0f / 255.0f, "clipped"), 0u);
  const auto tiled = corvanthel_compose::render_tiled(d, canvas, 64);
  const auto whole = corvanthel_compose::render_tiled(d, canvas, 512);
  EXPECT_EQ(apart(tiled.pixels, whole.pixels, 300, "CPU in tiles of 64"), 0u);
  EXPECT_NEAR(whole.pixels[299][1], 0.87f * 0.2f, 0.01f);
}

}  // namespace
