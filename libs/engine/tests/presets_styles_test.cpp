// Layer-style presets: the persisted record read and written, the built-in library a fresh
// session lists, the five commands through the session (saving a style from a layer, applying
// one as one undo step, editing and restoring the groups) and the thumbnails, whose swatch is
// checked against cairo filling the same rounded square.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"
#include "layer/layer_style.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine {
namespace presets_styles_test {
namespace {

using namespace testing;
using presets::styles::StylePreset;
namespace fx = corvanthel_doc::effects;
using corvanthel_color::blend::BlendMode;

// Gives a session with one open document. The tests below count on two of its layers: a front one
// named "Background" and an active one named "Layer 1", which a style goes to when no target is
// given.
Session with_document() {
  Session s;
  s.add_document(small_document(), std::nullopt);
  return s;
}

// Takes the same JSON parameters as a layer-style command. The result is empty when no effect
// could be made, so a caller that dereferences it at once must pass a kind that is known.
std::optional<fx::Effect> layer_style_effect(const char* kind, const char* params) {
  return layer_style::effect_from_params(kind, parse(params));
}

// The number of undo steps behind the present state. Tests compare two readings rather than rely
// on an absolute count.
std::uint64_t steps(const Session& s) { return s.active_doc()->history.past().size(); }

// The reference points into the document that is current at the time of the call. A command puts a
// new document in place, so look the layer up again after each one instead of keeping the
// reference.
const corvanthel_doc::Layer& layer_named(const Session& s, std::string_view name) {
  for (const auto& l : s.active_doc()->doc->layers)
    if (l.name == name) return l;
  // ADD_FAILURE marks the test as failed without leaving the function, which an ASSERT macro could
  // not do here because a value is returned. The front layer then serves as a valid reference, so
  // the document must have at least one layer.
  ADD_FAILURE() << "no layer " << name;
  return s.active_doc()->doc->layers.front();
}

// The order of groups, presets and effects is part of the expected value, since all three are
// arrays. Other tests reach presets by position, such as styles[1].items[6] for "Hollow", so
// inserting or moving a built-in style means adjusting those indices as well.
TEST(StylePresets, AFreshSessionListsTheLibraryWhole) {
  Session s;
  // A null blend or fill opacity means that the preset sets none. The 0.0 of "Hollow" is a real
  // value and must stay distinct from null.
  EXPECT_EQ(run(s, "style.presets.list"), parse(R"json({"groups": [
    {"name": "Basics", "presets": [
      {"name": "Default Style (None)", "effects": [], "blend": null, "fillOpacity": null},
      {"name": "Drop Shadow", "effects": ["Drop Shadow"], "blend": null, "fillOpacity": null},
      {"name": "Soft Shadow", "effects": ["Drop Shadow"], "blend": null, "fillOpacity": null},
      {"name": "Black Stroke", "effects": ["Stroke"], "blend": null, "fillOpacity": null},
      {"name": "White Stroke", "effects": ["Stroke"], "blend": null, "fillOpacity": null},
      {"name": "Inner Shadow", "effects": ["Inner Shadow"], "blend": null, "fillOpacity": null},
      {"name": "Outer Glow", "effects": ["Outer Glow"], "blend": null, "fillOpacity": null},
      {"name": "Emboss", "effects": ["Bevel & Emboss"], "blend": null, "fillOpacity": null}]},
    {"name": "Text Effects", "presets": [
      {"name": "Neon Blue", "effects": ["Color Overlay", "Inner Glow", "Outer Glow"],
       "blend": null, "fillOpacity": null},
      {"name": "Neon Pink", "effects": ["Color Overlay", "Inner Glow", "Outer Glow"],
       "blend": null, "fillOpacity": null},
      {"name": "Chrome", "effects": ["Gradient Overlay", "Bevel & Emboss", "Stroke"],
       "blend": null, "fillOpacity": null},
      {"name": "Gold", "effects": ["Gradient Overlay", "Bevel & Emboss", "Drop Shadow"],
       "blend": null, "fillOpacity": null},
      {"name": "Comic Outline", "effects": ["Color Overlay", "Stroke", "Drop Shadow"],
       "blend": null, "fillOpacity": null},
      {"name": "Letterpress", "effects": ["Color Overlay", "Inner Shadow", "Drop Shadow"],
       "blend": null, "fillOpacity": null},
      {"name": "Hollow", "effects": ["Stroke"], "blend": null, "fillOpacity": 0.0}]},
    {"name": "Buttons", "presets": [
      {"name": "Glass",
       "effects": ["Gradient Overlay", "Inner Glow", "Bevel & Emboss", "Drop Shadow"],
       "blend": null, "fillOpacity": null},
      {"name": "Gel Green", "effects": ["Gradient Overlay", "Inner Shadow", "Bevel & Emboss"],
       "blend": null, "fillOpacity": null},
      {"name": "Pressed", "effects": ["Color Overlay", "Inner Shadow", "Stroke"],
       "blend": null, "fillOpacity": null},
      {"name": "Pill Red", "effects": ["Gradient Overlay", "Bevel & Emboss", "Drop Shadow"],
       "blend": null, "fillOpacity": null},
      {"name": "Flat Shadow", "effects": ["Color Overlay", "Drop Shadow"],
       "blend": null, "fillOpacity": null},
      {"name": "Satin Plum", "effects": ["Color Overlay", "Satin", "Bevel & Emboss"],
       "blend": null, "fillOpacity": null}]}]})json"));
}

TEST(StylePresets, TheRecipesSetWhatTheyName) {
  const auto library = presets::styles::builtin();
  // std::get throws when the variant holds another kind, so each of these lookups also checks that
  // the effect at that position is of the named type. The references stay valid because `library`
  // lives to the end of the test.
  const auto& drop = std::get<fx::Effect::DropShadow>(library[0].items[1].effects[0].kind);
  EXPECT_EQ(drop.distance, 6.0f);
  EXPECT_EQ(drop.size, 8.0f);
  // 0.6 has no exact binary form, so the comparison allows a few units in the last place. 6.0 and
  // 8.0 are exact and are compared with plain equality.
  EXPECT_FLOAT_EQ(drop.common.opacity, 0.6f);
  EXPECT_EQ(drop.common.blend, BlendMode::Multiply);  // the kind's own, unnamed
  EXPECT_EQ(drop.angle, 120.0f);
  const auto& emboss = std::get<fx::Effect::BevelEmboss>(library[0].items[7].effects[0].kind);
  EXPECT_EQ(emboss.style, fx::BevelStyle::Emboss);
  EXPECT_FLOAT_EQ(emboss.depth, 1.2f);
  const auto& stroke = std::get<fx::Effect::Stroke>(library[1].items[6].effects[0].kind);
  EXPECT_EQ(stroke.position, fx::StrokePosition::Inside);
  // Channels are compared exactly, which works because the expected value comes from the same
  // single-precision division: 0x22 is 34, and 34 / 255 is about 0.133.
  EXPECT_EQ(std::get<corvanthel_color::Color>(stroke.paint.kind).c,
            (std::array<float, 4>{float(0x22) / 255, float(0x22) / 255, float(0x22) / 255, 0}));
  const auto& glow = std::get<fx::Effect::InnerGlow>(library[2].items[0].effects[1].kind);
  EXPECT_EQ(glow.common.blend, BlendMode::Screen);
  const auto& chrome = std::get<fx::Effect::GradientOverlay>(library[1].items[2].effects[0].kind);
  EXPECT_EQ(chrome.gradient.stops.front().second.c,
            (std::array<float, 4>{float(0x3a) / 255, float(0x3f) / 255, float(0x47) / 255, 0}));
  const auto& letterpress = std::get<fx::Effect::DropShadow>(library[1].items[5].effects[2].kind);
  EXPECT_EQ(letterpress.common.blend, BlendMode::Screen);
  EXPECT_EQ(letterpress.color.c, (std::array<float, 4>{1, 1, 1, 0}));
  // Only "Hollow" has a fill opacity, none a blend mode; names are distinct.
  std::set<std::string> names;
  // A set drops repeats, so the size check below fails both for a repeated name and for a changed
  // number of styles: 8 + 7 + 6 = 21. Distinct names matter because a lookup without a group stops
  // at the first match.
  for (const auto& g : library)
    for (const StylePreset& p : g.items) {
      names.insert(p.name);
      EXPECT_FALSE(p.blend) << p.name;
      EXPECT_EQ(p.fill_opacity.has_value(), p.name == "Hollow") << p.name;
    }
  EXPECT_EQ(names.size(), 21u);
  // The value is checked apart from its presence, because 0 must not be mistaken for "no fill
  // opacity".
  EXPECT_EQ(*library[1].items[6].fill_opacity, 0.0f);
  // Written and read back, every group gives the same presets.
  for (const auto& g : library) {
    SCOPED_TRACE(g.name);
    const json::Value written = presets::styles::write_style_presets(g.items);
    // The record goes through text and the parser, not just through JSON values in memory, so a
    // number that lost precision when printed would show up as a difference.
    auto back = presets::styles::read_style_presets(parse(json::write_compact(written)));
    // This has to be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, g.items);
  }
}

// A preset may be an object with named fields or an array in field order. Blend and fill opacity
// may be left out in both forms, name and effects may not, and an object's unknown keys are
// skipped.
TEST(StylePresets, ReadersAndTheirMessages) {
  struct Case {
    const char* text;
    const char* outcome;  // the names read, or the message
  };
  // In array form ["Gold", []] is enough, while ["Gold"] fails for want of effects; the message
  // still speaks of 4 elements, the full length. A fifth element is refused. When both required
  // fields are missing, the name is the one reported.
  const Case presets_cases[] = {
      {R"([{"name": "Gold", "effects": []}])", "Gold"},
      {R"([["Gold", []], ["Silver", [], null, 0.5], {"name": "X", "effects": [], "comment": 1}])",
       "Gold Silver X"},
      {R"([{"name": "Gold"}])", "missing field `effects`"},
      {R"([{"effects": []}])", "missing field `name`"},
      {R"([{}])", "missing field `name`"},
      {R"([["Gold"]])", "invalid length 1, expected struct StylePreset with 4 elements"},
      {R"([[]])", "invalid length 0, expected struct StylePreset with 4 elements"},
      {R"([["Gold", [], null, null, 1]])", "invalid length 5, expected fewer elements in array"},
      {R"({"name": "Gold"})", "invalid type: map, expected a sequence"},
      {R"([3])", "invalid type: integer `3`, expected struct StylePreset"},
  };
  for (const Case& c : presets_cases) {
    SCOPED_TRACE(c.text);
    auto r = presets::styles::read_style_presets(parse(c.text));
    std::string got;
    // Success and failure share one string: names are joined with single blanks, so two presets
    // read as "Gold Silver", and a failure gives its message. A row that fails where it should
    // succeed therefore shows the reason in the test output.
    if (r) {
      for (const StylePreset& p : *r) got += (got.empty() ? "" : " ") + p.name;
    } else {
      got = r.error().message;
    }
    EXPECT_EQ(got, c.outcome);
  }
  // The reader takes whole numbers for the fill opacity and does not limit them: 250 comes back as
  // 250.0. Limiting happens in style.presets.new, where 150 becomes 1.0.
  const auto silver = *presets::styles::read_style_presets(
      parse(R"([["S", [], null, 1], ["T", [], "Multiply", 250]])"));
  EXPECT_EQ(silver[0].fill_opacity, 1.0f);
  EXPECT_EQ(silver[1].fill_opacity, 250.0f);
  EXPECT_EQ(silver[1].blend, BlendMode::Multiply);
  // A fill opacity that is not finite is written as null and reads back as none.
  const StylePreset odd{"odd", {}, std::nullopt, std::nanf("")};
  // NaN never equals itself, so comparing the preset with its copy could not pass. The test looks
  // at the written null and at the missing value after reading instead.
  const json::Value written = presets::styles::write_style_presets({odd});
  EXPECT_TRUE(written.as_array()[0].find("fill_opacity")->is_null());
  EXPECT_FALSE((*presets::styles::read_style_presets(written))[0].fill_opacity);

  // Both fields of a group are required, so its array form needs exactly two elements. The last
  // row shows that an error inside a nested preset comes out with its own message, without naming
  // the group.
  const Case group_cases[] = {
      {R"([["Basics", []]])", "Basics"},
      {R"([{"name": "Basics", "items": [["Gold", []]]}, ["More", []]])", "Basics More"},
      {R"([{"name": "Basics"}])", "missing field `items`"},
      {R"([["Basics"]])", "invalid length 1, expected struct Group with 2 elements"},
      {R"([["Basics", [], 3]])", "invalid length 3, expected fewer elements in array"},
      {R"([{"name": "B", "items": [{"name": "G"}]}])", "missing field `effects`"},
  };
  for (const Case& c : group_cases) {
    SCOPED_TRACE(c.text);
    auto r = presets::styles::read_style_groups(parse(c.text));
    std::string got;
    if (r) {
      for (const auto& g : *r) got += (got.empty() ? "" : " ") + g.name;
    } else {
      got = r.error().message;
    }
    EXPECT_EQ(got, c.outcome);
  }
}

TEST(StylePresets, ListingForm) {
  // The listing gives the fill opacity as a rounded percentage: 0.125 is 12.5 %, a tie that goes
  // up to 13.0. The value is exact in binary, so the tie is a true one. The key is `fillOpacity`
  // here but `fill_opacity` in the persisted record, and the blend mode appears under its display
  // name.
  const StylePreset p{"P", {}, BlendMode::LinearDodge, 0.125f};
  EXPECT_EQ(p.to_json(), parse(R"json({"name": "P", "effects": [], "blend": "Linear Dodge (Add)",
                                   "fillOpacity": 13.0})json"));
}

TEST(StylePresets, RecordsWhole) {
  const char* rows[][2] = {{"style.presets.list", "Style Presets"},
                           {"style.presets.apply", "Apply Style"},
                           {"style.presets.new", "New Style…"},
                           {"style.presets.edit", "Edit Style Presets"},
                           {"style.presets.reset", "Restore Default Styles"}};
  const Session empty;
  Session open = with_document();
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    const std::string_view id = row[0];
    const CommandSpec* spec = commands::find(id);
    // The lines below dereference the pointer, so an unknown id has to end the test here.
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, row[1]);
    // Listing is the one command of the five that is not marked as mutating.
    EXPECT_EQ(spec->mutating, id != "style.presets.list");
    EXPECT_TRUE(spec->menu.empty());
    EXPECT_FALSE(spec->shortcut.has_value());
    // These two work on a layer and so need a document. The others touch just the preset lists and
    // stay enabled in an empty session.
    const bool needs_layer = id == "style.presets.apply" || id == "style.presets.new";
    // `enabled` returns the reason why a command cannot run; no value means that it can.
    EXPECT_EQ(spec->enabled(empty),
              needs_layer ? std::optional<std::string>("no document open") : std::nullopt);
    EXPECT_FALSE(spec->enabled(open).has_value());
  }
}

