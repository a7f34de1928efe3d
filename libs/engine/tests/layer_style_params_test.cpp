// Layer effects from parameter objects: the base effects, each kind's keys and clamps, colour
// values, contours, gradient style names and the factory default sets.
#include <gtest/gtest.h>

#include <cmath>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/effects.hpp"
#include "fixture.hpp"
#include "layer/layer_style.hpp"

namespace corvanthel_engine {
namespace layer_style_params_test {

using namespace testing;
namespace fx = corvanthel_doc::effects;
using corvanthel_color::Color;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::GradientStyle;
using fx::Effect;

// Sets the unused fourth channel to 0 and alpha to 1. Components are neither scaled nor clamped,
// so a test can build the out-of-range colour 255, 0, 0 too.
Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0}, 1}; }

// A refused kind is reported and a default Effect returned, so the test carries on without reading
// an empty optional.
Effect made(std::string_view kind, std::string_view params) {
  auto e = layer_style::effect_from_params(kind, parse(params));
  EXPECT_TRUE(e.has_value()) << kind;
  return e ? *e : Effect{};
}

// Checks the alternative before reading it: std::get on the wrong one would throw and end the
// whole test, where this records a failure and returns a default T.
template <typename T>
T as(std::string_view kind, std::string_view params) {
  const Effect e = made(kind, params);
  EXPECT_TRUE(std::holds_alternative<T>(e.kind)) << kind;
  return std::holds_alternative<T>(e.kind) ? std::get<T>(e.kind) : T{};
}

fx::Contour custom(std::string name, std::vector<corvanthel_doc::adjust::CurvePoint> points) {
  return fx::Contour{fx::Contour::Custom{std::move(name), std::move(points)}};
}

// The base effects, value by value as the parameters' documentation gives them.
std::vector<Effect> expected_bases() {
  // Opacities are stored as fractions here, while the parameters give them in percent: 75 in a
  // parameter object is 0.75 in these values.
  const fx::FxCommon multiply75{true, BlendMode::Multiply, 0.75f};
  const fx::FxCommon screen75{true, BlendMode::Screen, 0.75f};
  const fx::FxCommon normal{true, BlendMode::Normal, 1.0f};
  // Members are filled by position, so adding or moving a field in fx::Shadow shifts the values
  // after it and this list must follow.
  const fx::Shadow shadow{multiply75, rgb(0, 0, 0), 120, true, 5, 0, 5, {}, false, 0, true};
  fx::Shadow inner_shadow = shadow;
  // The inner shadow's base differs from the drop shadow's in this flag alone.
  inner_shadow.knocks_out = false;
  // Both glows start from this one value. The blue part 190/255 is the "be" of #ffffbe in the
  // factory defaults further down.
  const fx::Glow glow{screen75, fx::FxPaint{rgb(1, 1, 190.0f / 255.0f)},
                      fx::GlowTechnique::Softer, 0, 5, {}, false, 0.5f, 0, 0, fx::GlowSource::Edge};
  Effect::BevelEmboss bevel{};
  // Assigns through the fx::Bevel base, so the shared bevel fields can be written as one aggregate
  // and then wrapped as a BevelEmboss.
  static_cast<fx::Bevel&>(bevel) = fx::Bevel{true,
                                             fx::BevelStyle::InnerBevel,
                                             fx::BevelTechnique::Smooth,
                                             1,
                                             true,
                                             5,
                                             0,
                                             120,
                                             30,
                                             true,
                                             {},
                                             screen75,
                                             rgb(1, 1, 1),
                                             multiply75,
                                             rgb(0, 0, 0),
                                             std::nullopt,
                                             std::nullopt};
  // The order must match layer_style::kKinds, because the test pairs the two lists by index.
  return {
      Effect{Effect::DropShadow{shadow}},
      Effect{Effect::InnerShadow{inner_shadow}},
      Effect{Effect::OuterGlow{glow}},
      Effect{Effect::InnerGlow{glow}},
      Effect{Effect::Stroke{{normal, 3, fx::StrokePosition::Outside, fx::FxPaint{rgb(1, 0, 0)}}}},
      Effect{Effect::ColorOverlay{normal, rgb(1, 0, 0)}},
      Effect{Effect::GradientOverlay{
          normal,
          fx::Gradient{{{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}}, {}, GradientStyle::Linear, 90, 1,
                       false, true, {0, 0}},
          false}},
      Effect{Effect::PatternOverlay{normal, "", "", 1, 0, true, {0, 0}}},
      Effect{Effect::Satin{{{true, BlendMode::Multiply, 0.5f}, rgb(0, 0, 0), 19, 11, 14, {}, true,
                            true}}},
      Effect{bevel},
  };
}

