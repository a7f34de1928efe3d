// Layer effects and effect lists as record JSON, and the style presets that keep them.
#include <gtest/gtest.h>

#include "corvanthel_engine/presets/styles.hpp"
#include "records_test_util.hpp"

namespace records_effects_test {
namespace {

using namespace records_test;
namespace fx = corvanthel_doc::effects;
namespace styles = corvanthel_engine::presets::styles;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::blend::BlendMode;
using Effect = fx::Effect;

// kColorJson spells out this same colour, mode and components and alpha, so the two have to change
// together or the comparisons between parsed text and built structs stop matching.
const Color kEffectsBlack{ColorMode::Rgb, {0, 0, 0, 0}, 1};
const Color kWhite{ColorMode::Rgb, {1, 1, 1, 0}, 1};
// The value 0.75 is exact in binary, so the number parsed from kCommonJson equals this float
// exactly and the equality checks need no tolerance.
const fx::FxCommon kCommon{true, BlendMode::Multiply, 0.75f};
const fx::Contour kLinear{fx::Contour::Linear{}};

constexpr const char* kCommonJson = R"({"enabled": true, "blend": "Multiply", "opacity": 0.75})";
constexpr const char* kColorJson = R"({"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1})";

// The text in extra lands after the last member and before the closing brace, so a non-empty one
// has to begin with a comma. Other tests search this text for exact pieces such as "distance": 5,
// which makes the spacing and the numbers part of what they rely on: a failed find returns npos,
// and std::string::replace then throws std::out_of_range.
std::string shadow_object(const char* extra = "") {
  return std::string(R"({"common": )") + kCommonJson + R"(, "color": )" + kColorJson +
         R"(, "angle": 120, "use_global_light": true, "distance": 5, "spread": 0, "size": 5,
            "contour": "Linear", "anti_alias": false, "noise": 0, "knocks_out": true)" + extra + "}";
}
// The values stand in the order of the record's fields, the same order shadow_object uses for its
// keys. With drop_last the final true is left out, which gives ten elements instead of eleven and
// triggers the length error.
std::string shadow_array(bool drop_last = false) {
  return std::string("[") + kCommonJson + ", " + kColorJson + R"(, 120, true, 5, 0, 5, "Linear", false, 0)" +
         (drop_last ? "" : ", true") + "]";
}

// Each value here matches the one at the same position in shadow_array, so text in either form
// must read back equal to this struct. Change the three together.
fx::Shadow sample_shadow() {
  return {kCommon, kEffectsBlack, 120, true, 5, 0, 5, kLinear, false, 0, true};
}

fx::Gradient effects_sample_gradient() {
  return {{{0.0f, kEffectsBlack}, {1.0f, kWhite}},
          {{0.0f, 1.0f}, {1.0f, 1.0f}},
          corvanthel_doc::GradientStyle::Linear,
          90,
          1,
          false,
          true,
          {0, 0}};
}

// The last two members are the optional contour and texture. Both start empty, and the flag fills
// both, so the two calls in every_kind cover the record with its sub-effects absent and present.
fx::Bevel sample_bevel(bool with_sub_effects) {
  fx::Bevel b{true,
              fx::BevelStyle::InnerBevel,
              fx::BevelTechnique::ChiselSoft,
              1,
              true,
              5,
              0,
              120,
              30,
              true,
              kLinear,
              {true, BlendMode::Screen, 0.75f},
              kWhite,
              {true, BlendMode::Multiply, 0.75f},
              kEffectsBlack,
              std::nullopt,
              std::nullopt};
  if (with_sub_effects) {
    // A custom contour carries a name and a list of points, unlike kLinear, which is written as
    // the bare name "Linear". This is the one place where the list form of a contour goes through
    // the round trip.
    b.contour = fx::BevelContour{fx::Contour{fx::Contour::Custom{"Cone", {{0, 0}, {0.5f, 1}, {1, 0}}}}, 0.5f, true};
    // The negative number and the unequal pair {2, 3} make a lost sign or swapped pair members
    // show up as a failed comparison.
    b.texture = fx::BevelTexture{"Clouds", "id-1", 1, -1, false, true, {2, 3}};
  }
  return b;
}

