// Layer baking and the flattening scripts: a baked layer against the compositor's render of a
// one-layer document, masks against hand-computed alpha products, the baked area, and the two
// scripts' counts, changes, kept properties and undo.
#include "file/layer_bake.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "layer/layer_cmds.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_rows.hpp"
#include "fixture.hpp"

namespace layer_bake_test {
namespace {

namespace file_cmds = corvanthel_engine::file_cmds;
namespace fx = corvanthel_doc::effects;
using namespace corvanthel_engine::testing;
using corvanthel_color::Color;
using corvanthel_compose::Buffer;
using corvanthel_doc::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::KeptBlock;
using corvanthel_doc::LayerMask;
using corvanthel_engine::LayerId;
using corvanthel_engine::Session;
using corvanthel_geom::Rect;

const PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};
const PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }
fx::FxCommon on() { return {true, BlendMode::Normal, 1.0f}; }

fx::Effect drop_shadow(Color c, float angle, float distance, float size) {
  return fx::Effect{fx::Effect::DropShadow{
      fx::Shadow{on(), c, angle, false, distance, 0.0f, size, fx::Contour{}, true, 0.0f, false}}};
}
fx::Effect stroke(Color c, float size) {
  return fx::Effect{
      fx::Effect::Stroke{fx::StrokeFx{on(), size, fx::StrokePosition::Outside, fx::FxPaint{c}}}};
}

// A grayscale mask revealing everything but `hidden`, which reads `value`.
LayerMask mask_with(const Rect& hidden, float value) {
  const float white = 1.0f;
  LayerMask m{Surface::with_default(kGray8, std::span(&white, 1))};
  m.surface.fill_rect(hidden, std::vector<float>{value});
  return m;
}

// A vector mask showing the rectangle `r` (corners on whole pixels).
corvanthel_doc::vector::VectorMask vector_rect(const Rect& r) {
  using corvanthel_doc::vector::Knot;
  const auto at = [](std::int32_t x, std::int32_t y) {
    return Knot::corner({double(x), double(y)});
  };
  corvanthel_doc::vector::Subpath sub;
  sub.closed = true;
  sub.knots = {at(r.x0, r.y0), at(r.x1, r.y0), at(r.x1, r.y1), at(r.x0, r.y1)};
  corvanthel_doc::vector::VectorMask mask;
  mask.path.subpaths = {sub};
  return mask;
}

KeptBlock block(std::string_view key) {
  KeptBlock b;
  std::copy(key.begin(), key.end(), b.key.begin());
  b.data = corvanthel_doc::share_bytes(std::vector<std::uint8_t>{1, 2, 3});
  return b;
}
std::vector<std::string> block_keys(const Layer& layer) {
  std::vector<std::string> keys;
  for (const auto& b : layer.psd_blocks)
    keys.emplace_back(reinterpret_cast<const char*>(b.key.data()), 4);
  return keys;
}

// The largest difference between the surface's straight RGBA and the buffer over the buffer's
// rectangle; colours of pixels transparent in both are not compared.
float max_diff(const Surface& s, const Buffer& b) {
  float worst = 0.0f;
  for (std::int32_t y = b.rect.y0; y < b.rect.y1; ++y) {
    for (std::int32_t x = b.rect.x0; x < b.rect.x1; ++x) {
      const auto p = s.rgba(x, y);
      const auto& q = b.pixels[std::size_t(y - b.rect.y0) * b.width() + std::size_t(x - b.rect.x0)];
      const int first = (p[3] == 0.0f && q[3] == 0.0f) ? 3 : 0;
      for (int c = first; c < 4; ++c) worst = std::max(worst, std::abs(p[c] - q[c]));
    }
  }
  return worst;
}

// 8-bit encoding of a working value, as a value again.
float u8(float v) {
  return std::min(255.0f, std::trunc(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f)) / 255.0f;
}

const Layer* named(const Document& doc, std::string_view name) {
  for (const auto& e : doc.walk())
    if (e.layer->name == name) return e.layer;
  return nullptr;
}

}  // namespace