TEST(LayerStyleParams, BaseEffectsWholeAndKindIds) {
  const std::vector<Effect> bases = expected_bases();
  // Stops the test on a length mismatch, since the loop uses an index from one list to read the
  // other.
  ASSERT_EQ(bases.size(), std::size(layer_style::kKinds));
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const std::string_view kind = layer_style::kKinds[i];
    SCOPED_TRACE(kind);
    EXPECT_EQ(made(kind, "{}"), bases[i]);
    // A null parameter value counts as no parameters and gives the same base as an empty object.
    EXPECT_EQ(made(kind, "null"), bases[i]);
    EXPECT_EQ(layer_style::kind_of(bases[i]), kind);
  }
  // Kind ids match exactly, including case, and short forms such as "bevel" for "bevelEmboss" are
  // refused with an empty optional.
  for (std::string_view bad : {"DropShadow", "glow", "", "bevel"})
    EXPECT_FALSE(layer_style::effect_from_params(bad, parse("{}"))) << bad;
}

TEST(LayerStyleParams, PercentsClampAndWrongTypesLeaveFields) {
  // Percentages are divided by 100 and then held in a range that depends on the field: opacity 150
  // ends at 1, a glow's range of 0 at 0.01. A scale of 5000 ends at 10 in a gradient overlay but
  // reaches 50 in a stroke's gradient, so the two limits are separate.
  const struct {
    const char* kind;
    const char* params;
    // A selector from 0 to 6 that tells the loop which field to read, not a value from the effect.
    // Whole numbers this small are exact in a float, so comparing them with == works.
    float got;
    float want;
  } cases[] = {
      {"dropShadow", R"({"opacity":150})", 0, 1.0f},
      {"dropShadow", R"({"opacity":-20})", 0, 0.0f},
      {"dropShadow", R"({"opacity":"50"})", 0, 0.75f},
      {"dropShadow", R"({"opacity":50.5})", 0, 0.505f},
      {"outerGlow", R"({"range":0})", 1, 0.01f},
      {"outerGlow", R"({"range":250})", 1, 1.0f},
      {"gradientOverlay", R"({"scale":5000})", 2, 10.0f},
      {"gradientOverlay", R"({"scale":0})", 2, 0.01f},
      {"stroke", R"({"from":null,"scale":5000})", 3, 50.0f},
      {"patternOverlay", R"({"scale":0})", 4, 0.01f},
      {"dropShadow", R"({"spread":40,"noise":300})", 5, 0.4f},
      {"innerShadow", R"({"choke":40,"spread":90})", 5, 0.4f},
      {"innerGlow", R"({"choke":-4})", 6, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.params);
    const Effect e = made(c.kind, c.params);
    // No row expects -1, so a row whose selector matches no branch below fails instead of passing
    // unnoticed.
    float value = -1;
    if (c.got == 0) value = std::get<Effect::DropShadow>(e.kind).common.opacity;
    if (c.got == 1) value = std::get<Effect::OuterGlow>(e.kind).range;
    if (c.got == 2) value = std::get<Effect::GradientOverlay>(e.kind).gradient.scale;
    if (c.got == 3)
      value = std::get<fx::Gradient>(std::get<Effect::Stroke>(e.kind).paint.kind).scale;
    if (c.got == 4) value = std::get<Effect::PatternOverlay>(e.kind).scale;
    if (c.got == 5)
      value = std::visit(
          [](const auto& k) {
            // Drop and inner shadows share the fx::Shadow base, so one visitor serves both. The
            // other kinds return -1.0f, because std::visit needs the same return type for each
            // alternative. The inner shadow row shows that its amount comes from "choke" and that
            // "spread" is ignored there.
            if constexpr (std::is_base_of_v<fx::Shadow, std::decay_t<decltype(k)>>) return k.spread;
            return -1.0f;
          },
          e.kind);
    // An inner glow's "choke" is stored in the spread field it shares with the outer glow.
    if (c.got == 6) value = std::get<Effect::InnerGlow>(e.kind).spread;
    EXPECT_FLOAT_EQ(value, c.want);
  }
  // The drop shadow's noise clamps to 1 as well.
  EXPECT_FLOAT_EQ(as<Effect::DropShadow>("dropShadow", R"({"noise":300})").noise, 1.0f);
}

