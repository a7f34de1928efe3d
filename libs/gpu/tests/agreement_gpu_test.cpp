// Stacks the GPU accepts composite as the CPU does: small documents that once came out
// differently (effects of groups, state left over from the previous composite, empty groups with
// a style, CMYK and Lab stacks, chiselled bevels, the centre of an angle gradient, effects over an
// opaque default pixel, CMYK artboard backgrounds).
#include <gtest/gtest.h>

#include <functional>

#include "compositor_fixture.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_gpu/plan.hpp"
#include "fx_fixtures.hpp"

namespace {

using namespace gpu_test;
using namespace corvanthel_compose::testing;
using corvanthel_doc::BlendMode;
using corvanthel_vector::Fill;

constexpr float kWithin = 1.0f / 255.0f;

Effect styled(Effect e, BlendMode mode, float opacity) {
  std::visit(
      [&](auto& k) {
        if constexpr (requires { k.common; }) {
          k.common.blend = mode;
          k.common.opacity = opacity;
        }
      },
      e.kind);
  return e;
}

fx::Contour contour(std::vector<corvanthel_doc::adjust::CurvePoint> points) {
  fx::Contour c;
  c.kind = fx::Contour::Custom{"Custom", std::move(points)};
  return c;
}

Layer fill_layer(std::string name, Fill fill) {
  return Layer(std::move(name), LayerContent{std::move(fill)});
}

Fill solid_fill(const corvanthel_color::Color& c) { return Fill{Fill::Solid{c}}; }

Fill angle_gradient() {
  Fill::Gradient g;
  g.style = corvanthel_vector::GradientStyle::Angle;
  g.stops = {{0.0f, rgb(0.9f, 0.1f, 0.1f)}, {1.0f, rgb(0.1f, 0.2f, 0.9f)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 1.0f}};
  g.angle = 0.0f;
  return Fill{g};
}

fx::Gradient overlay_gradient(corvanthel_vector::GradientStyle style) {
  fx::Gradient g{};
  g.stops = {{0.0f, rgb(0.9f, 0.1f, 0.1f)}, {1.0f, rgb(0.1f, 0.2f, 0.9f)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 1.0f}};
  g.style = style;
  g.angle = 0.0f;
  g.scale = 1.0f;
  g.align = true;
  return g;
}

Effect gradient_overlay(corvanthel_vector::GradientStyle style) {
  return Effect{Effect::GradientOverlay{common(), overlay_gradient(style), false}};
}

// A 31 × 15 group with a large child and a small one; `small_on_top` orders them.
Document group_of_two(bool small_on_top, Effect style) {
  Document d = document(31, 15, ColorMode::Rgb, SampleType::U8);
  Layer big = raster("Big", Rect{2, 2, 29, 13}, {0.40f, 0.67f, 0.10f, 1.0f});
  Layer small = raster("Small", Rect{10, 0, 20, 6}, {0.9f, 0.2f, 0.5f, 1.0f});
  Layer g = small_on_top ? group("Group", {big, small}) : group("Group", {small, big});
  g.blend = BlendMode::Normal;
  g.effects.items.push_back(std::move(style));
  d.layers.push_back(std::move(g));
  return d;
}

TEST_F(CompositorTest, EffectsOfAGroupKeepEveryChildWhicheverIsOnTop) {
  const std::pair<const char*, Effect> styles[] = {
      {"colour overlay", color_overlay(rgb(0.1f, 0.3f, 0.9f), 0.5f)},
      {"drop shadow", drop_shadow(shadow(rgb(0, 0, 0), 120, 2, 0, 1))},
      {"outside stroke", stroke(rgb(1, 1, 0), 1, fx::StrokePosition::Outside)},
      {"inner shadow", inner_shadow(shadow(rgb(0, 0, 0), 45, 2, 0, 1))},
      {"satin", Effect{Effect::Satin{satin(rgb(0, 0, 0.5f), 30, 2, 2, false)}}},
  };
  for (const auto& [what, style] : styles)
    for (const bool small_on_top : {true, false}) {
      const Document d = group_of_two(small_on_top, style);
      EXPECT_EQ(differing(d, kWithin, what), 0u) << what << (small_on_top ? ", small on top" : "");
      compositor.forget_doc(d.id.value);
    }
}

// A grey float group, then an RGB 16-bit group with a gradient overlay of the same size.
Document grey_group() {
  Document d = document(31, 15, ColorMode::Grayscale, SampleType::F32);
  const corvanthel_color::PixelFormat grey{ColorMode::Grayscale, SampleType::F32, true};
  Surface s(grey);
  s.fill_rect(Rect{0, 0, 31, 15}, Rgba{0.7f, 0.7f, 0.7f, 1.0f});
  d.layers.push_back(group("Grey", {raster("Inside", std::move(s))}));
  return d;
}

Document overlaid_group() {
  Document d = document(31, 15, ColorMode::Rgb, SampleType::U16);
  Layer g = group("Overlaid", {raster("Patch", Rect{3, 3, 13, 9}, {0.2f, 0.5f, 0.3f, 0.8f})});
  g.effects.items.push_back(gradient_overlay(corvanthel_vector::GradientStyle::Linear));
  d.layers.push_back(std::move(g));
  return d;
}

TEST_F(CompositorTest, ACompositeDependsOnItsDocumentAlone) {
  const Document first = grey_group(), second = overlaid_group();
  const auto a = composite(first), b = composite(second), again = composite(first);
  ASSERT_TRUE(a.stats && b.stats && again.stats);
  EXPECT_EQ(differing(second, kWithin, "after another document"), 0u);
  // The first document again, after the second: the same bits.
  ASSERT_EQ(a.pixels.size(), again.pixels.size());
  EXPECT_EQ(std::memcmp(a.pixels.data(), again.pixels.data(), a.pixels.size() * sizeof(Rgba)), 0);
  // The second document on a compositor that never saw the first: the same bits.
  auto fresh = Compositor::try_new_with_format(device, compositor.acc_format);
  ASSERT_TRUE(fresh.has_value());
  const auto alone = composite(*fresh, second, Rect::from_size(0, 0, 31, 15));
  ASSERT_EQ(alone.pixels.size(), b.pixels.size());
  EXPECT_EQ(std::memcmp(alone.pixels.data(), b.pixels.data(), b.pixels.size() * sizeof(Rgba)), 0);
}

TEST_F(CompositorTest, AnEmptyGroupPaintsNoStyle) {
  Document d = document(24, 20, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(raster("Backdrop", Rect{0, 0, 24, 20}, {0.3f, 0.6f, 0.8f, 1.0f}));
  auto s = shadow(rgb(0.8f, 0.1f, 0.1f), 120, 3, 0, 2);
  s.contour = contour({{0.0f, 0.794f}, {0.5f, 0.05f}, {1.0f, 0.396f}});
  Layer g = group("Empty", {});
  g.effects.items.push_back(styled(drop_shadow(s), BlendMode::SoftLight, 0.73f));
  d.layers.push_back(g);
  EXPECT_EQ(differing(d, kWithin, "empty group"), 0u);
  // A group whose only child is hidden has no content either.
  Layer hidden = raster("Hidden", Rect{4, 4, 12, 12}, {1, 1, 1, 1});
  hidden.visible = false;
  d.layers.mut_back() = group("Hidden child", {hidden});
  d.layers.mut_back().effects.items.push_back(styled(drop_shadow(s), BlendMode::SoftLight, 0.73f));
  EXPECT_EQ(differing(d, kWithin, "group with a hidden child"), 0u);
  // A layer clipped to the backdrop with nothing to draw: no glow either.
  auto g2 = glow(rgb(0.5f, 0.9f, 0.4f), fx::GlowTechnique::Precise, 0.9f, 3.4f);
  g2.contour = contour({{0.0f, 0.57f}, {1.0f, 0.2f}});
  corvanthel_doc::vector::ShapeLayer nothing{};
  Layer clipped("Nothing", LayerContent{std::move(nothing)});
  clipped.clipped = true;
  clipped.effects.items.push_back(outer_glow(g2));
  d.layers.mut_back() = std::move(clipped);
  EXPECT_EQ(differing(d, kWithin, "clipped layer without content"), 0u);
}

TEST(CmykPlan, DeclinesWhatItWouldDrawWithoutTheInks) {
  const auto reason = [](Layer l) {
    Document d = document(16, 16, ColorMode::Cmyk, SampleType::U8);
    d.layers.push_back(std::move(l));
    const auto p = corvanthel_gpu::plan::plan(d);
    return p ? std::string() : p.error().reason;
  };
  Layer restricted = raster("Restricted", Rect{0, 0, 8, 8}, {1, 0, 0, 1});
  restricted.excluded_channels = 0b10;
  EXPECT_EQ(reason(restricted),
            "channel restrictions on CMYK inks (composited in CMYK on the CPU)");
  // A gradient drawn from its record is declined first, whatever the layer restricts.
  Layer ramp = fill_layer("Ramp", Fill{Fill::Gradient{}});
  ramp.excluded_channels = 0b10;
  EXPECT_EQ(reason(ramp), "native CMYK gradient fill (composited on the CPU)");
  EXPECT_EQ(
      reason(fill_layer("Pattern", Fill{Fill::Pattern{"Weave", 1.0f, "id", 0.0f, false, {}}})),
      "native CMYK pattern fill (composited on the CPU)");
  // A plain pixel layer, and a fill whose cache still matches, draw from their pixels; a solid
  // fill's one colour goes through the inks in the plan.
  EXPECT_EQ(reason(raster("Plain", Rect{0, 0, 8, 8}, {1, 0, 0, 1})), "");
  EXPECT_EQ(reason(fill_layer("Solid", solid_fill(rgb(0.2f, 0.7f, 0.3f)))), "");
  Layer cached = fill_layer("Cached", solid_fill(rgb(0.2f, 0.7f, 0.3f)));
  cached.fill_cache = corvanthel_doc::FillCache{
      solid_fill(rgb(0.2f, 0.7f, 0.3f)),
      Surface(corvanthel_color::PixelFormat{ColorMode::Cmyk, SampleType::U8, true})};
  EXPECT_EQ(reason(cached), "");
  // Hidden layers restrict nothing.
  restricted.visible = false;
  EXPECT_EQ(reason(restricted), "");
}

TEST_F(CompositorTest, ACmykSolidFillShowsItsInks) {
  // Colours the inks cannot hold come back from them changed: the saturated green and blue, a
  // CMYK colour as it is, a Lab one; at every depth, under opacity and a mask.
  const std::vector<corvanthel_color::Color> colours = {
      rgb(0.0f, 1.0f, 0.1f), rgb(0.1f, 0.2f, 0.95f),
      corvanthel_color::Color{ColorMode::Cmyk, {0.1f, 0.8f, 0.3f, 0.2f}, 1.0f},
      corvanthel_color::Color{ColorMode::Lab, {0.6f, 0.2f, 0.9f, 0.0f}, 0.7f}};
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32})
    for (const auto& colour : colours) {
      Document d = document(16, 12, ColorMode::Cmyk, depth);
      Layer l = fill_layer("Solid", solid_fill(colour));
      l.opacity = 0.8f;
      Surface m(corvanthel_color::PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      m.fill_rect(Rect{0, 0, 10, 12}, std::array{0.6f});
      l.mask = corvanthel_doc::LayerMask{std::move(m)};
      d.layers.push_back(std::move(l));
      EXPECT_EQ(differing(d, kWithin, corvanthel_color::debug_string(colour)), 0u)
          << corvanthel_color::name(depth);
    }
}

TEST_F(CompositorTest, ALabDefaultPixelKeepsItsColourOutsideTheScreen) {
  // Lab working values: L / 100, (a + 128) / 255, (b + 128) / 255; a = +127 and b = -128 lie far
  // outside the screen, where the pixels' textures keep them unclipped.
  for (const SampleType depth : {SampleType::U8, SampleType::F32}) {
    const corvanthel_color::PixelFormat lab{ColorMode::Lab, depth, true};
    Document d = document(300, 10, ColorMode::Lab, depth);
    Surface s = Surface::with_default(lab, std::array{0.5f, 1.0f, 0.0f, 0.74f});
    s.fill_rect(Rect{2, 2, 6, 6}, std::array{0.6f, 0.5f, 0.5f, 1.0f});
    d.layers.push_back(raster("Far out", std::move(s)));
    EXPECT_EQ(differing(d, kWithin, "Lab default pixel"), 0u) << corvanthel_color::name(depth);
  }
}

TEST_F(CompositorTest, LabTypeLayersKeepColoursOutsideTheScreen) {
  const corvanthel_color::PixelFormat lab{ColorMode::Lab, SampleType::F32, true};
  Document d = document(12, 10, ColorMode::Lab, SampleType::F32);
  // Lab working values: L / 100, (a + 128) / 255, (b + 128) / 255.
  Surface back(lab);
  back.fill_rect(Rect{0, 0, 12, 10}, Rgba{0.6f, 0.1f, 0.95f, 1.0f});
  d.layers.push_back(raster("Backdrop", std::move(back)));
  Surface ink(lab);
  ink.fill_rect(Rect{2, 2, 10, 8}, Rgba{0.8f, 0.2f, 0.9f, 1.0f});
  for (const BlendMode mode : {BlendMode::Multiply, BlendMode::Screen, BlendMode::Difference}) {
    corvanthel_doc::text::TextLayer type;
    type.cache = ink;
    Layer t("Type", LayerContent{std::move(type)});
    t.blend = mode;
    t.opacity = 0.8f;
    while (d.layers.size() > 1) d.layers.pop_back();
    d.layers.push_back(std::move(t));
    EXPECT_EQ(differing(d, kWithin, "type"), 0u) << int(mode);
    // The same pixels as a plain layer.
    d.layers.mut_back() = raster("Raster", ink);
    d.layers.mut_back().blend = mode;
    d.layers.mut_back().opacity = 0.8f;
    EXPECT_EQ(differing(d, kWithin, "raster"), 0u) << int(mode);
  }
}

// An opaque block whose right edge column is 254/255 and whose bottom row is 200/255: the first
// counts as inside for a chiselled bevel, the second as an edge pixel.
Layer chisel_block() {
  Surface s(kRgba8);
  const Rect box{6, 5, 22, 17};
  std::vector<float> values;
  for (std::int32_t y = box.y0; y < box.y1; ++y)
    for (std::int32_t x = box.x0; x < box.x1; ++x) {
      const float a = x == box.x1 - 1 ? 254.0f / 255.0f : y == box.y1 - 1 ? 200.0f / 255.0f : 1.0f;
      values.insert(values.end(), {0.6f, 0.5f, 0.3f, a});
    }
  s.write_region(box, values);
  return raster("Block", std::move(s));
}

TEST_F(CompositorTest, ChiselledBevelsCountNearlyOpaquePixelsAsInside) {
  using BS = fx::BevelStyle;
  using BT = fx::BevelTechnique;
  const struct {
    BS style;
    BT technique;
  } cases[] = {{BS::Emboss, BT::ChiselSoft},
               {BS::Emboss, BT::ChiselHard},
               {BS::InnerBevel, BT::ChiselHard},
               {BS::OuterBevel, BT::ChiselSoft},
               {BS::PillowEmboss, BT::ChiselHard}};
  for (const auto& c : cases) {
    Document d = document(28, 22, ColorMode::Rgb, SampleType::U8);
    Layer l = chisel_block();
    fx::Bevel b = bevel(c.style, c.technique, 4);
    b.angle = 120.0f;
    b.depth = 1.7f;
    l.effects.items.push_back(bevel_effect(b));
    d.layers.push_back(std::move(l));
    EXPECT_EQ(differing(d, kWithin, "chisel"), 0u) << int(c.style) << " " << int(c.technique);
    compositor.forget_doc(d.id.value);
  }
}

TEST_F(CompositorTest, AGroupsStyleCoversWhatItsChildrensStylesDraw) {
  // The child's shadow falls outside the group's own bounds; the group's style must keep it.
  Document d = document(40, 30, ColorMode::Rgb, SampleType::U8);
  Layer child = raster("Child", Rect{4, 4, 14, 12}, {0.2f, 0.4f, 0.9f, 1.0f});
  auto s = shadow(rgb(0.9f, 0.3f, 0.5f), -45, 10, 0.3f, 3);
  child.effects.items.push_back(drop_shadow(s));
  for (const Effect& style :
       {color_overlay(rgb(0.1f, 0.8f, 0.2f), 0.4f),
        bevel_effect(bevel(fx::BevelStyle::PillowEmboss, fx::BevelTechnique::Smooth, 3))}) {
    Layer g = group("Group", {child});
    g.effects.items.push_back(style);
    d.layers.clear();
    d.layers.push_back(std::move(g));
    EXPECT_EQ(differing(d, kWithin, "styled group"), 0u);
    compositor.forget_doc(d.id.value);
  }
}

TEST_F(CompositorTest, DitheredGradientsKeepLabColoursOutsideTheScreen) {
  Document d = document(24, 17, ColorMode::Lab, SampleType::U8);
  Fill::Gradient g;
  g.style = corvanthel_vector::GradientStyle::Radial;
  // A saturated Lab blue far outside sRGB, then an sRGB grey.
  g.stops = {{0.0f, Color{ColorMode::Lab, {0.62f, 0.77f, 0.02f, 0.0f}, 1.0f}},
             {1.0f, rgb(0.5f, 0.5f, 0.5f)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 1.0f}};
  g.dither = true;
  d.layers.push_back(fill_layer("Dithered", Fill{g}));
  EXPECT_EQ(differing(d, kWithin, "dithered Lab gradient"), 0u);
}

TEST_F(CompositorTest, TheCentreOfAnAngleGradientIsTheStartOfTheRamp) {
  Document d = document(25, 27, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(fill_layer("Angle", angle_gradient()));
  EXPECT_EQ(differing(d, kWithin, "angle fill"), 0u);
  d.layers.mut_front() = raster("Plate", Rect{0, 0, 25, 27}, {0.5f, 0.5f, 0.5f, 1.0f});
  d.layers.mut_front().effects.items.push_back(
      gradient_overlay(corvanthel_vector::GradientStyle::Angle));
  EXPECT_EQ(differing(d, kWithin, "angle overlay"), 0u);
}

// A layer whose pixels away from a block of content read as an opaque green: either through the
// surface's default pixel, or (`written`) through tiles of that green written out far past the
// canvas over a transparent default. `off_canvas` puts the content in a tile left of the
// canvas, so that the whole canvas reads absent tiles.
Layer green_plain(const Rect& canvas, bool off_canvas, bool written) {
  const Rgba green{0.21f, 0.26f, 0.02f, 1.0f};
  Surface s = written ? Surface(kRgba8) : Surface::with_default(kRgba8, green);
  if (written)
    s.fill_rect(Rect{canvas.x0 - 512, canvas.y0 - 512, canvas.x1 + 512, canvas.y1 + 512}, green);
  const Rect block = off_canvas ? Rect{-40, 2, -20, 9} : Rect{3, 2, 9, 7};
  s.fill_rect(block, Rgba{0.85f, 0.35f, 0.6f, 1.0f});
  return raster("Green", std::move(s));
}

TEST_F(CompositorTest, ADefaultPixelCastsAndTakesShadowsAsTilesOfItsColourDo) {
  const struct {
    const char* what;
    std::uint32_t w, h;
    Effect effect;
    float fill;
  } cases[] = {
      {"Linear Burn drop shadow", 24, 24,
       styled(drop_shadow(shadow(rgb(0.3f, 0.1f, 0.5f), 120, 4, 0, 3)), BlendMode::LinearBurn,
              0.8f),
       0.4f},
      {"inner shadow at fill 0.1", 40, 16, inner_shadow(shadow(rgb(0, 0, 0), 45, 3, 0.2f, 2)),
       0.1f},
      {"inner shadow", 24, 24, inner_shadow(shadow(rgb(0.1f, 0.1f, 0.4f), 90, 2, 0, 3)), 1.0f},
  };
  for (const auto& c : cases)
    for (const bool off_canvas : {false, true}) {
      const std::string what = std::string(c.what) + (off_canvas ? ", content off the canvas" : "");
      const auto doc = [&](bool written) {
        Document d = document(c.w, c.h, ColorMode::Rgb, SampleType::U8);
        Layer l = green_plain(Rect::from_size(0, 0, c.w, c.h), off_canvas, written);
        l.fill_opacity = c.fill;
        l.effects.items.push_back(c.effect);
        d.layers.push_back(std::move(l));
        return d;
      };
      const Document by_default = doc(false), written = doc(true);
      const Rect canvas = Rect::from_size(0, 0, c.w, c.h);
      const auto oracle = corvanthel_compose::render_tiled(written, canvas, 64);
      const auto cpu = corvanthel_compose::render_tiled(by_default, canvas, 64);
      const auto gpu = composite(by_default);
      ASSERT_TRUE(gpu.stats.has_value()) << what << ": " << gpu.stats.error().message;
      EXPECT_EQ(differing(written, kWithin, what + ", written out"), 0u);
      EXPECT_EQ(apart(cpu.pixels, oracle.pixels, c.w, what + ", CPU"), 0u);
      EXPECT_EQ(apart(gpu.pixels, oracle.pixels, c.w, what + ", GPU"), 0u);
      compositor.forget_doc(by_default.id.value);
      compositor.forget_doc(written.id.value);
    }
}

TEST_F(CompositorTest, ACmykArtboardsBackgroundGoesThroughTheInks) {
  using Bg = corvanthel_doc::comps::ArtboardBackground;
  Color half = rgb(0.8f, 0.3f, 0.2f);
  half.alpha = 0.5f;
  const std::pair<const char*, Bg> backgrounds[] = {
      {"black", Bg{Bg::Black{}}},
      {"white", Bg{Bg::White{}}},
      {"custom blue outside the inks", Bg{Bg::Custom{rgb(0.05f, 0.2f, 0.95f)}}},
      {"custom CMYK", Bg{Bg::Custom{Color{ColorMode::Cmyk, {0.1f, 0.7f, 0.4f, 0.2f}, 1.0f}}}},
      {"custom at half alpha", Bg{Bg::Custom{half}}},
  };
  for (const auto& [what, bg] : backgrounds) {
    Document d = document(20, 14, ColorMode::Cmyk, SampleType::U8);
    Layer hidden = raster("Hidden", Rect{4, 4, 8, 8}, {1, 1, 1, 1});
    hidden.visible = false;
    Layer board = group("Board", {hidden});
    board.content.as_group()->artboard =
        corvanthel_doc::comps::Artboard{Rect{3, 2, 15, 11}, bg, ""};
    d.layers.push_back(std::move(board));
    EXPECT_EQ(differing(d, kWithin, what), 0u) << what;
  }
}

}  // namespace