// One effect of every kind, with every paint form among them.
std::vector<Effect> every_kind() {
  // Unlike 0.75, 0.1f has no exact binary value. The round trip therefore also shows that the
  // written digits are enough to get the identical float back.
  const fx::Glow glow{kCommon, fx::FxPaint{kWhite}, fx::GlowTechnique::Precise, 0.1f, 8, kLinear, true, 0.5f, 0, 0,
                      fx::GlowSource::Edge};
  // Copying the solid glow and replacing only its paint keeps the two glows equal in every other
  // field. Together with the pattern stroke below, this gives the solid, gradient and pattern
  // forms of a paint.
  fx::Glow gradient_glow = glow;
  gradient_glow.paint = fx::FxPaint{effects_sample_gradient()};
  const fx::StrokeFx stroke{kCommon, 3, fx::StrokePosition::Center, fx::FxPaint{fx::FxPaint::Pattern{"P", "p1", 2}}};
  const fx::Satin satin{kCommon, kEffectsBlack, 19, 11, 14, kLinear, true, true};
  // Other tests pick elements by position: 0 is the drop shadow, 7 the pattern overlay and 8 the
  // satin. New entries therefore belong at the end. The bevel appears twice, so the list has
  // eleven elements for ten kinds.
  return {
      Effect{Effect::DropShadow{sample_shadow()}},
      Effect{Effect::InnerShadow{sample_shadow()}},
      Effect{Effect::OuterGlow{glow}},
      Effect{Effect::InnerGlow{gradient_glow}},
      Effect{Effect::Stroke{stroke}},
      Effect{Effect::ColorOverlay{kCommon, kWhite}},
      Effect{Effect::GradientOverlay{kCommon, effects_sample_gradient(), true}},
      Effect{Effect::PatternOverlay{kCommon, "", "", 1, 15, false, {10, -4}}},
      Effect{Effect::Satin{satin}},
      Effect{Effect::BevelEmboss{sample_bevel(false)}},
      Effect{Effect::BevelEmboss{sample_bevel(true)}},
  };
}

TEST(RecordsEffects, EveryKindRoundTripsThroughTheWrittenForm) {
  const std::vector<Effect> list = every_kind();
  for (const Effect& e : list) {
    // The JSON is streamed only on failure, so the log shows what was written for the effect that
    // did not come back equal.
    EXPECT_EQ(round_trip(e), e) << json::write_compact(records::to_json(e));
    // Each effect is written as a single-key object holding every key of its record.
    const json::Value v = records::to_json(e);
    ASSERT_TRUE(v.is_object());
    // The reader refuses an object with no key or with two, as the error cases below show, so a
    // second key here would make the output unreadable.
    EXPECT_EQ(v.as_object().size(), 1u);
  }
  EXPECT_EQ(round_trip(list), list);
  // An empty array is a valid list and gives no effects, rather than an error.
  EXPECT_EQ(*records::read_effect_list(J("[]")), std::vector<Effect>{});
}