TEST(StylePresets, NewSavesTheLayersStyle) {
  Session s = with_document();
  // "Layer 1" with a multiply blend, fill 40 % and one stroke.
  run(s, "style.presets.apply", R"({"preset": "Black Stroke"})");
  // The session holds its document as shared and const, so the test edits a copy and then puts
  // that in place. This bypasses the history and adds no undo step.
  corvanthel_doc::Document doc = *s.active_doc()->doc;
  // The pointer leads into the local copy and must not be used once that copy has been moved into
  // the session.
  corvanthel_doc::Layer* l = doc.layer_mut(*s.active_doc()->active_layer());
  l->blend = BlendMode::Multiply;
  l->fill_opacity = 0.4f;
  s.active_doc()->doc = std::make_shared<const corvanthel_doc::Document>(std::move(doc));
  // For a refused row the last three fields are not looked at, because the loop continues after
  // comparing the message.
  struct Case {
    const char* params;
    std::string outcome;  // the result, or the message
    std::size_t effects;
    std::optional<BlendMode> blend;
    std::optional<float> fill;
  };
  // The rows share one session and their order matters. A missing or blank name becomes "Style",
  // so the second such row gets "Style 2". "Soft Shadow" gets a number even in the new group
  // "Mine", since "Basics" already has that name. A missing or blank group means the first one. An
  // explicit blend counts even with includeBlending off, and an unknown one is dropped without an
  // error.
  const Case cases[] = {
      {"{}", R"({"effects":1,"group":"Basics","name":"Style"})", 1, BlendMode::Multiply, 0.4f},
      {R"({"name": " "})", R"({"effects":1,"group":"Basics","name":"Style 2"})", 1,
       BlendMode::Multiply, 0.4f},
      {R"({"name": "Soft Shadow", "includeEffects": false, "group": "Mine"})",
       R"({"effects":0,"group":"Mine","name":"Soft Shadow 2"})", 0, BlendMode::Multiply, 0.4f},
      {R"({"includeBlending": false, "blend": "multiply", "name": "B"})",
       R"({"effects":1,"group":"Basics","name":"B"})", 1, BlendMode::Multiply, std::nullopt},
      {R"({"includeBlending": false, "blend": "nonsense", "name": "C"})",
       R"({"effects":1,"group":"Basics","name":"C"})", 1, std::nullopt, std::nullopt},
      {R"({"fillOpacity": 150, "name": "D", "group": "  "})",
       R"({"effects":1,"group":"Basics","name":"D"})", 1, BlendMode::Multiply, 1.0f},
      {R"({"fillOpacity": -5, "name": "E", "effects": [["dropShadow"], ["satin", {}]]})",
       R"({"effects":2,"group":"Basics","name":"E"})", 2, BlendMode::Multiply, 0.0f},
      {R"({"includeEffects": false, "includeBlending": false, "effects": []})",
       "invalid parameters for `style.presets.new`: include effects and/or blending options",
       0,
       {},
       {}},
      {R"({"effects": ["dropShadow"]})",
       "invalid parameters for `style.presets.new`: each effect is [kind, params]",
       0,
       {},
       {}},
      {R"({"effects": [["dropShadow"], ["glowy", {}]]})",
       "invalid parameters for `style.presets.new`: unknown effect glowy",
       0,
       {},
       {}},
      {R"({"layer": 999})", "no such layer LayerId(999)", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // Read anew for every row, because each saved preset raises the counter. A success must raise
    // it by exactly one and a refusal must leave it alone.
    const auto revision = s.preset_state->revision;
    auto r = s.execute("style.presets.new", parse(c.params));
    if (!r) {
      EXPECT_EQ(to_string(r.error()), c.outcome);
      EXPECT_EQ(s.preset_state->revision, revision);
      continue;
    }
    EXPECT_EQ(json::write_compact(*r), c.outcome);
    EXPECT_EQ(s.preset_state->revision, revision + 1);
    const std::string name = r->find("name")->as_string();
    // A search without a group finds the new preset because the command has made its name unique
    // across the whole library.
    const auto at = presets::find(s.preset_state->styles, name, std::nullopt);
    ASSERT_TRUE(at);
    const StylePreset& p = s.preset_state->styles[at->group].items[at->item];
    EXPECT_EQ(p.effects.size(), c.effects);
    EXPECT_EQ(p.blend, c.blend);
    EXPECT_EQ(p.fill_opacity, c.fill);
  }
  // The missing group "Mine" was added at the end of the list, and no later row creates another.
  EXPECT_EQ(s.preset_state->styles.back().name, "Mine");
}

// Targets default to the active layer. A style replaces what the layer has unless "add" is set,
// and the whole application either takes place or changes nothing.
TEST(StylePresets, ApplyIsOneStepOnTheTargets) {
  // Fill opacity without a blend mode: "add" leaves the layer's alone, replacing sets it.
  Session s = with_document();
  // Writing to the list directly leaves `revision` untouched, which the check for 0 further down
  // depends on.
  s.preset_state->styles[0].items.push_back({"Faint", {}, std::nullopt, 0.3f});
  // Ids are kept as plain numbers, so they stay usable after commands have replaced the document
  // and its layers.
  const std::uint64_t layer1 = s.active_doc()->active_layer()->value;
  const std::uint64_t background = s.active_doc()->doc->layers.front().id.value;
  run(s, "style.presets.apply", R"({"preset": "Faint", "add": true})");
  EXPECT_EQ(layer_named(s, "Layer 1").fill_opacity, 1.0f);
  run(s, "style.presets.apply", R"({"preset": "Faint"})");
  EXPECT_EQ(layer_named(s, "Layer 1").fill_opacity, 0.3f);
  run(s, "style.presets.apply", R"({"preset": "Drop Shadow"})");
  // "Drop Shadow" names no fill opacity, yet replacing a style puts the layer's back to 1.0, so
  // the 0.3 of "Faint" does not linger.
  EXPECT_EQ(layer_named(s, "Layer 1").fill_opacity, 1.0f);
  // "add" appends after what the layer has.
  run(s, "style.presets.apply", R"({"preset": "Black Stroke", "add": true})");
  // One effect from "Drop Shadow" plus one from "Black Stroke".
  EXPECT_EQ(layer_named(s, "Layer 1").effects.items.size(), 2u);
  EXPECT_TRUE(layer_named(s, "Background").effects.items.empty());

  // The Background becomes "Layer 0", unlocked, before its style is set.
  const json::Value r = run(s, "style.presets.apply",
                            json::write_compact(json::Object{
                                {"preset", "Gold"}, {"layers", json::Array{"a", background}}}));
  // The "a" in the target list is no number and is skipped without an error. The result names just
  // the layer that got the style, and its id is the same after the promotion to "Layer 0".
  EXPECT_EQ(r, (json::Value(json::Object{{"layers", json::Array{background}}, {"style", "Gold"}})));
  const auto& promoted = *s.active_doc()->doc->layer({background});
  EXPECT_EQ(promoted.name, "Layer 0");
  EXPECT_FALSE(promoted.locks.transparency);
  EXPECT_FALSE(promoted.locks.position);
  EXPECT_EQ(promoted.effects.items.size(), 3u);

  struct Case {
    std::string params;
    std::string message;
  };
  // An empty target list is an error, whereas a missing one means the active layer. "Gold" sits in
  // "Text Effects", so naming "Buttons" hides it. In the last row the first target exists and the
  // second does not, which shows that targets are checked before the document changes.
  const Case failures[] = {
      {R"({"preset": "Gold", "layers": []})",
       "invalid parameters for `style.presets.apply`: no target layers"},
      {R"({"preset": " "})", "invalid parameters for `style.presets.apply`: missing `preset`"},
      {R"({"preset": "Gold", "group": "Buttons"})",
       R"(invalid parameters for `style.presets.apply`: no style "Gold" (see style.presets.list))"},
      {json::write_compact(json::Object{{"preset", "Glass"}, {"layers", json::Array{layer1, 999}}}),
       "no such layer LayerId(999)"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.params);
    // Keeps the old document alive and compares pointers later. Even an equal but rebuilt document
    // would fail, so a refused command must not touch it at all.
    const auto before = s.active_doc()->doc;
    const auto at = steps(s);
    EXPECT_EQ(run_error(s, "style.presets.apply", c.params), c.message);
    EXPECT_EQ(s.active_doc()->doc, before);
    EXPECT_EQ(steps(s), at);
  }
  // Applying a style changes the document, not the preset lists, so the counter has not moved
  // through all the calls above.
  EXPECT_EQ(s.preset_state->revision, 0u);

  // Twice under one "coalesce" key: one step.
  Session t = with_document();
  const auto at = steps(t);
  run(t, "style.presets.apply", R"({"preset": "Glass", "coalesce": "k"})");
  run(t, "style.presets.apply", R"({"preset": "Glass", "coalesce": "k"})");
  // The second call with the key "k" joins the step of the first instead of adding its own.
  EXPECT_EQ(steps(t), at + 1);
  EXPECT_EQ(t.active_doc()->history.current_label(), "Apply Style: Glass");
  // Four and not eight effects: without "add" the second application replaced those of the first.
  EXPECT_EQ(layer_named(t, "Layer 1").effects.items.size(), 4u);
}

TEST(StylePresets, APatternOverlayNamesItsPattern) {
  Session s = with_document();
  // The effect is built although no pattern of that name exists, since it just stores the name.
  // The dereference relies on that.
  s.preset_state->styles[0].items.push_back(
      {"Tiled", {*layer_style_effect("patternOverlay", R"({"pattern": "Nowhere"})")}, {}, {}});
  // The name is resolved when the style is applied. The message carries the name of the pattern
  // overlay command rather than style.presets.apply, because the error comes from the step that
  // sets the effect.
  EXPECT_EQ(
      run_error(s, "style.presets.apply", R"({"preset": "Tiled"})"),
      R"(invalid parameters for `layer.layerStyle.patternOverlay`: no pattern "Nowhere" (see pattern.list))");
}

TEST(StylePresets, ResetReplacesOrAppends) {
  Session s;
  // Appending keeps the three groups and adds the built-in three again, 3 + 3 = 6. Names already
  // taken get a number starting at 1, unlike new presets, whose numbering starts at 2.
  EXPECT_EQ(run(s, "style.presets.reset", R"({"append": true})"), parse(R"({"groups": 6})"));
  std::vector<std::string> names;
  for (const auto& g : s.preset_state->styles) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Basics", "Text Effects", "Buttons", "Basics 1",
                                             "Text Effects 1", "Buttons 1"}));
  // "yes" is a string and not the boolean true, so it counts as not appending and the six groups
  // are replaced by three.
  EXPECT_EQ(run(s, "style.presets.reset", R"({"append": "yes"})"), parse(R"({"groups": 3})"));
  EXPECT_EQ(s.preset_state->styles, presets::styles::builtin());
  EXPECT_EQ(s.preset_state->revision, 2u);
  EXPECT_EQ(run(s, "style.presets.edit", R"({"action": "deleteGroup", "group": "Buttons"})"),
            parse(R"({"deleted": 6, "group": "Buttons"})"));
  EXPECT_EQ(s.preset_state->revision, 3u);
}

