// Global Light, Create Layer, Scale Effects and Layer Content Options through the dispatch.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace layer_style_cmds_test {
namespace {

using namespace testing;
using corvanthel_color::blend::BlendMode;
namespace fx = corvanthel_doc::effects;
using fx::Effect;

fx::FxCommon on(BlendMode blend = BlendMode::Normal, float opacity = 1.0f) {
  return {true, blend, opacity};
}

// Global light is off here, so the effect's own angle decides the direction. At the default 180
// degrees the shadow falls to the right: a block starting at x 8 with distance 200 gives a shadow
// starting at x 208.
Effect shadow(float distance, float angle = 180.0f, BlendMode blend = BlendMode::Normal,
              float opacity = 1.0f) {
  Effect::DropShadow s{};
  s.common = on(blend, opacity);
  s.color = corvanthel_color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 1};
  s.angle = angle;
  s.use_global_light = false;
  s.distance = distance;
  return Effect{s};
}
Effect inner_glow() {
  Effect::InnerGlow g{};
  g.common = on();
  g.size = 2;
  return Effect{g};
}
Effect satin(bool enabled) {
  Effect::Satin s{};
  s.common = on();
  s.common.enabled = enabled;
  return Effect{s};
}
Effect stroke(fx::StrokePosition position) {
  Effect::Stroke s{};
  s.common = on();
  s.size = 2;
  s.position = position;
  return Effect{s};
}

// Gives an opaque red block on rows 4 to 12 by default. The tests below sample row 8, so a
// different rectangle must still cover that row.
Layer styled(std::string name, std::vector<Effect> effects, const Rect& r = {4, 4, 12, 12}) {
  Layer l = pixel_layer(std::move(name), r, {1, 0, 0, 1});
  l.effects.items = std::move(effects);
  return l;
}

// Each layer bottom to top as its name, "^" when clipped.
std::string stack(const Session& s) {
  std::string out;
  // The vector runs from the bottom layer up, so front() is the lowest layer. A drop shadow's
  // layer is therefore found there.
  for (const Layer& l : current(s).layers)
    out += (out.empty() ? "" : " | ") + l.name + (l.clipped ? "^" : "");
  return out;
}

// ---- Global Light ----

TEST(GlobalLightTest, NormalisesAngleAndClampsAltitude) {
  // Angles wrap into -180 up to but not including 180, so 190 becomes 190 - 360 = -170 and 180
  // becomes -180. Altitude is clamped to 0..90 instead. A missing key or a value of the wrong type
  // leaves the document's 120 and 30.
  const struct {
    std::string_view params;
    float angle, altitude;
  } cases[] = {
      {R"({"angle":190})", -170, 30},
      {R"({"angle":180})", -180, 30},
      {R"({"angle":-180})", -180, 30},
      {R"({"altitude":120})", 120, 90},
      {R"({"altitude":-5})", 120, 0},
      {"{}", 120, 30},
      {R"({"angle":"90","altitude":true})", 120, 30},
  };
  for (const auto& c : cases) {
    // A new session for each row keeps the starting light at 120 and 30; with a shared one, an
    // omitted key would show the previous row's value.
    Session s = holding(8, 8, {pixel_layer("L", {}, {})});
    const json::Value result = run(s, "layer.layerStyle.globalLight", c.params);
    EXPECT_EQ(current(s).global_light.angle, c.angle) << c.params;
    EXPECT_EQ(current(s).global_light.altitude, c.altitude) << c.params;
    // The command answers with the stored values after wrapping and clamping, not with the numbers
    // it was sent.
    EXPECT_EQ(commands::number_of(*result.find("angle")), c.angle) << c.params;
    EXPECT_EQ(commands::number_of(*result.find("altitude")), c.altitude) << c.params;
    EXPECT_EQ(label(s), "Global Light");
  }
}

// ---- Create Layer ----