TEST(RecordsEffects, WrittenFormKeepsEveryKey) {
  const json::Value bevel = records::to_json(Effect{Effect::BevelEmboss{sample_bevel(false)}});
  const json::Value& payload = *bevel.find("BevelEmboss");
  // Fifteen members always have a value, and the two optional sub-effects are still written when
  // empty, as null, which makes seventeen.
  EXPECT_EQ(payload.as_object().size(), 17u);
  EXPECT_TRUE(payload.find("contour")->is_null());
  EXPECT_TRUE(payload.find("texture")->is_null());
  const json::Value pattern = records::to_json(every_kind()[7]);
  // An empty name and id are written like any other value. The angle, link and phase differ from
  // the defaults the reader fills in, so none of them could be dropped here without changing the
  // effect.
  EXPECT_EQ(*pattern.find("PatternOverlay"),
            J(std::string(R"({"common": {"blend": "Multiply", "enabled": true, "opacity": 0.75},
                "name": "", "id": "", "scale": 1.0, "angle": 15.0, "link": false, "phase": [10.0, -4.0]})")));
  EXPECT_EQ(records::to_json(every_kind()[0]).find("DropShadow")->as_object().size(), 11u);
}

TEST(RecordsEffects, AcceptedForms) {
  const Effect drop{Effect::DropShadow{sample_shadow()}};
  EXPECT_EQ(*records::read_effect(J(R"({"DropShadow": )" + shadow_object() + "}")), drop);
  // Unknown keys are skipped without looking at their values. "Angle" differs from "angle" only in
  // case and holds text where a number would be needed, so it would change the result or fail if
  // names were matched loosely.
  EXPECT_EQ(*records::read_effect(J(R"({"DropShadow": )" + shadow_object(R"(, "choke": 3, "Angle": "x")") + "}")),
            drop);
  EXPECT_EQ(*records::read_effect(J(R"({"DropShadow": )" + shadow_array() + "}")), drop);

  // Integers are read as floats; out-of-range values are kept.
  auto far = records::read_effect(J(R"({"InnerShadow": )" + shadow_array() + "}"));
  // The assertion stops the test on a failed read, because the next line dereferences the result.
  ASSERT_TRUE(far);
  EXPECT_EQ(std::get<Effect::InnerShadow>(far->kind).angle, 120.0f);

  // Negative and large numbers are stored unchanged.
  std::string far_text = shadow_object();
  // The counts 13 and 9 are the lengths of the pieces searched for, quotes and space included. The
  // second search runs on the text as already edited, so the two characters added by the first
  // replacement do not shift it wrongly. Distance and size are both 5 in the sample, and giving
  // them different values here tells the two fields apart.
  far_text.replace(far_text.find(R"("distance": 5)"), 13, R"("distance": -20)");
  far_text.replace(far_text.find(R"("size": 5)"), 9, R"("size": 5000)");
  auto far_shadow = records::read_effect(J(R"({"DropShadow": )" + far_text + "}"));
  ASSERT_TRUE(far_shadow) << far_shadow.error().message;
  EXPECT_EQ(std::get<Effect::DropShadow>(far_shadow->kind).distance, -20.0f);
  EXPECT_EQ(std::get<Effect::DropShadow>(far_shadow->kind).size, 5000.0f);

  // The pattern overlay's defaults.
  auto pattern = records::read_effect(
      J(std::string(R"({"PatternOverlay": {"common": )") + kCommonJson + R"(, "name": "", "id": "", "scale": 1}})"));
  // Only angle, link and phase are left out of the text. The other members stay required, as the
  // error case for a missing id shows.
  ASSERT_TRUE(pattern) << pattern.error().message;
  const auto& p = std::get<Effect::PatternOverlay>(pattern->kind);
  EXPECT_EQ(p.angle, 0.0f);
  // The default for link is true, so a reader that merely zeroed absent members would fail here.
  EXPECT_TRUE(p.link);
  EXPECT_EQ(p.phase, (std::pair<float, float>{0, 0}));

  // A satin as an array; a bevel as an array of 15, 16 and 17 elements, and with null sub-effects.
  EXPECT_EQ(*records::read_effect(J(std::string(R"({"Satin": [)") + kCommonJson + ", " + kColorJson +
                                    R"(, 19, 11, 14, "Linear", true, true]})")),
            every_kind()[8]);
  // The array is left open on purpose: each use below adds its own ending and closing brackets.
  // The nested records mix the object form with the array form, which shows that each nested value
  // is free to use either one.
  const std::string bevel15 = std::string(R"([true, "InnerBevel", "ChiselSoft", 1, true, 5, 0, 120, 30, true, "Linear",
      {"enabled": true, "blend": "Screen", "opacity": 0.75}, ["Rgb", [1, 1, 1, 0], 1],
      [true, "Multiply", 0.75], ["Rgb", [0, 0, 0, 0], 1])");
  const Effect plain_bevel{Effect::BevelEmboss{sample_bevel(false)}};
  // Fifteen elements are the shortest accepted array. A missing sub-effect and an explicit null at
  // position 16 or 17 all read as an empty optional.
  EXPECT_EQ(*records::read_effect(J(R"({"BevelEmboss": )" + bevel15 + "]}")), plain_bevel);
  EXPECT_EQ(*records::read_effect(J(R"({"BevelEmboss": )" + bevel15 + ", null]}")), plain_bevel);
  EXPECT_EQ(*records::read_effect(J(R"({"BevelEmboss": )" + bevel15 + ", null, null]}")), plain_bevel);
  json::Value object_bevel = records::to_json(plain_bevel);
  // The same rule is checked for objects: removing both optional keys from the written form must
  // give the same bevel as leaving them null.
  object_bevel.as_object().find("BevelEmboss")->as_object().erase("contour");
  object_bevel.as_object().find("BevelEmboss")->as_object().erase("texture");
  EXPECT_EQ(*records::read_effect(object_bevel), plain_bevel);
}

struct EffectsErrorCase {
  const char* what;
  std::string text;
  const char* message;
};

// A successful read returns a marker that matches no expected message, so a text that is wrongly
// accepted fails its case instead of passing unnoticed.
std::string effect_error(const std::string& text) {
  auto r = records::read_effect(J(text));
  return r ? "<read>" : r.error().message;
}

TEST(RecordsEffects, ErrorTexts) {
  const std::string no_noise = shadow_object();
  std::string without_noise = no_noise;
  // Eleven characters cover the member and its trailing comma. Removing the comma too keeps the
  // rest valid JSON, so the reader reports the missing field and not a syntax error.
  without_noise.replace(without_noise.find(R"("noise": 0,)"), 11, "");
  std::string angle_text = no_noise;
  angle_text.replace(angle_text.find(R"("angle": 120)"), 12, R"("angle": "120")");
  // The messages depend on how a kind holds its data. DropShadow wraps a record, so its bare name
  // asks for a newtype variant and its payload may be an array. ColorOverlay holds its members
  // directly, so its bare name asks for a struct variant and an array is refused. Length errors
  // quote the full count even where trailing elements are optional: fourteen bevel elements are
  // one short of the accepted fifteen, yet the text says 17. A pair that is too short and one that
  // is too long get different messages.
  const EffectsErrorCase cases[] = {
      {"ten elements", R"({"DropShadow": )" + shadow_array(true) + "}",
       "invalid length 10, expected struct Shadow with 11 elements"},
      {"bare kind", R"("DropShadow")", "invalid type: unit variant, expected newtype variant"},
      {"bare overlay kind", R"("ColorOverlay")",
       "invalid type: unit variant, expected struct variant"},
      {"bare unknown", R"("Shadow")",
       "unknown variant `Shadow`, expected one of `DropShadow`, `InnerShadow`, `OuterGlow`, "
       "`InnerGlow`, `Stroke`, "
       "`ColorOverlay`, `GradientOverlay`, `PatternOverlay`, `Satin`, `BevelEmboss`"},
      {"lower-case kind", R"({"dropShadow": {}})",
       "unknown variant `dropShadow`, expected one of `DropShadow`, `InnerShadow`, `OuterGlow`, "
       "`InnerGlow`, `Stroke`, "
       "`ColorOverlay`, `GradientOverlay`, `PatternOverlay`, `Satin`, `BevelEmboss`"},
      {"empty object", "{}", "invalid value: map, expected map with a single key"},
      {"two kinds", R"({"DropShadow": {}, "Stroke": {}})",
       "invalid value: map, expected map with a single key"},
      {"number", "5", "invalid type: integer `5`, expected string or map"},
      {"array", "[]", "invalid type: sequence, expected string or map"},
      {"null shadow", R"({"InnerShadow": null})", "invalid type: null, expected struct Shadow"},
      {"null glow", R"({"OuterGlow": 3})", "invalid type: integer `3`, expected struct Glow"},
      {"stroke text", R"({"Stroke": "x"})", "invalid type: string \"x\", expected struct StrokeFx"},
      {"satin bool", R"({"Satin": true})", "invalid type: boolean `true`, expected struct Satin"},
      {"bevel null", R"({"BevelEmboss": null})", "invalid type: null, expected struct Bevel"},
      {"missing noise", R"({"DropShadow": )" + without_noise + "}", "missing field `noise`"},
      {"angle as text", R"({"DropShadow": )" + angle_text + "}",
       "invalid type: string \"120\", expected f32"},
      {"colour overlay array",
       std::string(R"({"ColorOverlay": [)") + kCommonJson + ", " + kColorJson + "]}",
       "invalid type: sequence, expected struct variant"},
      {"gradient overlay without dither",
       std::string(R"({"GradientOverlay": {"common": )") + kCommonJson +
           R"(, "gradient": [[], [], "Linear", 0, 1, false, false, [0, 0]]}})",
       "missing field `dither`"},
      {"phase of one",
       std::string(R"({"PatternOverlay": {"common": )") + kCommonJson +
           R"(, "name": "", "id": "", "scale": 1, "phase": [3]}})",
       "invalid length 1, expected a tuple of size 2"},
      {"phase of three",
       std::string(R"({"PatternOverlay": {"common": )") + kCommonJson +
           R"(, "name": "", "id": "", "scale": 1, "phase": [1, 2, 3]}})",
       "invalid length 3, expected fewer elements in array"},
      {"pattern without id",
       std::string(R"({"PatternOverlay": {"common": )") + kCommonJson +
           R"(, "name": "", "scale": 1}})",
       "missing field `id`"},
      {"bevel without enabled", R"({"BevelEmboss": {}})", "missing field `enabled`"},
      {"bevel of 14",
       R"({"BevelEmboss": [true, "InnerBevel", "Smooth", 1, true, 5, 0, 120, 30, true, "Linear",
          [true, "Screen", 1], ["Rgb", [1, 1, 1, 0], 1], [true, "Multiply", 1]]})",
       "invalid length 14, expected struct Bevel with 17 elements"},
      {"null common", R"({"Satin": {"common": null}})",
       "invalid type: null, expected struct FxCommon"},
  };
  for (const EffectsErrorCase& c : cases) EXPECT_EQ(effect_error(c.text), c.message) << c.what;

  auto list_error = [](const std::string& text) {
    auto r = records::read_effect_list(J(text));
    return r ? std::string("<read>") : r.error().message;
  };
  EXPECT_EQ(list_error(R"({"effects": []})"), "invalid type: map, expected a sequence");
  // Two valid effects come first, so the failure of the third shows that one bad element refuses
  // the whole list. The message is that of the element alone, without its position.
  EXPECT_EQ(list_error(R"([{"DropShadow": )" + shadow_object() + R"(}, {"DropShadow": )" + shadow_object() +
                       R"(}, {"Glow": {}}])"),
            "unknown variant `Glow`, expected one of `DropShadow`, `InnerShadow`, `OuterGlow`, `InnerGlow`, `Stroke`, "
            "`ColorOverlay`, `GradientOverlay`, `PatternOverlay`, `Satin`, `BevelEmboss`");
}