TEST(LayerBake, StyledLayerEqualsOneLayerDocumentWhateverItsOpacityModeAndVisibility) {
  Layer base = pixel_layer("Styled", {20, 20, 40, 40}, {1, 0, 0, 1});
  base.effects.items = {drop_shadow(rgb(0, 0, 1), 45.0f, 8.0f, 4.0f), stroke(rgb(0, 1, 0), 3.0f)};
  Document one("one", 64, 64, ColorMode::Rgb, SampleType::F32);
  one.layers.push_back(base);
  const Rect area{-256, -256, 64 + 256, 64 + 256};
  const Buffer expected = corvanthel_compose::render_tiled(one, area, 256);
  // The reference shows the style: green stroke pixels and blue shadow pixels outside the body.
  std::size_t green = 0, blue = 0;
  for (const auto& p : expected.pixels) {
    green += p[3] > 0.99f && p[1] > 0.99f && p[0] < 0.01f;
    blue += p[3] > 0.3f && p[2] > 0.99f && p[1] < 0.01f;
  }
  ASSERT_GT(green, 0u);
  ASSERT_GT(blue, 0u);

  const std::pair<const char*, std::function<void(Layer&)>> cases[] = {
      {"plain", [](Layer&) {}},
      {"half opacity, multiply",
       [](Layer& l) {
         l.opacity = 0.5f;
         l.blend = BlendMode::Multiply;
       }},
      {"hidden", [](Layer& l) { l.visible = false; }},
      {"clipped", [](Layer& l) { l.clipped = true; }},
  };
  for (const auto& [name, change] : cases) {
    Layer l = base;
    change(l);
    const Surface baked = file_cmds::bake(l, {0, 0, 64, 64}, kRgbaF32, true);
    EXPECT_EQ(baked.format(), kRgbaF32) << name;
    EXPECT_LE(max_diff(baked, expected), 1e-5f) << name;
    EXPECT_TRUE(area.contains(baked.content_bounds())) << name;
  }
}

TEST(LayerBake, InItsDocumentALayerTakesTheDocumentsLightPatternsAndCanvas) {
  // A shadow lit by the global light, a pattern overlay and a gradient overlay laid out over the
  // canvas: each depends on the document the layer lies in.
  Surface checks(kRgba8);
  checks.fill_rect({0, 0, 2, 2}, std::vector<float>{0, 0, 0, 1});
  checks.fill_rect({0, 0, 1, 1}, std::vector<float>{1, 1, 1, 1});
  checks.fill_rect({1, 1, 2, 2}, std::vector<float>{1, 1, 1, 1});
  const corvanthel_doc::Pattern pattern("Checks", checks, 2, 2);
  fx::Effect shadow = drop_shadow(rgb(0, 0, 1), 0.0f, 6.0f, 2.0f);
  std::get<fx::Effect::DropShadow>(shadow.kind).use_global_light = true;
  const fx::Effect patterned{fx::Effect::PatternOverlay{
      {true, BlendMode::Normal, 0.5f}, pattern.name, pattern.id, 1.0f, 0.0f, false, {0.0f, 0.0f}}};
  fx::Gradient ramp{};
  ramp.stops = {{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 1, 0)}};
  ramp.opacity_stops = {{0.0f, 1.0f}, {1.0f, 1.0f}};
  ramp.style = corvanthel_doc::GradientStyle::Linear;
  ramp.scale = 1.0f;
  const fx::Effect graded{
      fx::Effect::GradientOverlay{{true, BlendMode::Multiply, 1.0f}, ramp, false}};
  Layer l = pixel_layer("Styled", {10, 10, 30, 30}, {1, 1, 1, 1});
  l.effects.items = {shadow, patterned, graded};

  Document one("one", 48, 40, ColorMode::Rgb, SampleType::F32);
  one.global_light.angle = 210.0f;
  one.patterns = {pattern};
  one.layers.push_back(l);
  const Rect area{-256, -256, 48 + 256, 40 + 256};
  const Buffer expected = corvanthel_compose::render_tiled(one, area, 256);
  const Surface baked = file_cmds::bake(one, l, {0, 0, 48, 40}, kRgbaF32, true);
  EXPECT_LE(max_diff(baked, expected), 1e-5f);
  // Without the document the light, the patterns and so the pixels differ.
  EXPECT_GT(max_diff(file_cmds::bake(l, {0, 0, 48, 40}, kRgbaF32, true), expected), 0.1f);
}