TEST(CreateLayerTest, OrdersTheEffectLayersAroundTheSource) {
  // The satin is switched off, so it yields no layer: three effects go in and the answer counts
  // two.
  Session s = holding(32, 32, {styled("Ball", {shadow(3), inner_glow(), satin(false)})});
  const auto before = s.active_doc()->doc;
  EXPECT_EQ(run(s, "layer.layerStyle.createLayer"), parse(R"({"layers":2})"));
  EXPECT_EQ(stack(s), "Ball's Drop Shadow | Ball | Ball's Inner Glow^");
  // The source is now at index 1, above its shadow. Its effects must be gone, or they would be
  // drawn a second time on top of the new layers.
  EXPECT_TRUE(current(s).layers[1].effects.items.empty());
  EXPECT_EQ(label(s), "Create Layers");
  EXPECT_FALSE(current(s).layers[0].content.as_raster()->content_bounds().is_empty());
  // One undo takes back both new layers and the cleared effects together, so the whole document
  // equals the copy taken before the command.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_doc()->doc, before);
}

TEST(CreateLayerTest, StrokePlacementFollowsItsPosition) {
  // An outside stroke goes below the source unclipped, while inside and center strokes go above it
  // and are clipped to it.
  const struct {
    fx::StrokePosition position;
    std::string_view stack;
  } cases[] = {{fx::StrokePosition::Outside, "B's Stroke | B"},
               {fx::StrokePosition::Inside, "B | B's Stroke^"},
               {fx::StrokePosition::Center, "B | B's Stroke^"}};
  for (const auto& c : cases) {
    Session s = holding(32, 32, {styled("B", {stroke(c.position)})});
    run(s, "layer.layerStyle.createLayer");
    EXPECT_EQ(stack(s), c.stack);
  }
}

TEST(CreateLayerTest, KeepsTheEffectsBlendAndOpacity) {
  Session s = holding(32, 32, {styled("B", {shadow(3, 180, BlendMode::Multiply, 0.75f)})});
  run(s, "layer.layerStyle.createLayer");
  const Layer& made = current(s).layers.front();
  // Blend mode and opacity move to the new layer's own settings. If 0.75 were also written into
  // the pixels, it would apply twice and give about 0.56.
  EXPECT_EQ(made.blend, BlendMode::Multiply);
  EXPECT_EQ(made.opacity, 0.75f);
  EXPECT_FALSE(made.clipped);
  // The pixels are the shadow at full strength: opaque black where it shows alone.
  const Rect b = made.content.as_raster()->content_bounds();
  ASSERT_FALSE(b.is_empty());
  // One fully opaque pixel on row 8 is enough. Had the opacity been baked in, no pixel would
  // exceed 0.75 and the flag would stay false.
  bool opaque = false;
  for (std::int32_t x = b.x0; x < b.x1; ++x)
    opaque = opaque || made.content.as_raster()->rgba(x, 8)[3] == 1.0f;
  EXPECT_TRUE(opaque);
}

// A hard shadow thrown to the right of a 24 × 8 block at the canvas's right edge (x 8..32 of
// 32): at 200 pixels it lies wholly beyond the canvas and is kept whole; at 270 it reaches 270
// pixels beyond and is cut 256 pixels past the edge.
TEST(CreateLayerTest, KeepsEffectsUpTo256PixelsBeyondTheCanvas) {
  // The limit is x = 32 + 256 = 288. Distance 200 moves the block to 208..232, inside it; distance
  // 270 moves it to 278..302, so the right end is cut to 288.
  const struct {
    float distance;
    Rect bounds;
  } cases[] = {{200, {208, 4, 232, 12}}, {270, {278, 4, 288, 12}}};
  for (const auto& c : cases) {
    Session s = holding(32, 32, {styled("B", {shadow(c.distance)}, {8, 4, 32, 12})});
    run(s, "layer.layerStyle.createLayer");
    ASSERT_EQ(stack(s), "B's Drop Shadow | B");
    const Surface& made = *current(s).layers.front().content.as_raster();
    EXPECT_EQ(made.content_bounds(), c.bounds) << c.distance;
    // Every kept column must be solid black, so the cut is a hard edge and does not fade or thin
    // the pixels next to it.
    for (std::int32_t x = c.bounds.x0; x < c.bounds.x1; ++x)
      EXPECT_EQ(made.rgba(x, 8), (std::array<float, 4>{0, 0, 0, 1})) << c.distance << " " << x;
  }
}

