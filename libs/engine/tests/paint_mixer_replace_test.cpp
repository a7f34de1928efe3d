// The mixer brush and colour replacement commands: their settings from the parameters, the
// session's reservoir, the surface each works on, the undo step and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "corvanthel_paint/mixer.hpp"
#include "fixture.hpp"
#include "paint/brush_cmds.hpp"

namespace corvanthel_engine {
namespace paint_mixer_replace_test {
namespace {

using namespace testing;
using corvanthel_paint::mixer::MixerSettings;
using corvanthel_paint::mixer::MixerState;
using ::testing::HasSubstr;

// A white 32 × 32 document whose active "Layer 1" is transparent but for a red square over
// (4, 4)-(12, 12).
struct Mixing {
  Session s;
  Mixing() { s.add_document(small_document(), std::nullopt); }
  const Document& doc() const { return *s.active_doc()->doc; }
  const Surface& layer() const { return *doc().layers[1].content.as_raster(); }
  std::vector<std::string> history() const { return s.active_doc()->history.entries(); }
};

TEST(MixerBrushTest, SettingsFromParameters) {
  const MixerSettings brush{0.2f, 0.3f, 0.4f, 0.6f, false};
  struct Case {
    const char* params;
    MixerSettings expected;
  };
  const Case cases[] = {
      {"{}", brush},
      {"null", brush},
      {R"({"wet": 150})", {1.0f, 0.3f, 0.4f, 0.6f, false}},
      {R"({"wet": -5})", {0.0f, 0.3f, 0.4f, 0.6f, false}},
      {R"({"wet": "x", "load": 50, "mix": 25})", {0.2f, 0.5f, 0.25f, 0.6f, false}},
      {R"({"flow": 50})", {0.2f, 0.3f, 0.4f, 0.5f, false}},
      {R"({"sampleAllLayers": true})", {0.2f, 0.3f, 0.4f, 0.6f, true}},
      {R"({"sampleAllLayers": 1})", brush},
  };
  for (const Case& c : cases)
    EXPECT_EQ(brush_cmds::mixer_settings(brush, parse(c.params)), c.expected) << c.params;
  // "flow" 50 is also the brush's own flow, clamped to 1.
  Session s;
  auto b = brush_cmds::resolve_brush(s, parse(R"({"points": [[1, 1]], "flow": 50})"),
                                     "paint.mixerBrush");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->flow, 1.0f);
}

TEST(MixerBrushTest, OneStepAndTheReservoir) {
  Mixing m;
  const std::string stroke = R"("points": [[18, 18], [26, 18]], "size": 6, "color": "#0000ff")";
  run(m.s, "paint.mixerBrush", "{" + stroke + R"(, "wet": 0})");
  EXPECT_EQ(m.history(), (std::vector<std::string>{"Open", "Mixer Brush"}));
  ASSERT_TRUE(m.s.mixer);
  ASSERT_TRUE(m.s.mixer->reservoir);
  EXPECT_EQ((*m.s.mixer->reservoir)[2], 1.0f);
  EXPECT_GT(m.layer().rgba(22, 18)[3], 0.0f);
  EXPECT_GT(m.layer().rgba(22, 18)[2], 0.9f);
  EXPECT_TRUE(m.s.active_doc()->dirty_rect.has_value());

  // Without reloading, the paint in the brush is what goes on, whatever "color" says.
  Mixing kept;
  kept.s.mixer = std::make_shared<const MixerState>(MixerState{{{0, 1, 0, 1}}, std::nullopt, 1});
  run(kept.s, "paint.mixerBrush", "{" + stroke + R"(, "wet": 0, "loadAfterStroke": false})");
  const auto px = kept.layer().rgba(22, 18);
  EXPECT_GT(px[1], 0.9f);
  EXPECT_LT(px[2], 0.1f);
  // With nothing loaded, "color" loads it.
  Mixing empty;
  run(empty.s, "paint.mixerBrush", "{" + stroke + R"(, "wet": 0, "loadAfterStroke": false})");
  EXPECT_GT(empty.layer().rgba(22, 18)[2], 0.9f);
}

TEST(MixerBrushTest, PickupCarriesOnlyWithoutCleaning) {
  const std::string over_red =
      R"("points": [[5, 8], [11, 8]], "size": 6, "color": "#0000ff", "wet": 100, "load": 50)";
  Mixing clean, carry;
  run(clean.s, "paint.mixerBrush", "{" + over_red + "}");
  run(carry.s, "paint.mixerBrush", "{" + over_red + R"(, "cleanAfterStroke": false})");
  ASSERT_TRUE(clean.s.mixer && carry.s.mixer);
  EXPECT_FALSE(clean.s.mixer->pickup.has_value());
  ASSERT_TRUE(carry.s.mixer->pickup.has_value());
  // Red, taken up from the square.
  EXPECT_GT((*carry.s.mixer->pickup)[0], 0.3f);
  EXPECT_GT((*carry.s.mixer->pickup)[0], (*carry.s.mixer->pickup)[1]);
  // The next stroke starts with that pickup: on transparent pixels it lays some red down.
  const std::string away = R"("points": [[18, 24], [26, 24]], "size": 6, "wet": 100)";
  run(carry.s, "paint.mixerBrush",
      "{" + away + R"(, "cleanAfterStroke": false, "loadAfterStroke": false})");
  run(clean.s, "paint.mixerBrush",
      "{" + away + R"(, "cleanAfterStroke": false, "loadAfterStroke": false})");
  EXPECT_GT(carry.layer().rgba(22, 24)[0], clean.layer().rgba(22, 24)[0]);
}

TEST(MixerBrushTest, FailuresLeaveEverything) {
  Mixing m;
  const auto reservoir = std::make_shared<const MixerState>(MixerState{{{0, 1, 0, 1}}, {}, 0.5f});
  m.s.mixer = reservoir;
  const std::pair<const char*, const char*> cases[] = {
      {R"({"points": [], "sampleAllLayers": true})", "`points` is empty"},
      {R"({"points": [[1, 1]], "size": 5001})", "brush size must be finite and at most 5000 px"},
      {R"({"points": [[1, 1]], "target": {"channel": 3}})", "no alpha channel 3"},
      {R"({"points": [[1, 1]], "layer": 999})", "999"},
  };
  for (const auto& [params, message] : cases) {
    SCOPED_TRACE(params);
    EXPECT_THAT(run_error(m.s, "paint.mixerBrush", params), HasSubstr(message));
    EXPECT_EQ(m.s.mixer, reservoir);
    EXPECT_EQ(m.history(), (std::vector<std::string>{"Open"}));
  }
}

TEST(MixerBrushTest, SamplingAllLayersPicksUpTheComposite) {
  // Over the white background beside the red square, only the composite has paint to pick up.
  Mixing all, own;
  const std::string stroke =
      R"("points": [[18, 18], [26, 18]], "size": 6, "wet": 100, "load": 0, "mix": 100, "cleanAfterStroke": false)";
  run(all.s, "paint.mixerBrush", "{" + stroke + R"(, "sampleAllLayers": true})");
  run(own.s, "paint.mixerBrush", "{" + stroke + R"(, "sampleAllLayers": false})");
  ASSERT_TRUE(all.s.mixer->pickup);
  EXPECT_GT((*all.s.mixer->pickup)[3], own.s.mixer->pickup ? (*own.s.mixer->pickup)[3] : 0.0f);
}

TEST(MixerBrushTest, ATipPastTheCanvasPaintsOnlyTheCanvas) {
  // A 200-pixel tip centred 60 pixels left of the 32-pixel canvas, with and without sampling
  // every layer: the layer keeps nothing past the canvas and the damage stays on it.
  for (const char* sample : {"false", "true"}) {
    SCOPED_TRACE(sample);
    Mixing m;
    const json::Value result =
        run(m.s, "paint.mixerBrush",
            std::string(R"({"points": [[-60, 16], [-58, 17]], "size": 200, "color": "#00ff00",)") +
                R"("sampleAllLayers": )" + sample + "}");
    EXPECT_EQ(result.find("damage")->as_array(), (json::Array{0, 0, 32, 32}));
    EXPECT_GT(m.layer().rgba(20, 16)[1], 0.5f) << "painted on the canvas";
    for (const auto& [x, y] : {std::pair{-10, 16}, std::pair{-100, 0}, std::pair{16, -30}})
      EXPECT_EQ(m.layer().rgba(x, y), (std::array<float, 4>{0, 0, 0, 0})) << x << ", " << y;
  }
}

// A stroke across half the range paints a small canvas as its part near the canvas does: the
// dabs far away are placed, not kept. Both rows have power-of-two lengths, so that their dabs
// fall on the same even columns exactly.
TEST(MixerBrushTest, FarStrokesPaintTheCanvasAsTheirCanvasPart) {
  const std::string far = R"("points": [[-524288, 8.5], [524288, 8.5]], "size": 20, "seed": 4)";
  const std::string near = R"("points": [[-64, 8.5], [448, 8.5]], "size": 20, "seed": 4)";
  struct Case {
    const char* id;
    const char* params;
  };
  const Case cases[] = {
      {"paint.mixerBrush", R"("wet": 100, "load": 100, "mix": 60, "color": "#0000ff")"},
      {"paint.mixerBrush", R"("wet": 80, "load": 100, "sampleAllLayers": true)"},
      {"paint.colorReplacement", R"("color": "#00ff00", "tolerance": 40)"},
      {"paint.colorReplacement", R"("color": "#00ff00", "limits": "discontiguous", "mode": "hue")"},
  };
  const Rect canvas{0, 0, 200, 200};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    Session whole, part;
    for (Session* s : {&whole, &part}) s->add_document(small_document(200, 200), std::nullopt);
    const json::Value a = run(whole, c.id, "{" + far + ", " + c.params + "}");
    const json::Value b = run(part, c.id, "{" + near + ", " + c.params + "}");
    EXPECT_EQ(json::write_compact(a), json::write_compact(b));
    const auto pixels = [&](const Session& s) {
      return s.active_doc()->doc->layers[1].content.as_raster()->read_region(canvas);
    };
    EXPECT_NE(pixels(part),
              small_document(200, 200).layers[1].content.as_raster()->read_region(canvas));
    EXPECT_EQ(pixels(whole), pixels(part));
  }
  // The load drains at every dab placed, also those left out far from the canvas: 1 + 2^19 dabs.
  Session s;
  s.add_document(small_document(200, 200), std::nullopt);
  run(s, "paint.mixerBrush", "{" + far + R"(, "wet": 0, "load": 99.9})");
  const float drain = 1.0f - 0.08f * (1.0f - 0.999f);
  float level = 1.0f;
  for (int i = 0; i < 1 + 524288; ++i) level *= drain;
  ASSERT_TRUE(s.mixer);
  ASSERT_GT(level, 0.0f);
  EXPECT_EQ(s.mixer->load, level);
}

TEST(ColorReplacementTest, OptionsAndTarget) {
  const std::string red_square = R"("points": [[6, 8], [10, 8]], "size": 8, "color": "#0000ff")";
  Mixing m;
  run(m.s, "layer.layerMask.revealAll");
  const Surface mask_before = m.doc().layers[1].mask->surface;
  run(m.s, "paint.colorReplacement", "{" + red_square + R"(, "target": "mask"})");
  EXPECT_EQ(m.history().back(), "Color Replacement");
  // The pixels took the blue's hue; the mask stayed.
  const auto px = m.layer().rgba(8, 8);
  EXPECT_GT(px[2], px[0]);
  EXPECT_EQ(px[3], 1.0f);
  EXPECT_EQ(m.doc().layers[1].mask->surface, mask_before);

  // A tolerance above 100 acts as 100, one that is no number as 30.
  const auto painted = [&](std::string extra) {
    Mixing t;
    run(t.s, "paint.colorReplacement", "{" + red_square + extra + "}");
    std::vector<std::array<float, 4>> out;
    for (std::int32_t x = 0; x < 16; ++x) out.push_back(t.layer().rgba(x, 8));
    return out;
  };
  EXPECT_EQ(painted(R"(, "tolerance": 250)"), painted(R"(, "tolerance": 100)"));
  EXPECT_EQ(painted(R"(, "tolerance": "x")"), painted(R"(, "tolerance": 30)"));
  EXPECT_EQ(painted(R"(, "mode": "color", "limits": "contiguous")"), painted(""));
}

TEST(ColorReplacementTest, ATipPastTheCanvasPaintsOnlyTheCanvas) {
  // The damage is the part of the stroke's rectangle on the canvas, where the red square took
  // the blue.
  Mixing m;
  const json::Value result = run(m.s, "paint.colorReplacement",
                                 R"({"points": [[-60, 16], [-58, 17]], "size": 200,
                                     "color": "#0000ff", "limits": "discontiguous", "tolerance": 100, "antiAlias": false})");
  EXPECT_EQ(result.find("damage")->as_array(), (json::Array{0, 0, 32, 32}));
  EXPECT_GT(m.layer().rgba(8, 8)[2], 0.5f);
}

TEST(ColorReplacementTest, Refusals) {
  Mixing m;
  const std::pair<const char*, const char*> cases[] = {
      {R"({"points": [[1, 1]], "mode": "Hue"})", "`mode`: unknown variant `Hue`"},
      {R"({"points": [[1, 1]], "sampling": 3})", "`sampling`: "},
      {R"({"points": [[1, 1]], "limits": "everywhere"})", "`limits`: unknown variant"},
      {R"({"points": "x"})", "missing `points`"},
  };
  for (const auto& [params, message] : cases) {
    SCOPED_TRACE(params);
    EXPECT_THAT(run_error(m.s, "paint.colorReplacement", params),
                HasSubstr("invalid parameters for `paint.colorReplacement`: "));
    EXPECT_THAT(run_error(m.s, "paint.colorReplacement", params), HasSubstr(message));
  }
  // A group is no pixel layer, whatever the dispatcher's rule would say first.
  run(m.s, "layer.new.group", "{}");
  const auto steps = m.history();
  EXPECT_THAT(error_text(brush_cmds::color_replacement(m.s, parse(R"({"points": [[1, 1]]})"), {})),
              HasSubstr("not a pixel layer"));
  EXPECT_EQ(m.history(), steps);
}

}  // namespace
}  // namespace paint_mixer_replace_test
}  // namespace corvanthel_engine