TEST(LayerBake, WithoutEffectsTheStyleGoesAndTheContentIsAtFullStrength) {
  Layer l = pixel_layer("Stroked", {20, 20, 40, 40}, {1, 0, 0, 1});
  l.effects.items = {stroke(rgb(0, 1, 0), 3.0f)};
  l.fill_opacity = 0.0f;
  const Surface plain = file_cmds::bake(l, {0, 0, 64, 64}, kRgbaF32, false);
  EXPECT_EQ(plain.content_bounds(), (Rect{20, 20, 40, 40}));
  EXPECT_EQ(plain.rgba(30, 30), (corvanthel_raster::Rgba{1, 0, 0, 1}));
  EXPECT_EQ(plain.rgba(18, 30)[3], 0.0f);
  // With the style kept, fill opacity 0 hides the red body and the stroke stays.
  const Surface styled = file_cmds::bake(l, {0, 0, 64, 64}, kRgbaF32, true);
  for (std::int32_t x = 10; x < 50; ++x) EXPECT_EQ(styled.rgba(x, 30)[0], 0.0f) << x;
  EXPECT_EQ(styled.rgba(18, 30), (corvanthel_raster::Rgba{0, 1, 0, 1}));
}

TEST(LayerBake, MasksMultiplyTheAlpha) {
  // Colour (0.2, 0.4, 0.6) at alpha 0.8; the layer mask reads 0.4 over the left half, the
  // vector mask shows x in 8..24. All values are exact in 8 bits.
  Layer l = pixel_layer("Masked", {0, 0, 32, 32}, {0.2f, 0.4f, 0.6f, 0.8f});
  l.mask = mask_with({0, 0, 16, 32}, 0.4f);
  l.vector_mask = vector_rect({8, 0, 24, 32});
  const auto expected_alpha = [](std::int32_t x, bool layer_mask_on) {
    const float m = (layer_mask_on && x < 16) ? 0.4f : 1.0f;
    const float v = (x >= 8 && x < 24) ? 1.0f : 0.0f;
    return 0.8f * m * v;
  };
  for (bool enabled : {true, false}) {
    l.mask->enabled = enabled;
    for (const PixelFormat& format : {kRgbaF32, kRgba8}) {
      const Surface baked = file_cmds::bake(l, {0, 0, 32, 32}, format, false);
      const float tolerance = format.sample == SampleType::F32 ? 1e-6f : 0.0f;
      for (std::int32_t x : {2, 10, 15, 16, 20, 23, 24, 30}) {
        const float a = expected_alpha(x, enabled);
        const auto p = baked.rgba(x, 5);
        EXPECT_NEAR(p[3], format.sample == SampleType::F32 ? a : u8(a), tolerance)
            << "x " << x << " mask " << enabled << " 8-bit " << (format.sample == SampleType::U8);
        if (a > 0.0f) {
          EXPECT_NEAR(p[0], 0.2f, 1e-6f);
          EXPECT_NEAR(p[2], 0.6f, 1e-6f);
        }
      }
    }
  }
}

TEST(LayerBake, BakedAreaIsTheUnionOfCanvasAndContentGrownForStyles) {
  // Content outside the canvas is kept.
  Layer outside = pixel_layer("Outside", {-10, -10, -5, -5}, {0, 1, 0, 1});
  outside.content.as_raster()->fill_rect({70, 70, 75, 75}, std::vector<float>{0, 0, 1, 1});
  const Surface kept = file_cmds::bake(outside, {0, 0, 64, 64}, kRgba8, false);
  EXPECT_EQ(kept.content_bounds(), (Rect{-10, -10, 75, 75}));
  EXPECT_EQ(kept.rgba(-10, -10), (corvanthel_raster::Rgba{0, 1, 0, 1}));
  EXPECT_EQ(kept.rgba(74, 74), (corvanthel_raster::Rgba{0, 0, 1, 1}));
  // An empty canvas takes the content's own bounds.
  EXPECT_EQ(file_cmds::bake(outside, {0, 0, 0, 0}, kRgba8, false).content_bounds(),
            (Rect{-10, -10, 75, 75}));
  // An empty layer bakes to a surface without tiles.
  EXPECT_TRUE(file_cmds::bake(pixel_layer("Empty", {0, 0, 0, 0}, {}), {0, 0, 64, 64}, kRgba8, true)
                  .tiles()
                  .empty());

  // A hard shadow of a 64-pixel body cast to the left (light from 0°): up to 256 pixels beyond
  // the canvas it is whole, further out it is cut at 256, and beyond 256 + 64 nothing is left.
  for (const auto& [distance, reach] :
       {std::pair{200.0f, 200}, std::pair{300.0f, 256}, std::pair{330.0f, 0}}) {
    Layer l = pixel_layer("Shadowed", {0, 0, 64, 16}, {1, 0, 0, 1});
    l.effects.items = {drop_shadow(rgb(0, 0, 1), 0.0f, distance, 0.0f)};
    const Surface baked = file_cmds::bake(l, {0, 0, 64, 16}, kRgba8, true);
    EXPECT_EQ(baked.content_bounds(), (Rect{-reach, 0, 64, 16})) << distance;
    if (reach > 0) {
      EXPECT_EQ(baked.rgba(-reach, 8), (corvanthel_raster::Rgba{0, 0, 1, 1})) << distance;
    }
  }
}

