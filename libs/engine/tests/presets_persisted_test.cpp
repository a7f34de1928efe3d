// The preset lists in the preferences file: what each form of the "presets" member loads, the
// all-or-nothing read, an unreadable member kept rather than overwritten, and the written file
// read back by a restarted session.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_engine/prefs_file.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/edit_menu_cmds.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace presets_persisted_test {
namespace {

using presets::PresetState;

// Which lists a load left at their defaults, one letter each: gradients, gradient, styles,
// shapes, pattern groups, tool presets, layer defaults; "-" where the list changed.
std::string unchanged(const PresetState& s) {
  const PresetState d = PresetState::initial();
  std::string out;
  out += s.gradients == d.gradients ? 'g' : '-';
  out += s.gradient == d.gradient ? 'c' : '-';
  out += s.styles == d.styles ? 's' : '-';
  out += s.shapes == d.shapes ? 'h' : '-';
  out += s.pattern_groups == d.pattern_groups ? 'p' : '-';
  out += s.tool_presets == d.tool_presets ? 't' : '-';
  out += s.layer_defaults == d.layer_defaults ? 'l' : '-';
  return out;
}

TEST(PresetsPersisted, EachFormOfTheMemberLoadsAllOrNothing) {
  struct Case {
    std::string_view presets;  // the member's text; empty: no member
    std::string_view kept;     // `unchanged` afterwards
    std::uint64_t revision;    // the preset state's revision afterwards
    bool warned;               // a "presets: " warning and the value kept aside
  };
  const Case cases[] = {
      {"", "gcshptl", 0, false},
      {"null", "gcshptl", 0, false},
      {"5", "gcshptl", 0, true},
      {R"("x")", "gcshptl", 0, true},
      {"{}", "gcshptl", 1, false},
      {R"({"gradients": []})", "-cshptl", 1, false},
      // "items" is required: the valid gradients beside it are not loaded either.
      {R"({"gradients": [], "styles": [{"name": "Mine"}]})", "gcshptl", 0, true},
      {R"({"styles": [["Mine", []]]})", "gc-hptl", 1, false},
      {R"({"styles": [{"items": [], "name": "Mine", "extra": 1}]})", "gc-hptl", 1, false},
      {R"({"styles": [["Mine"]]})", "gcshptl", 0, true},
      {R"({"styles": [["Mine", [], 1]]})", "gcshptl", 0, true},
      {R"({"brushes": [1, 2], "tool_presets": null})", "gcshptl", 1, false},
      {R"([null, null, []])", "gc-hptl", 1, false},
      {R"([null, null, null, null, null, null, null, null, null])", "gcshptl", 0, true},
      {R"({"pattern_groups": [["Mine", ["a", 1]]]})", "gcshptl", 0, true},
      {R"({"pattern_groups": [["Mine", ["a"]]], "tool_presets": []})", "gcsh--l", 1, false},
      {R"({"layer_defaults": 5})", "gcshptl", 0, true},
      {R"({"layer_defaults": {"dropShadow": {"distance": 4}}})", "gcshpt-", 1, false},
      {R"({"gradient": {"name": "Mine", "stops": [[0, "foreground"], [1, "background"]]}})",
       "g-shptl", 1, false},
      {R"({"shapes": [["Mine", [{"name": "Dot", "path": 7}]]]})", "gcshptl", 0, true},
      {R"({"tool_presets": [{"name": "Mine", "tool": "Brush Tool"}]})", "gcshp-l", 1, false},
  };
  for (const Case& c : cases) {
    const std::string text =
        c.presets.empty() ? std::string("{}") : "{\"presets\": " + std::string(c.presets) + "}";
    Session s;
    auto loaded = s.load_prefs_json(text);
    ASSERT_TRUE(loaded) << text;
    EXPECT_EQ(unchanged(*s.preset_state), c.kept) << text;
    EXPECT_EQ(s.preset_state->revision, c.revision) << text;
    ASSERT_EQ(loaded->size(), c.warned ? 1u : 0u) << text;
    if (c.warned) {
      EXPECT_TRUE(loaded->front().starts_with("presets: ")) << loaded->front();
      ASSERT_TRUE(s.unreadable_presets) << text;
      EXPECT_EQ(*s.unreadable_presets, testing::parse(c.presets)) << text;
    } else {
      EXPECT_FALSE(s.unreadable_presets) << text;
    }
  }
}

TEST(PresetsPersisted, LoadedValuesReplaceTheirLists) {
  Session s;
  ASSERT_TRUE(s.load_prefs_json(R"({"presets": {
      "styles": [["Mine", []], {"name": "Empty", "items": []}],
      "pattern_groups": [{"name": "P", "items": ["b", "a"]}],
      "tool_presets": [["Soft", "Brush Tool", {"size": 3}], {"name": "Bare", "tool": "Eraser"}],
      "layer_defaults": {"stroke": [1, 2]}}})"));
  const PresetState& p = *s.preset_state;
  ASSERT_EQ(p.styles.size(), 2u);
  EXPECT_EQ(p.styles[0].name, "Mine");
  EXPECT_EQ(p.styles[1].name, "Empty");
  EXPECT_EQ(p.pattern_groups, (std::vector<presets::Group<std::string>>{{"P", {"b", "a"}}}));
  ASSERT_EQ(p.tool_presets.size(), 2u);
  EXPECT_EQ(p.tool_presets[0].options, testing::parse(R"({"size": 3})"));
  EXPECT_EQ(p.tool_presets[1].tool, "Eraser");
  EXPECT_TRUE(p.tool_presets[1].options.is_null());
  EXPECT_EQ(p.layer_defaults.at("stroke"), testing::parse("[1, 2]"));
}