TEST(LayerStyleParams, ColourValues) {
  const Color orange = rgb(1, 128.0f / 255.0f, 0);
  // Strings may have no leading # or several, and need six digits: three give no colour, and
  // digits past the sixth are ignored. A pair that is not hex reads as 0. Arrays need three
  // entries and are taken as they stand, so 255 stays 255; an entry of the wrong type becomes 0
  // and a fourth is ignored.
  const struct {
    const char* value;
    std::optional<Color> want;
  } cases[] = {
      {R"("#ff8000")", orange},
      {R"("##ff8000")", orange},
      {R"("ff8000")", orange},
      {R"("#FF8000")", orange},
      {R"("#f80")", std::nullopt},
      {R"("#gg0000")", rgb(0, 0, 0)},
      {R"("#ff000080")", rgb(1, 0, 0)},
      {"[1, 0.5, 0]", rgb(1, 0.5f, 0)},
      {"[255, 0, 0]", rgb(255, 0, 0)},
      {R"([1, "x", 0.25, 7])", rgb(1, 0, 0.25f)},
      {"[1, 0]", std::nullopt},
      {"12", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    json::Object o;
    o.insert_or_assign("color", parse(c.value));
    // The same value is checked twice, first through the reader alone and then through a whole
    // colour overlay, where an unreadable colour must leave the base red.
    EXPECT_EQ(layer_style::color_of(json::Value(o), "color"), c.want);
    // An absent colour keeps the base one.
    const Color got = as<Effect::ColorOverlay>("colorOverlay",
                                               json::write_compact(json::Value(o)))
                          .color;
    EXPECT_EQ(got, c.want.value_or(rgb(1, 0, 0)));
  }
  // The key can be looked up only in an object; an array gives no colour even when it holds a
  // valid colour string.
  EXPECT_EQ(layer_style::color_of(parse(R"(["#ff0000"])"), "color"), std::nullopt);
}

TEST(LayerStyleParams, ContoursAndGradientStyles) {
  // "Linear" is accepted in any case and gives the plain default contour. The other names must
  // match exactly, so "Cone" is found and "cone" is not.
  const struct {
    const char* name;
    std::optional<fx::Contour> want;
  } contours[] = {
      {"Linear", fx::Contour{}},
      {"LINEAR", fx::Contour{}},
      {"linear", fx::Contour{}},
      {"Cone", custom("Cone", {{0, 0}, {0.5f, 1}, {1, 1}})},
      {"Cone (Inverted)", custom("Cone (Inverted)", {{0, 1}, {0.5f, 0}, {1, 0}})},
      {"Domed", custom("Domed", {{0, 0}, {0.25f, 1}, {0.75f, 1}, {1, 0}})},
      {"Domed (Inverted)", custom("Domed (Inverted)", {{0, 1}, {0.25f, 0}, {0.75f, 0}, {1, 1}})},
      {"Diagonal (Descending)", custom("Diagonal (Descending)", {{0, 1}, {1, 0}})},
      {"cone", std::nullopt},
      {"Ring", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : contours) EXPECT_EQ(layer_style::builtin_contour(c.name), c.want) << c.name;

  // Style names ignore case, and an unknown one falls back to Linear. This differs from contours,
  // where an unknown name gives an empty optional and the caller keeps what it had.
  const struct {
    const char* name;
    GradientStyle want;
  } styles[] = {{"radial", GradientStyle::Radial},     {"ANGLE", GradientStyle::Angle},
                {"Reflected", GradientStyle::Reflected}, {"diamond", GradientStyle::Diamond},
                {"linear", GradientStyle::Linear},     {"", GradientStyle::Linear},
                {"spiral", GradientStyle::Linear}};
  for (const auto& c : styles) EXPECT_EQ(layer_style::gradient_style(c.name), c.want) << c.name;

  // Through the shadow's "contour": only a known name replaces it; a number is no name.
  const fx::Contour cone = *layer_style::builtin_contour("Cone");
  EXPECT_EQ(as<Effect::DropShadow>("dropShadow", R"({"contour":"Cone"})").contour, cone);
  // Starts from a cone rather than the default, so that a rejected name, which leaves the cone,
  // can be told from a reset to linear, which "LINEAR" causes.
  Effect e = made("innerGlow", R"({"contour":"Cone"})");
  layer_style::overlay_effect(e, parse(R"({"contour":"cone"})"));
  EXPECT_EQ(std::get<Effect::InnerGlow>(e.kind).contour, cone);
  layer_style::overlay_effect(e, parse(R"({"contour":3})"));
  EXPECT_EQ(std::get<Effect::InnerGlow>(e.kind).contour, cone);
  layer_style::overlay_effect(e, parse(R"({"contour":"LINEAR"})"));
  EXPECT_EQ(std::get<Effect::InnerGlow>(e.kind).contour, fx::Contour{});
}

TEST(LayerStyleParams, CommonPart) {
  // The j delimiter on one literal is needed because its text contains a parenthesis followed by a
  // quote, which would end a plain raw string early. Blend names work both as shown to users and
  // in lower case. "enabled" must be a real boolean: the number 0 does not switch the effect off.
  const struct {
    const char* params;
    fx::FxCommon want;
  } cases[] = {
      {R"({"opacity":150})", {true, BlendMode::Normal, 1}},
      {R"({"opacity":"50"})", {true, BlendMode::Normal, 0.4f}},
      {R"j({"blend":"Linear Dodge (Add)"})j", {true, BlendMode::LinearDodge, 0.4f}},
      {R"({"blend":"nonsense"})", {true, BlendMode::Normal, 0.4f}},
      {R"({"enabled":false,"blend":"multiply"})", {false, BlendMode::Multiply, 0.4f}},
      {R"({"enabled":0})", {true, BlendMode::Normal, 0.4f}},
      {"[1]", {true, BlendMode::Normal, 0.4f}},
  };
  for (const auto& c : cases) {
    // Rebuilt for each row. The 0.4 comes from no parameter, so finding it afterwards proves that
    // the opacity was left alone.
    fx::FxCommon common{true, BlendMode::Normal, 0.4f};
    layer_style::overlay::common(common, parse(c.params));
    EXPECT_EQ(common, c.want) << c.params;
  }
  // A bevel has no common part: "opacity" and "blend" leave it whole.
  const Effect base = made("bevelEmboss", "{}");
  EXPECT_EQ(made("bevelEmboss", R"({"opacity":10,"blend":"normal"})"), base);
}

TEST(LayerStyleParams, WordsMatchExactly) {
  // A word in the wrong case is not an error; it leaves the base value, here Softer. Gradient
  // style names are more lenient and ignore case.
  EXPECT_EQ(as<Effect::OuterGlow>("outerGlow", R"({"technique":"PRECISE"})").technique,
            fx::GlowTechnique::Softer);
  EXPECT_EQ(as<Effect::InnerGlow>("innerGlow", R"({"technique":"precise"})").technique,
            fx::GlowTechnique::Precise);
  EXPECT_EQ(as<Effect::InnerGlow>("innerGlow", R"({"source":"center"})").source,
            fx::GlowSource::Center);
  // An outer glow has no source key.
  EXPECT_EQ(as<Effect::OuterGlow>("outerGlow", R"({"source":"center"})").source,
            fx::GlowSource::Edge);
  EXPECT_EQ(as<Effect::Stroke>("stroke", R"({"position":"Inside"})").position,
            fx::StrokePosition::Outside);
  EXPECT_EQ(as<Effect::Stroke>("stroke", R"({"position":"center"})").position,
            fx::StrokePosition::Center);
  // Each word is judged by itself. In the first row neither "Outer" nor "Down" matches, so style
  // and direction stay at the base; in the fourth, "stroke" is taken although "chiselhard" beside
  // it is ignored.
  const struct {
    const char* params;
    fx::BevelStyle style;
    fx::BevelTechnique technique;
    bool up;
  } bevels[] = {
      {R"({"style":"Outer","direction":"Down"})", fx::BevelStyle::InnerBevel,
       fx::BevelTechnique::Smooth, true},
      {R"({"style":"outer","direction":"down","technique":"chiselHard"})",
       fx::BevelStyle::OuterBevel, fx::BevelTechnique::ChiselHard, false},
      {R"({"style":"pillow","technique":"chiselSoft"})", fx::BevelStyle::PillowEmboss,
       fx::BevelTechnique::ChiselSoft, true},
      {R"({"style":"stroke","technique":"chiselhard"})", fx::BevelStyle::StrokeEmboss,
       fx::BevelTechnique::Smooth, true},
      {R"({"style":"emboss"})", fx::BevelStyle::Emboss, fx::BevelTechnique::Smooth, true},
  };
  for (const auto& c : bevels) {
    const auto b = as<Effect::BevelEmboss>("bevelEmboss", c.params);
    EXPECT_EQ(b.style, c.style) << c.params;
    EXPECT_EQ(b.technique, c.technique) << c.params;
    EXPECT_EQ(b.up, c.up) << c.params;
  }
}

TEST(LayerStyleParams, StrokePaint) {
  // Reports a stroke whose paint is not a gradient and returns an empty one, so the comparison
  // fails without an exception.
  const auto gradient = [](const Effect::Stroke& s) {
    EXPECT_TRUE(std::holds_alternative<fx::Gradient>(s.paint.kind));
    return std::holds_alternative<fx::Gradient>(s.paint.kind) ? std::get<fx::Gradient>(s.paint.kind)
                                                              : fx::Gradient{};
  };
  // The mere presence of "from" turns the paint into a gradient, even when it is null. Null is no
  // colour, so the first stop stays black, and "color" no longer has a part to play.
  EXPECT_EQ(gradient(as<Effect::Stroke>("stroke", R"({"from":null,"color":"#00ff00"})")),
            (fx::Gradient{{{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}}, {}, GradientStyle::Linear, 90, 1,
                          false, true, {0, 0}}));
  // "from" and "to" set the two end stops, each in any accepted colour form, and a scale of 50
  // percent is stored as 0.5.
  EXPECT_EQ(gradient(as<Effect::Stroke>(
                "stroke",
                R"({"from":"#ff0000","to":[0,0,1],"style":"Radial","angle":30,"scale":50,"reverse":true})")),
            (fx::Gradient{{{0, rgb(1, 0, 0)}, {1, rgb(0, 0, 1)}}, {}, GradientStyle::Radial, 30,
                          0.5f, true, true, {0, 0}}));
  // "to", "style" and "angle" belong to the gradient only.
  const auto solid = as<Effect::Stroke>("stroke", R"({"color":"#0000ff","to":"#ff0000","angle":7})");
  EXPECT_EQ(solid.paint, fx::FxPaint{rgb(0, 0, 1)});
  // Size was not given and keeps the base's 3.
  EXPECT_FLOAT_EQ(solid.size, 3.0f);
}

TEST(LayerStyleParams, GradientOverlayKeepsStopsItHasNot) {
  Effect e = made("gradientOverlay", "{}");
  auto& o = std::get<Effect::GradientOverlay>(e.kind);
  // The middle stop at 0.3 is there to show that "from" and "to" recolour the first and last stops
  // and leave those between them, and the positions, alone.
  o.gradient.stops = {{0, rgb(0, 0, 0)}, {0.3f, rgb(0, 1, 0)}, {1, rgb(1, 1, 1)}};
  // No parameter sent below addresses opacity stops or offset, so both must come through the
  // overlay unchanged.
  o.gradient.opacity_stops = {{0, 1}, {1, 0.5f}};
  o.gradient.offset = {3, 4};
  layer_style::overlay_effect(
      e, parse(R"({"from":"#ff0000","to":"#0000ff","style":"diamond","reverse":true,"dither":true})"));
  const auto& g = std::get<Effect::GradientOverlay>(e.kind);
  EXPECT_EQ(g.gradient.stops,
            (std::vector<std::pair<float, Color>>{{0, rgb(1, 0, 0)}, {0.3f, rgb(0, 1, 0)}, {1, rgb(0, 0, 1)}}));
  EXPECT_EQ(g.gradient.opacity_stops.size(), 2u);
  EXPECT_EQ(g.gradient.offset, (std::pair<float, float>{3, 4}));
  EXPECT_EQ(g.gradient.style, GradientStyle::Diamond);
  EXPECT_TRUE(g.gradient.reverse);
  EXPECT_TRUE(g.dither);

  // With no stops there is nothing for "from" and "to" to recolour. The overlay must not read a
  // first or last element of the empty list, nor add stops of its own.
  std::get<Effect::GradientOverlay>(e.kind).gradient.stops.clear();
  const Effect before = e;
  layer_style::overlay_effect(e, parse(R"({"from":"#ffffff","to":"#000000"})"));
  EXPECT_EQ(e, before);
}

TEST(LayerStyleParams, BevelContourAndTexture) {
  const auto bevel = [](std::string_view p) { return as<Effect::BevelEmboss>("bevelEmboss", p); };
  // Asking for a contour under an unknown name still creates one, with the linear curve and the
  // default range of 0.5.
  EXPECT_EQ(bevel(R"({"contour":true,"contourName":"Ring"})").contour,
            (fx::BevelContour{fx::Contour{}, 0.5f, false}));
  // A range of 0 percent is raised to 0.01, the same lower bound as a glow's range.
  EXPECT_EQ(bevel(R"({"contour":true,"contourName":"Cone","contourRange":0})").contour,
            (fx::BevelContour{*layer_style::builtin_contour("Cone"), 0.01f, false}));
  // An explicit false wins over a name given beside it, so no contour is made.
  EXPECT_EQ(bevel(R"({"contour":false,"contourName":"Cone"})").contour, std::nullopt);
  // Without "contour" a known name changes the curve of the contour there is, and keeps its range.
  Effect e = made("bevelEmboss", R"({"contour":true,"contourRange":80})");
  layer_style::overlay_effect(e, parse(R"({"contourName":"Domed","contourRange":10})"));
  EXPECT_EQ(std::get<Effect::BevelEmboss>(e.kind).contour,
            (fx::BevelContour{*layer_style::builtin_contour("Domed"), 0.8f, false}));

  // The one given string fills both text fields of the texture; the numbers start at 1 and linking
  // is on.
  EXPECT_EQ(bevel(R"({"texture":"Bubbles"})").texture,
            (fx::BevelTexture{"Bubbles", "Bubbles", 1, 1, false, true, {0, 0}}));
  // Scale and depth are percentages that stop at 10 times. Depth may be negative, so -5000 ends at
  // -10 rather than 0.
  EXPECT_EQ(bevel(
                R"({"texture":"T","textureScale":5000,"textureDepth":-5000,"textureInvert":true,"textureLink":false})")
                .texture,
            (fx::BevelTexture{"T", "T", 10, -10, true, false, {0, 0}}));
  Effect textured = made("bevelEmboss", R"({"texture":"Bubbles"})");
  const Effect kept = textured;
  layer_style::overlay_effect(textured, parse(R"({"texture":"","textureScale":50})"));
  EXPECT_EQ(textured, kept);
  const auto depth = bevel(R"({"depth":2500,"glossContour":"Cone","altitude":70,"useGlobalLight":false})");
  // The bevel's own depth has a wider range than the texture's: 2500 percent is kept as 25, where
  // a texture depth would stop at 10. Altitude is in degrees and is not divided.
  EXPECT_FLOAT_EQ(depth.depth, 25.0f);
  EXPECT_EQ(depth.gloss_contour, *layer_style::builtin_contour("Cone"));
  EXPECT_FLOAT_EQ(depth.altitude, 70.0f);
  EXPECT_FALSE(depth.use_global_light);
}

TEST(LayerStyleParams, FactoryDefaultsWhole) {
  // The sets are compared as compact text, so key order, number format and letter case matter as
  // well as the values. Keys stand in alphabetical order and amounts are in percent, the form in
  // which parameters are read.
  const struct {
    const char* kind;
    const char* json;
  } cases[] = {
      {"dropShadow",
       R"({"angle":120,"blend":"Multiply","color":"#000000","contour":"Linear","distance":5,"knocksOut":true,"noise":0,"opacity":75,"size":5,"spread":0,"useGlobalLight":true})"},
      {"innerShadow",
       R"({"angle":120,"blend":"Multiply","choke":0,"color":"#000000","contour":"Linear","distance":5,"noise":0,"opacity":75,"size":5,"useGlobalLight":true})"},
      {"outerGlow",
       R"({"blend":"Screen","color":"#ffffbe","contour":"Linear","noise":0,"opacity":75,"range":50,"size":5,"spread":0})"},
      {"innerGlow",
       R"({"blend":"Screen","choke":0,"color":"#ffffbe","contour":"Linear","noise":0,"opacity":75,"size":5,"source":"edge"})"},
      {"stroke", R"({"blend":"Normal","color":"#000000","opacity":100,"position":"outside","size":3})"},
      {"colorOverlay", R"({"blend":"Normal","color":"#ff0000","opacity":100})"},
      {"gradientOverlay",
       R"({"angle":90,"blend":"Normal","from":"#000000","opacity":100,"reverse":false,"scale":100,"style":"linear","to":"#ffffff"})"},
      {"patternOverlay",
       R"({"angle":0,"blend":"Normal","link":true,"opacity":100,"pattern":"","scale":100})"},
      {"satin",
       R"({"angle":19,"blend":"Multiply","color":"#000000","distance":11,"invert":true,"opacity":50,"size":14})"},
      {"bevelEmboss",
       R"({"altitude":30,"angle":120,"depth":100,"direction":"up","size":5,"soften":0,"style":"inner","useGlobalLight":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const json::Value set(layer_style::effect_defaults(c.kind));
    EXPECT_EQ(json::write_compact(set), c.json);
    // Read over its base, each set changes nothing but the stroke's colour.
    Effect base = made(c.kind, "{}");
    // Reading the set back over the base checks that each default is written in a form the parser
    // accepts. Fields the set omits, such as a glow's technique, come from the base on both sides.
    const Effect read = made(c.kind, c.json);
    // The factory stroke is black while the base stroke is red, so the paint is replaced before
    // the two are compared.
    if (auto* stroke = std::get_if<Effect::Stroke>(&base.kind)) stroke->paint = fx::FxPaint{rgb(0, 0, 0)};
    EXPECT_EQ(read, base);
  }
  // An unknown kind gives an empty object here, whereas effect_from_params answers the same kind
  // with an empty optional.
  for (const char* other : {"DropShadow", "", "glow", "layer"})
    EXPECT_TRUE(layer_style::effect_defaults(other).empty()) << other;
}

}  // namespace layer_style_params_test
}  // namespace corvanthel_engine