TEST(LayerBake, ConvertsIntoTheTargetFormat) {
  const Layer l = pixel_layer("Gray", {0, 0, 8, 8}, {0.4f, 0.4f, 0.4f, 0.6f});
  const struct {
    PixelFormat format;
    std::vector<float> expected;
  } cases[] = {
      {kRgba8, {0.4f, 0.4f, 0.4f, 0.6f}},
      {{ColorMode::Rgb, SampleType::U16, true}, {0.4f, 0.4f, 0.4f, 0.6f}},
      {{ColorMode::Grayscale, SampleType::U8, true}, {0.4f, 0.6f}},
  };
  for (const auto& c : cases) {
    const Surface baked = file_cmds::bake(l, {0, 0, 8, 8}, c.format, false);
    EXPECT_EQ(baked.format(), c.format);
    std::vector<float> px(c.format.samples_per_pixel());
    baked.read_pixel(3, 3, px);
    ASSERT_EQ(px.size(), c.expected.size());
    for (std::size_t i = 0; i < px.size(); ++i)
      EXPECT_NEAR(px[i], c.expected[i], 0.5f / 255.0f) << i;
    EXPECT_EQ(baked.rgba(9, 3)[3], 0.0f);
  }
}

namespace {

// A document of every case the effect flattening tells apart, in `depth`.
Document styled_document(SampleType depth) {
  Document doc = Document::with_background("Styles", 64, 48, ColorMode::Rgb, depth, rgb(1, 1, 1));
  const PixelFormat format{ColorMode::Rgb, depth, true};
  const auto layer = [&](std::string name, const Rect& r, std::vector<float> rgba) {
    Surface s(format);
    s.fill_rect(r, rgba);
    return Layer(std::move(name), corvanthel_doc::LayerContent::raster(std::move(s)));
  };
  // Fill opacity 0 with a stroke, at 60 % opacity, with a layer mask and kept blocks.
  Layer stroked = layer("Stroked", {6, 6, 18, 18}, {1, 0, 0, 1});
  stroked.effects.items = {stroke(rgb(0, 1, 0), 2.0f)};
  stroked.fill_opacity = 0.0f;
  stroked.opacity = 0.6f;
  stroked.mask = mask_with({6, 6, 12, 18}, 0.0f);
  stroked.psd_blocks = {block("vmsk"), block("lsct"), block("vstk"), block("luni")};
  doc.layers.push_back(std::move(stroked));
  // Type with a drop shadow; its rendering is its cache.
  corvanthel_doc::text::TextLayer text;
  text.text = "T";
  Surface glyphs(format);
  glyphs.fill_rect({30, 6, 40, 16}, std::vector<float>{0, 0, 0, 1});
  text.cache = glyphs;
  Layer type("Type", corvanthel_doc::LayerContent{std::move(text)});
  type.effects.items = {drop_shadow(rgb(0, 0, 1), 0.0f, 5.0f, 0.0f)};
  type.psd_blocks = {block("TySh"), block("lsct")};
  doc.layers.push_back(std::move(type));
  // A style switched off, and a style whose only effect is off.
  Layer off = layer("Off", {44, 6, 50, 12}, {0, 0, 1, 1});
  off.effects.items = {stroke(rgb(1, 0, 0), 2.0f)};
  off.effects.enabled = false;
  doc.layers.push_back(std::move(off));
  Layer disabled = layer("Disabled", {52, 6, 58, 12}, {0, 0, 1, 1});
  disabled.effects.items = {stroke(rgb(1, 0, 0), 2.0f)};
  std::get<fx::Effect::Stroke>(disabled.effects.items[0].kind).common.enabled = false;
  doc.layers.push_back(std::move(disabled));
  // A styled group (left alone) holding a styled layer (flattened).
  Layer inner = layer("Inner", {6, 26, 20, 40}, {1, 1, 0, 1});
  inner.effects.items = {drop_shadow(rgb(1, 0, 1), 90.0f, 3.0f, 2.0f)};
  Layer group("Group", corvanthel_doc::LayerContent::group({std::move(inner)}));
  group.effects.items = {stroke(rgb(0, 1, 1), 1.0f)};
  doc.layers.push_back(std::move(group));
  // A shadow lit by the document's global light, and a gradient fill laid out over the canvas,
  // shown through a mask, with a stroke.
  doc.global_light.angle = 60.0f;
  Layer lit = layer("Lit", {26, 30, 34, 38}, {1, 0.5f, 0, 1});
  fx::Effect lit_shadow = drop_shadow(rgb(0, 0, 0), 0.0f, 4.0f, 1.0f);
  std::get<fx::Effect::DropShadow>(lit_shadow.kind).use_global_light = true;
  lit.effects.items = {lit_shadow};
  doc.layers.push_back(std::move(lit));
  corvanthel_doc::Fill::Gradient ramp;
  ramp.stops = {{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
  Layer gradient("Gradient", corvanthel_doc::LayerContent{corvanthel_doc::Fill{ramp}});
  const float hidden = 0.0f;
  gradient.mask = LayerMask{Surface::with_default(kGray8, std::span(&hidden, 1))};
  gradient.mask->surface.fill_rect({40, 26, 60, 44}, std::vector<float>{1.0f});
  gradient.effects.items = {stroke(rgb(1, 0, 0), 1.0f)};
  doc.layers.push_back(std::move(gradient));
  // A styled adjustment (left alone).
  Layer invert("Invert", corvanthel_doc::LayerContent{corvanthel_doc::adjust::Adjustment{
                             corvanthel_doc::adjust::Adjustment::Invert{}}});
  invert.effects.items = {stroke(rgb(1, 0, 0), 1.0f)};
  invert.mask = mask_with({0, 0, 64, 24}, 0.0f);
  doc.layers.push_back(std::move(invert));
  return doc;
}

std::size_t past_size(const Session& s) { return s.active_doc()->history.past().size(); }

}  // namespace

TEST(FlattenAllLayerEffects, BakesEachStyledLayerInOneUndoableStepAndKeepsTheImage) {
  for (const SampleType depth : {SampleType::U8, SampleType::F32}) {
    Session s;
    s.add_document(styled_document(depth), std::nullopt);
    const Document before = *s.active_doc()->doc;
    const LayerId type_id = named(before, "Type")->id;
    ASSERT_TRUE(s.select_layer(type_id));
    const std::uint64_t revision = s.active_doc()->revision;
    const std::size_t steps = past_size(s);

    EXPECT_EQ(corvanthel_engine::testing::run(s, "file.scripts.flattenAllLayerEffects", "{}"),
              parse(R"({"flattened":5})"));
    const Document& after = *s.active_doc()->doc;
    EXPECT_EQ(s.active_doc()->revision, revision + 1);
    EXPECT_EQ(past_size(s), steps + 1);
    EXPECT_EQ(s.active_doc()->history.current_label(), "Flatten All Layer Effects");
    EXPECT_EQ(s.active_doc()->active_layer(), type_id);

    // The composite does not change (up to the rounding of baked 8-bit pixels) once the group's
    // own style, which outlines whatever its children show, is left out of both.
    const auto unstyled = [](Document d) {
      for (auto& l : d.layers.mut_all())
        if (l.is_group()) l.effects.items.clear();
      return d;
    };
    const Buffer old_image = corvanthel_compose::flatten(unstyled(before));
    const Buffer new_image = corvanthel_compose::flatten(unstyled(after));
    float worst = 0.0f;
    for (std::size_t i = 0; i < old_image.pixels.size(); ++i)
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::abs(old_image.pixels[i][c] - new_image.pixels[i][c]));
    EXPECT_LE(worst, depth == SampleType::U8 ? 1.0f / 255.0f : 1e-5f);

    const PixelFormat format{ColorMode::Rgb, depth, true};
    for (std::string_view name : {"Stroked", "Type", "Inner", "Lit", "Gradient"}) {
      const Layer* was = named(before, name);
      const Layer* now = named(after, name);
      ASSERT_NE(now, nullptr) << name;
      ASSERT_NE(now->content.as_raster(), nullptr) << name;
      EXPECT_EQ(now->content.as_raster()->format(), format) << name;
      EXPECT_EQ(*now->content.as_raster(),
                file_cmds::bake(before, *was, {0, 0, 64, 48}, format, true))
          << name;
      fx::Effects reset;
      reset.enabled = false;
      EXPECT_EQ(now->effects, reset) << name;
      EXPECT_FALSE(now->mask || now->vector_mask || now->fill_cache) << name;
      EXPECT_EQ(now->fill_opacity, 1.0f) << name;
      EXPECT_EQ(now->id, was->id);
      EXPECT_EQ(now->opacity, was->opacity);
      EXPECT_EQ(now->blend, was->blend);
      EXPECT_EQ(now->visible, was->visible);
    }
    // The type shows its text and its shadow; its type data and the vector blocks are gone.
    const Surface& type = *named(after, "Type")->content.as_raster();
    EXPECT_EQ(type.rgba(35, 10), (corvanthel_raster::Rgba{0, 0, 0, 1}));
    EXPECT_EQ(type.rgba(27, 10),
              (corvanthel_raster::Rgba{0, 0, 1, 1}));  // cast five pixels to the left
    EXPECT_EQ(block_keys(*named(after, "Type")), (std::vector<std::string>{"lsct"}));
    EXPECT_EQ(block_keys(*named(after, "Stroked")), (std::vector<std::string>{"lsct", "luni"}));
    // Only the green stroke is left of the red layer at fill opacity 0.
    const Surface& stroked = *named(after, "Stroked")->content.as_raster();
    for (std::int32_t x = 0; x < 24; ++x) EXPECT_EQ(stroked.rgba(x, 10)[0], 0.0f) << x;
    EXPECT_EQ(stroked.rgba(19, 10), (corvanthel_raster::Rgba{0, 1, 0, 1}));
    for (std::string_view name : {"Off", "Disabled", "Group", "Invert", "Background"}) {
      if (name == "Group") {
        EXPECT_EQ(named(after, name)->effects, named(before, name)->effects);
        EXPECT_TRUE(named(after, name)->is_group());
      } else {
        EXPECT_EQ(*named(after, name), *named(before, name)) << name;
      }
    }

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(*s.active_doc()->doc, before);
  }
}

TEST(FlattenAllMasks, BakesMaskedPixelLayersAndSkipsOtherKinds) {
  Session s;
  Document doc("Masks", 32, 32, ColorMode::Rgb, SampleType::U8);
  // Layer mask 0.4 over the left half; a style and a fill opacity that stay.
  Layer masked = pixel_layer("Masked", {0, 0, 32, 32}, {0.2f, 0.4f, 0.6f, 0.8f});
  masked.mask = mask_with({0, 0, 16, 32}, 0.4f);
  masked.effects.items = {stroke(rgb(0, 1, 0), 2.0f)};
  masked.fill_opacity = 0.5f;
  masked.psd_blocks = {block("vmsk"), block("lsct"), block("vsms"), block("vstk")};
  doc.layers.push_back(masked);
  // A disabled layer mask alone changes nothing.
  Layer disabled = pixel_layer("Disabled", {0, 0, 32, 32}, {1, 0, 0, 1});
  disabled.mask = mask_with({0, 0, 32, 32}, 0.0f);
  disabled.mask->enabled = false;
  doc.layers.push_back(disabled);
  // A disabled layer mask beside a vector mask: the vector mask is applied, both go.
  Layer vector = pixel_layer("Vector", {0, 0, 32, 32}, {0, 0, 1, 1});
  vector.mask = mask_with({0, 0, 32, 32}, 0.0f);
  vector.mask->enabled = false;
  vector.vector_mask = vector_rect({8, 8, 24, 24});
  doc.layers.push_back(vector);
  // Other kinds with masks are skipped; a pixel layer without one is not counted.
  Layer group("Group", corvanthel_doc::LayerContent::group(
                           {pixel_layer("Child", {0, 0, 4, 4}, {1, 1, 1, 1})}));
  group.mask = mask_with({0, 0, 8, 8}, 0.0f);
  doc.layers.push_back(group);
  corvanthel_doc::vector::ShapeLayer shape;
  shape.path = vector_rect({0, 0, 10, 10}).path;
  Layer shape_layer("Shape", corvanthel_doc::LayerContent{shape});
  shape_layer.vector_mask = vector_rect({2, 2, 6, 6});
  doc.layers.push_back(shape_layer);
  Layer levels("Levels", corvanthel_doc::LayerContent{corvanthel_doc::adjust::Adjustment{
                             corvanthel_doc::adjust::Adjustment::Levels{}}});
  levels.mask = mask_with({0, 0, 8, 8}, 0.0f);
  doc.layers.push_back(levels);
  s.add_document(std::move(doc), std::nullopt);
  const Document before = *s.active_doc()->doc;

  EXPECT_EQ(corvanthel_engine::testing::run(s, "file.scripts.flattenAllMasks", "{}"),
            parse(R"({"flattened":2,"skipped":3})"));
  const Document& after = *s.active_doc()->doc;
  EXPECT_EQ(s.active_doc()->history.current_label(), "Flatten All Masks");

  const Layer& m = *named(after, "Masked");
  EXPECT_FALSE(m.mask || m.vector_mask);
  EXPECT_EQ(m.effects, masked.effects);
  EXPECT_EQ(m.fill_opacity, 0.5f);
  EXPECT_EQ(block_keys(m), (std::vector<std::string>{"lsct", "vstk"}));
  // Baked at full strength: alpha 0.8 × 0.4 where the mask was grey, 0.8 elsewhere.
  EXPECT_NEAR(m.content.as_raster()->rgba(4, 4)[3], u8(0.8f * 0.4f), 1e-6f);
  EXPECT_NEAR(m.content.as_raster()->rgba(20, 4)[3], 0.8f, 1e-6f);
  EXPECT_NEAR(m.content.as_raster()->rgba(4, 4)[2], 0.6f, 1e-6f);

  const Layer& v = *named(after, "Vector");
  EXPECT_FALSE(v.mask || v.vector_mask);
  EXPECT_EQ(v.content.as_raster()->content_bounds(), (Rect{8, 8, 24, 24}));
  EXPECT_EQ(v.content.as_raster()->rgba(12, 12), (corvanthel_raster::Rgba{0, 0, 1, 1}));

  for (std::string_view name : {"Disabled", "Group", "Shape", "Levels"})
    EXPECT_EQ(*named(after, name), *named(before, name)) << name;

  ASSERT_TRUE(s.undo());
  EXPECT_EQ(*s.active_doc()->doc, before);
}

TEST(FlattenScripts, NothingToFlattenStillRecordsOneStep) {
  for (const auto& [id, result, label] :
       {std::tuple{"file.scripts.flattenAllLayerEffects", R"({"flattened":0})",
                   "Flatten All Layer Effects"},
        std::tuple{"file.scripts.flattenAllMasks", R"({"flattened":0,"skipped":0})",
                   "Flatten All Masks"}}) {
    Session s;
    s.add_document(small_document(), std::nullopt);
    const Document before = *s.active_doc()->doc;
    const std::size_t steps = past_size(s);
    const std::uint64_t revision = s.active_doc()->revision;
    EXPECT_EQ(corvanthel_engine::testing::run(s, id, "{}"), parse(result)) << id;
    EXPECT_EQ(*s.active_doc()->doc, before) << id;
    EXPECT_EQ(past_size(s), steps + 1) << id;
    EXPECT_EQ(s.active_doc()->revision, revision + 1) << id;
    EXPECT_EQ(s.active_doc()->history.current_label(), label) << id;
  }
}

TEST(FlattenScripts, WithoutADocument) {
  Session s;
  EXPECT_EQ(run_error(s, "file.scripts.flattenAllMasks", "{}"),
            "command `file.scripts.flattenAllMasks` is not available right now: no document open");
  const json::Value none = parse("{}");
  EXPECT_EQ(error_text(file_cmds::flatten_all_layer_effects(s, none, corvanthel_engine::RunCtx{})), "no active document");
  EXPECT_EQ(error_text(file_cmds::flatten_all_masks(s, none, corvanthel_engine::RunCtx{})), "no active document");
}

}  // namespace layer_bake_test