// Two states lead to the same reason with different texts. Effects switched off as a whole over an
// enabled shadow give the bare reason; a layer whose one effect is itself off gets it behind the
// "not available right now" prefix.
TEST(CreateLayerTest, Refusals) {
  Layer off = styled("B", {shadow(3)});
  off.effects.enabled = false;
  Session s = holding(32, 32, {std::move(off)});
  EXPECT_EQ(run_error(s, "layer.layerStyle.createLayer"), "the layer has no layer effects");
  // A refused command must not leave an undo step behind.
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  Session none = holding(32, 32, {styled("B", {satin(false)})});
  EXPECT_EQ(run_error(none, "layer.layerStyle.createLayer"),
            "command `layer.layerStyle.createLayer` is not available right now: the layer has no "
            "layer effects");
}

// ---- Scale Effects ----

TEST(ScaleEffectsTest, ClampsTheScaleAndDropsTheKeptBlock) {
  // Scale is a percentage applied to a size of 10 and held between 1 and 1000: 0 gives 10 × 0.01 =
  // 0.1, and 5000 gives 10 × 10 = 100. Without the key it counts as 100.
  const struct {
    std::string_view params;
    float size;
  } cases[] = {{R"({"scale":0})", 0.1f},
               {R"({"scale":5000})", 100.0f},
               {R"({"scale":100})", 10.0f},
               {"{}", 10.0f}};
  for (const auto& c : cases) {
    Effect glow = inner_glow();
    std::get<Effect::InnerGlow>(glow.kind).size = 10;
    Layer l = styled("B", {glow});
    // The test needs just a non-null block; its single byte has no meaning here. It is dropped
    // even at 100 percent, where the sizes stay the same.
    l.effects.psd_raw =
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
    Session s = holding(16, 16, {std::move(l)});
    EXPECT_EQ(run(s, "layer.layerStyle.scaleEffects", c.params), json::Value{});
    const auto& fx_after = current(s).layers.back().effects;
    EXPECT_FLOAT_EQ(std::get<Effect::InnerGlow>(fx_after.items[0].kind).size, c.size) << c.params;
    EXPECT_FALSE(fx_after.psd_raw) << c.params;
    EXPECT_EQ(label(s), "Scale Effects");
  }
}

// ---- Layer Content Options ----

TEST(ContentOptionsTest, NamesTheEditor) {
  corvanthel_doc::adjust::Adjustment levels{corvanthel_doc::adjust::Adjustment::Levels{}};
  const struct {
    LayerContent content;
    std::string editor;
  } cases[] = {
      {LayerContent(levels), "adjustment:levels"},
      {LayerContent(corvanthel_doc::Fill{}), "fill"},
      {LayerContent(LayerContent::Smart{}), "smartObject"},
  };
  for (const auto& c : cases) {
    Session s = holding(8, 8, {Layer("X", c.content)});
    // The id is read back from the session because the answer must name the layer as the document
    // knows it.
    const LayerId id = current(s).layers.back().id;
    EXPECT_EQ(run(s, "layer.layerContentOptions"),
              parse(fmt::format(R"({{"editor":"{}","layer":{}}})", c.editor, id.value)));
    // Naming the editor changes nothing in the document, so no undo step may appear.
    EXPECT_TRUE(s.active_doc()->history.past().empty());
  }
  Session pixels = holding(8, 8, {pixel_layer("P", {}, {})});
  EXPECT_EQ(run_error(pixels, "layer.layerContentOptions"),
            "command `layer.layerContentOptions` is not available right now: Pixel layers have no "
            "content options");
  Session group = holding(8, 8, {Layer("G", LayerContent::group({}))});
  EXPECT_EQ(run_error(group, "layer.layerContentOptions"),
            "command `layer.layerContentOptions` is not available right now: Group layers have no "
            "content options");
}

}  // namespace
}  // namespace layer_style_cmds_test
}  // namespace corvanthel_engine