// cairo's coverage of the rounded square the thumbnail's swatch is, at S × S.
std::vector<double> cairo_square(int S) {
  // An A8 surface stores one alpha byte per pixel and starts out clear. Filled with cairo's
  // default opaque source, it holds the coverage itself.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, S, S);
  cairo_t* cr = cairo_create(surface);
  // For S = 64 the margin is round(12.8) = 13 and the radius 7.68, so the square runs from 13 to
  // 51. It is symmetric, which is why x0 and x1 serve for both axes.
  const double m = std::round(S * 0.2), r = S * 0.12;
  const double x0 = m, x1 = S - m;
  cairo_new_sub_path(cr);
  // cairo_arc draws a straight line from the current point to the start of the arc, so the four
  // corners, taken in order, bring the right, bottom and left edges with them. Closing the path
  // adds the top one.
  cairo_arc(cr, x1 - r, x0 + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x1 - r, x1 - r, r, 0, M_PI / 2);
  cairo_arc(cr, x0 + r, x1 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + r, x0 + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
  // Pending drawing must be flushed before the pixel memory is read directly.
  cairo_surface_flush(surface);
  std::vector<double> out;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows may be padded, so a row starts at y * stride and not at y * S.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) out.push_back(data[y * stride + x] / 255.0);
  // The pixels have been copied by now; the data pointer is invalid once the surface is gone.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

TEST(StylePresets, Thumbnails) {
  Session s;
  const StylePreset& none = s.preset_state->styles[0].items[0];
  // The edge is limited to 8 to 256 pixels: 0 and 5 give 8, and 1000 gives 256. Each pixel takes
  // four bytes, so 64 asks for 64 * 64 * 4 = 16384 bytes.
  for (const auto& [asked, edge] : {std::pair{0u, 8u}, {5u, 8u}, {64u, 64u}, {1000u, 256u}})
    EXPECT_EQ(presets::styles::thumbnail(s, none, asked).size(), std::size_t(edge) * edge * 4)
        << asked;
  const auto bytes = presets::styles::thumbnail(s, none, 64);
  const auto expected = cairo_square(64);
  double total = 0.0, total_expected = 0.0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const double alpha = bytes[i * 4 + 3] / 255.0;
    // Two rasterizers may differ a little on edge pixels, so each pixel has some room. The check
    // of the sum below is tighter and catches a small error that leans the same way everywhere.
    EXPECT_NEAR(alpha, expected[i], 0.05) << "pixel " << i % 64 << ", " << i / 64;
    total += alpha;
    total_expected += expected[i];
    if (alpha > 0) {
      // The full colour value is expected on half-covered edge pixels too, so the bytes are not
      // multiplied by alpha. Clear pixels are left out because their colour does not show.
      EXPECT_EQ(bytes[i * 4], 219);  // 0.86 of 255, rounded
    }
  }
  EXPECT_NEAR(total, total_expected, total_expected * 0.005);
  // The square spans columns 13 to 50; the corners are clear.
  EXPECT_EQ(bytes[3], 0);
  // Row 32 lies halfway down, far from the rounded corners, so the straight sides are met at full
  // height. The + 3 picks the alpha byte of the pixel.
  EXPECT_GT(bytes[(32 * 64 + 13) * 4 + 3], 0);
  EXPECT_EQ(bytes[(32 * 64 + 12) * 4 + 3], 0);
  EXPECT_GT(bytes[(32 * 64 + 50) * 4 + 3], 0);
  EXPECT_EQ(bytes[(32 * 64 + 51) * 4 + 3], 0);
  // A hollow style shows only its stroke: the middle of the square is clear.
  const StylePreset& hollow = s.preset_state->styles[1].items[6];
  EXPECT_EQ(presets::styles::thumbnail(s, hollow, 64)[(32 * 64 + 32) * 4 + 3], 0);
}