TEST(PresetsPersisted, AFreshStateWrittenAndReadBackIsTheSame) {
  Session first;
  const json::Value value = first.prefs_value();
  const json::Value* presets = value.find("presets");
  ASSERT_TRUE(presets);
  std::vector<std::string> keys;
  for (const auto& [k, v] : presets->as_object()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"custom_shapes", "gradient", "gradients", "layer_defaults",
                                      "pattern_groups", "shapes", "styles", "tool_presets"}));
  EXPECT_EQ(value.find("presetsUnreadable"), nullptr);

  // Changed lists, as a user's edits leave them, survive the restart in their order.
  Session edited;
  PresetState& e = *edited.preset_state;
  std::swap(e.gradients.front(), e.gradients.back());
  e.styles.pop_back();
  e.shapes.front().items.pop_back();
  e.tool_presets.push_back({"Mine", "Pencil", json::Value()});
  e.pattern_groups.push_back({"Mine", {"x"}});
  e.layer_defaults.emplace("satin", testing::parse(R"({"angle": 19})"));
  e.gradient = e.gradients[1].items[0];
  edit_menu_cmds::set_custom_shapes(edited, {{"Dot", e.shapes[0].items[0].path}});
  for (const Session* source : {&first, &edited}) {
    const std::string text = prefs::prefs_file_text(source->prefs_value());
    Session restarted;
    ASSERT_TRUE(restarted.load_prefs_json(text));
    PresetState got = *restarted.preset_state;
    got.revision = source->preset_state->revision;
    EXPECT_EQ(got, *source->preset_state);
    EXPECT_EQ(edit_menu_cmds::custom_shapes(restarted), edit_menu_cmds::custom_shapes(*source));
    EXPECT_EQ(prefs::prefs_file_text(restarted.prefs_value()), text);
  }
}