TEST(RecordsEffects, StylePresets) {
  // The first preset sets both optional members and the second leaves both empty. The first also
  // carries the full effect list, so the nested records are exercised inside a preset as well.
  const std::vector<styles::StylePreset> presets = {
      {"Shadowed", every_kind(), BlendMode::Screen, 0.5f},
      {"Plain", {}, std::nullopt, std::nullopt},
  };
  const json::Value written = styles::write_style_presets(presets);
  EXPECT_TRUE(written.as_array()[1].find("blend")->is_null());
  EXPECT_TRUE(written.as_array()[1].find("fill_opacity")->is_null());
  // The value goes through compact text and is parsed again, so the comparison covers what would
  // be stored and not just the JSON tree in memory.
  auto back = styles::read_style_presets(J(json::write_compact(written)));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, presets);

  // The first preset is an object with an unknown key, the second an array that ends after the
  // effects. Both leave the optional blend and fill opacity empty.
  auto minimal = styles::read_style_presets(J(R"([{"name": "A", "effects": [], "author": "me"}, ["B", []]])"));
  ASSERT_TRUE(minimal) << minimal.error().message;
  EXPECT_EQ(*minimal, (std::vector<styles::StylePreset>{{"A", {}, std::nullopt, std::nullopt},
                                                        {"B", {}, std::nullopt, std::nullopt}}));

  auto preset_error = [](const char* text) {
    auto r = styles::read_style_presets(J(text));
    return r ? std::string("<read>") : r.error().message;
  };
  EXPECT_EQ(preset_error(R"([{"name": "A"}])"), "missing field `effects`");
  // The error from the nested effect comes through unchanged, with nothing added about the preset
  // that holds it.
  EXPECT_EQ(preset_error(R"([{"name": "A", "effects": [{"Glow": {}}]}])"),
            "unknown variant `Glow`, expected one of `DropShadow`, `InnerShadow`, `OuterGlow`, `InnerGlow`, `Stroke`, "
            "`ColorOverlay`, `GradientOverlay`, `PatternOverlay`, `Satin`, `BevelEmboss`");
  // Twenty-four characters reach just past the refused name to the first letter of "expected", so
  // the check does not depend on the list of blend names that follows.
  EXPECT_EQ(preset_error(R"([{"name": "A", "effects": [], "blend": "Add"}])").substr(0, 24), "unknown variant `Add`, e");
}

}  // namespace
}  // namespace records_effects_test