// The 21 built-in styles' thumbnails at 64 px, seven to a row in library order, against the
// stored sheet within one level (CORVANTHEL_UPDATE_GOLDEN=1 rewrites it: look at it first).
TEST(StylePresets, TheLibrarysThumbnailSheet) {
  Session s;
  // 7 * 3 cells hold exactly the 21 styles, giving a sheet of 448 by 192 pixels. Adding a built-in
  // style calls for new numbers here and a new stored sheet.
  constexpr std::size_t kEdge = 64, kColumns = 7, kRows = 3;
  constexpr std::size_t kWidth = kEdge * kColumns, kHeight = kEdge * kRows;
  std::vector<std::uint8_t> sheet(kWidth * kHeight * 4, 0);
  std::size_t cell = 0;
  for (const auto& g : s.preset_state->styles)
    for (const StylePreset& p : g.items) {
      const auto bytes = presets::styles::thumbnail(s, p, kEdge);
      // Cells fill from left to right, then downwards: cell 8 is column 1 of row 1, so its corner
      // is at (64, 64).
      const std::size_t ox = (cell % kColumns) * kEdge, oy = (cell / kColumns) * kEdge;
      // A thumbnail row has 256 bytes but a sheet row 1792, so the rows have to be copied one at a
      // time.
      for (std::size_t y = 0; y < kEdge; ++y)
        std::copy_n(&bytes[y * kEdge * 4], kEdge * 4, &sheet[((oy + y) * kWidth + ox) * 4]);
      ++cell;
    }
  ASSERT_EQ(cell, kColumns * kRows);
  const std::filesystem::path path = "golden/style_thumbnails.png";
  // Being set is what counts, whatever the value, so even "0" rewrites the file. The test then
  // goes on to compare against the sheet it has just written.
  if (std::getenv("CORVANTHEL_UPDATE_GOLDEN")) {
    auto raw =
        corvanthel_codecs::Image::from_raw(kWidth, kHeight, corvanthel_codecs::ChannelLayout::Rgba,
                                           corvanthel_codecs::SampleType::U8, sheet);
    ASSERT_TRUE(raw.has_value());
    auto png = corvanthel_codecs::encode(*raw, corvanthel_codecs::Format::Png, {});
    ASSERT_TRUE(png.has_value());
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before it is opened for reading below. The path is relative, so the test must run in the
    // directory that holds golden/.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives no bytes, and the failure shows when decoding is checked.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto stored = corvanthel_codecs::decode(bytes);
  ASSERT_TRUE(stored.has_value()) << path << " is missing (CORVANTHEL_UPDATE_GOLDEN=1 writes it)";
  // Size and layout have to match before the loop below, which uses the sheet's indices on the
  // stored pixels.
  ASSERT_EQ(stored->width, kWidth);
  ASSERT_EQ(stored->height, kHeight);
  ASSERT_EQ(stored->layout, corvanthel_codecs::ChannelLayout::Rgba);
  int worst = 0;
  for (std::size_t i = 0; i < sheet.size(); ++i)
    worst = std::max(worst, std::abs(int(sheet[i]) - int(stored->data[i])));
  // The largest difference over all channels counts, so a single byte that is off by two fails the
  // test.
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace presets_styles_test
}  // namespace corvanthel_engine