// Sessions that never changed a preset list all write the one shared built-in state, whose form
// is kept once made; a session's own copy is written from what it holds. So a copy that changed
// nothing writes the same bytes as the shared state, and a change made after a first write,
// even one that leaves every list its length and the change counter where it was, is in the
// next.
TEST(PresetsPersisted, AChangeAfterAWriteIsInTheNextWrite) {
  const std::string fresh = prefs::prefs_file_text(Session().prefs_value());
  Session copied;
  (void)copied.preset_state.get();
  EXPECT_EQ(prefs::prefs_file_text(copied.prefs_value()), fresh);

  struct Case {
    std::string_view list;
    void (*edit)(Session&);
  };
  const Case cases[] = {
      {"gradients", [](Session& s) { s.preset_state->gradients[0].items[0].name += "!"; }},
      {"gradient", [](Session& s) { s.preset_state->gradient.name = "Mine"; }},
      {"styles", [](Session& s) { s.preset_state->styles[0].items[0].name += "!"; }},
      {"shapes", [](Session& s) { s.preset_state->shapes[0].items[0].name += "!"; }},
      {"pattern_groups", [](Session& s) { s.preset_state->pattern_groups[0].name += "!"; }},
      {"tool_presets", [](Session& s) { s.preset_state->tool_presets[0].name += "!"; }},
      {"layer_defaults",
       [](Session& s) {
         s.preset_state->layer_defaults.emplace("satin", testing::parse(R"({"angle": 19})"));
       }},
      {"custom_shapes",
       [](Session& s) {
         edit_menu_cmds::set_custom_shapes(s, {{"Dot", s.preset_state->shapes[0].items[0].path}});
       }},
  };
  // The first write from the shared state, or from a copy the session already holds.
  for (const bool own_copy : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, own copy {}", c.list, own_copy));
      Session s;
      if (own_copy) (void)s.preset_state.get();
      const json::Value first = s.prefs_value();
      c.edit(s);
      const json::Value next = s.prefs_value();
      EXPECT_NE(*next.find("presets")->find(c.list), *first.find("presets")->find(c.list));
      const std::string text = prefs::prefs_file_text(next);
      Session restarted;
      ASSERT_TRUE(restarted.load_prefs_json(text));
      PresetState got = *restarted.preset_state;
      got.revision = s.preset_state->revision;
      EXPECT_EQ(got, *s.preset_state);
      EXPECT_EQ(edit_menu_cmds::custom_shapes(restarted), edit_menu_cmds::custom_shapes(s));
    }
  }
}

// A member that fails to read must not be lost: the lists written from then on are the defaults
// (plus edits), and without the copy the user's own lists would be gone at the next save.
TEST(PresetsPersisted, AnUnreadableMemberIsKeptAcrossSaves) {
  const std::string_view bad = R"({"styles": [{"name": "Mine"}], "gradients": [["Kept", []]]})";
  Session s;
  auto loaded = s.load_prefs_json("{\"presets\": " + std::string(bad) + "}");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, (std::vector<std::string>{"presets: missing field `items`"}));
  EXPECT_EQ(unchanged(*s.preset_state), "gcshptl");

  s.preset_state->styles.clear();  // a preset edit after the start
  const json::Value written = s.prefs_value();
  ASSERT_TRUE(written.find("presetsUnreadable"));
  EXPECT_EQ(*written.find("presetsUnreadable"), testing::parse(bad));
  EXPECT_TRUE(written.find("presets")->find("styles")->as_array().empty());

  // The next start reads the good lists and carries the kept value on, never reading it.
  Session again;
  auto reloaded = again.load_prefs_json(prefs::prefs_file_text(written));
  ASSERT_TRUE(reloaded);
  EXPECT_TRUE(reloaded->empty());
  EXPECT_TRUE(again.preset_state->styles.empty());
  ASSERT_TRUE(again.prefs_value().find("presetsUnreadable"));
  EXPECT_EQ(*again.prefs_value().find("presetsUnreadable"), testing::parse(bad));
}

}  // namespace
}  // namespace presets_persisted_test
}  // namespace corvanthel_engine
