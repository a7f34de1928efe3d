// The Fill dialog: its opening form, the remembered settings and which of them are kept, the
// command's parameters per contents, confirming and the next opening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_ui/fill_ui.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/theme.hpp"
#include "widget_fixture.hpp"

namespace fill_ui_tests {

namespace json = corvanthel_base::json;
namespace fu = corvanthel_ui::fill_ui;
using app_fixture::Harness;
using app_fixture::parse;

// Makes a 2 by 2 pattern in one grey. The format has three 8-bit channels and no fourth, so the
// interleaved buffer needs 2 * 2 * 3 = 12 bytes. A change to the size or the format has to change
// that product with it.
corvanthel_doc::Pattern solid_pattern(const std::string& name, std::uint8_t grey) {
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, false};
  const std::vector<std::uint8_t> bytes(2 * 2 * 3, grey);
  return corvanthel_doc::Pattern(
      name, corvanthel_raster::Surface::from_interleaved(format, {0, 0, 2, 2}, bytes), 2, 2);
}

// Adds a group "Test" with two patterns to the harness's library and returns their ids in the
// order of the list, so ids[1] is "Sand". The tests take the ids from here instead of writing them
// out.
std::vector<std::string> with_patterns(Harness& h) {
  std::vector<corvanthel_doc::Pattern> patterns = {solid_pattern("Stone", 40),
                                                   solid_pattern("Sand", 200)};
  // The ids are copied out before the vector is moved into the engine, since afterwards its
  // contents can't be relied on.
  std::vector<std::string> ids = {patterns[0].id, patterns[1].id};
  corvanthel_engine::pattern_cmds::attach_group(h.app.engine, "Test", std::move(patterns));
  return ids;
}

TEST(FillDialog, FirstOpeningStartsFromTheDefaults) {
  Harness h;
  // The colour is in floats from 0 to 1 and the form shows it as hex bytes: 1.0 gives ff, 0.5 *
  // 255 = 127.5 rounds up to 128, which is 80, and 0.0 gives 00, hence "#ff8000".
  h.app.engine.tool.foreground = {1.0f, 0.5f, 0.0f, 1.0f};
  json::Object want = parse(R"({"__fill": true, "__command": "edit.fill", "__label": "Fill",
      "contents": "foreground", "color": "#ff8000", "colorAdaptation": true, "mode": "normal",
      "opacity": 100.0, "preserveTransparency": false})")
                          .as_object();
  json::Object form = fu::fields(h.app);
  // The default pattern is the first in the library, whose id isn't written into the expected
  // JSON. It is checked by itself and then erased, so that the rest of the form can be compared
  // whole, where a missing or extra key fails too.
  const auto patterns = corvanthel_engine::edit_menu_cmds::library_patterns(h.app.engine);
  ASSERT_FALSE(patterns.empty());
  ASSERT_TRUE(form.contains("pattern"));
  EXPECT_EQ(*form.find("pattern"), json::Value(patterns.front().id));
  (void)form.erase("pattern");
  EXPECT_EQ(json::Value(form), json::Value(want));
}

// Each case remembers a single key and reads the form anew. A valid value must come back
// unchanged, and a refused one must give what the form shows with nothing remembered.
TEST(FillDialog, RememberedSettingsReplaceDefaultsOnlyWhenValid) {
  Harness h;
  const auto ids = with_patterns(h);
  struct Case {
    const char* key;
    const char* remembered;
    bool kept;
  };
  // Opacity has to be a number, with 150 and -1 outside its range and fractions allowed. A colour
  // is "#" and six hex digits in either case and keeps its case: "#ff80f" is too short, "#ff80fg"
  // ends in a letter that is no digit, and "ff80f0a" has the right length but no "#". The flags
  // take booleans, so 1 is not read as true.
  for (const Case& c :
       {Case{"opacity", "150", false}, Case{"opacity", "-1", false}, Case{"opacity", "40", true},
        Case{"opacity", "12.5", true}, Case{"opacity", "\"50\"", false},
        Case{"mode", "\"passThrough\"", false}, Case{"mode", "\"Pass Through\"", false},
        Case{"mode", "\"linearDodge\"", true}, Case{"mode", "\"bogus\"", false},
        Case{"color", "\"#ff80f\"", false}, Case{"color", "\"#ff80fg\"", false},
        Case{"color", "\"#FF80F0\"", true}, Case{"color", "\"ff80f0a\"", false},
        Case{"contents", "\"pattern\"", true}, Case{"contents", "\"bogus\"", false},
        Case{"pattern", "\"no-such-id\"", false}, Case{"preserveTransparency", "true", true},
        Case{"preserveTransparency", "1", false}, Case{"colorAdaptation", "false", true}}) {
    const json::Value value = parse(c.remembered);
    h.app.engine.prefs.dialogs["edit.fill"] = json::Object{{c.key, value}};
    // Reads the defaults from the same engine by setting the remembered dialogs aside and putting
    // them back afterwards. The clear is needed because a moved-from map isn't guaranteed to be
    // empty.
    const json::Object defaults = [&] {
      auto saved = std::move(h.app.engine.prefs.dialogs);
      h.app.engine.prefs.dialogs.clear();
      json::Object f = fu::fields(h.app);
      h.app.engine.prefs.dialogs = std::move(saved);
      return f;
    }();
    const json::Object form = fu::fields(h.app);
    EXPECT_EQ(*form.find(c.key), c.kept ? value : *defaults.find(c.key))
        << c.key << " " << c.remembered;
  }
  // A remembered pattern is kept when the library still has its id. The second id is used because
  // the first pattern of the library is the default and would prove nothing.
  h.app.engine.prefs.dialogs["edit.fill"] = json::Object{{"pattern", ids[1]}};
  EXPECT_EQ(*fu::fields(h.app).find("pattern"), json::Value(ids[1]));
  // Something that is not an object keeps every default.
  h.app.engine.prefs.dialogs["edit.fill"] = json::Value(3);
  EXPECT_EQ(*fu::fields(h.app).find("contents"), json::Value("foreground"));
}

// The form holds every field at once, and the contents decide which of them reach the command: the
// colour goes with "color", the pattern with "pattern" and the adaptation with "contentAware",
// while "black" takes none of the three. Mode, opacity and transparency go with all four, and
// "__fill" with none.
TEST(FillDialog, ParametersFollowTheContents) {
  const json::Object base = parse(R"({"__fill": true, "color": "#102030", "pattern": "p1",
      "colorAdaptation": false, "mode": "multiply", "opacity": 60.0,
      "preserveTransparency": true})")
                                .as_object();
  struct Case {
    const char* contents;
    const char* want;
  };
  for (
      const Case& c :
      {Case{
           "color",
           R"({"contents": "color", "color": "#102030", "mode": "multiply", "opacity": 60.0, "preserveTransparency": true})"},
       Case{
           "pattern",
           R"({"contents": "pattern", "pattern": "p1", "mode": "multiply", "opacity": 60.0, "preserveTransparency": true})"},
       Case{
           "contentAware",
           R"({"contents": "contentAware", "colorAdaptation": false, "mode": "multiply", "opacity": 60.0, "preserveTransparency": true})"},
       Case{
           "black",
           R"({"contents": "black", "mode": "multiply", "opacity": 60.0, "preserveTransparency": true})"}}) {
    json::Object form = base;
    form.insert_or_assign("contents", c.contents);
    EXPECT_EQ(json::Value(fu::params(form)), parse(c.want)) << c.contents;
  }
  // Contents that are no text fall back to "foreground". An empty form gives that one key and
  // nothing else, so the other parameters aren't filled in with defaults here.
  json::Object odd = base;
  odd.insert_or_assign("contents", 4);
  EXPECT_EQ(*fu::params(odd).find("contents"), json::Value("foreground"));
  EXPECT_EQ(json::Value(fu::params(json::Object{})), parse(R"({"contents": "foreground"})"));
}

TEST(FillDialog, MenuOpensItAndOkRunsTheFillOnceAndRemembers) {
  Harness h;
  corvanthel_ui::theme::set_fonts(h.backend.ctx(), 1.0f);
  // Without a document the command's own reason answers and nothing opens.
  const auto none =
      corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "edit.fill", json::Object{});
  EXPECT_FALSE(none);
  EXPECT_TRUE(h.app.ui_state.dialogs.empty());
  (void)h.add_document("Doc", 16, 12);
  const auto ids = with_patterns(h);
  const auto opened =
      corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "edit.fill", json::Object{});
  ASSERT_TRUE(opened);
  const std::uint64_t id = opened->as_object().find("dialog")->as_uint();
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 1u);
  ASSERT_EQ(h.app.ui_state.dialogs[0].id, id);
  // A reference into the open dialog, so the edits below are what OK reads. Confirming removes the
  // dialog, and the reference must not be used after that.
  json::Object& form = h.app.ui_state.dialogs[0].fields;
  EXPECT_TRUE(fu::owns(form));
  // The body draws the contents' own row.
  form.insert_or_assign("contents", "pattern");
  // The form stores an id and a mode key, while the drawn row has to show their names, "Sand" and
  // "Linear Dodge (Add)".
  form.insert_or_assign("pattern", ids[1]);
  form.insert_or_assign("mode", "linearDodge");
  const auto drawn = h.backend.frame(
      widget_fixture::in_region(corvanthel_uikit::Rect::from_min_size({10, 10}, {420, 300}),
                                [&](corvanthel_uikit::Ui& ui) { fu::body(h.app, ui, form); }));
  std::vector<std::string> texts;
  for (const auto& [t, p] : widget_fixture::texts(drawn)) texts.push_back(t);
  for (const char* text :
       {"Contents:", "Custom Pattern:", "Sand", "Mode:", "Linear Dodge (Add)", "Opacity:"})
    EXPECT_NE(std::ranges::find(texts, text), texts.end()) << text;
  std::vector<json::Value> fills;
  // The hook collects the parameters of each fill the confirmation runs, so that a second run
  // would show up as a second entry.
  h.app.command_hook = [&](std::string_view command, const json::Value& params) {
    if (command == "edit.fill") fills.push_back(params);
  };
  // Both counts are taken before confirming, because the checks below want exactly one more of
  // each: one history step and one change of the preferences.
  const std::uint64_t prefs_revision = h.app.engine.prefs_revision;
  const auto steps = h.app.engine.active_doc()->history.entries().size();
  ASSERT_TRUE(h.app.confirm_dialog(h.backend.ctx(), id));
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(*fills[0].as_object().find("pattern"), json::Value(ids[1]));
  EXPECT_EQ(*fills[0].as_object().find("mode"), json::Value("linearDodge"));
  EXPECT_EQ(h.app.engine.active_doc()->history.entries().size(), steps + 1);
  EXPECT_TRUE(h.app.ui_state.dialogs.empty());
  EXPECT_EQ(h.app.engine.prefs_revision, prefs_revision + 1);
  const json::Value& kept = h.app.engine.prefs.dialogs.at("edit.fill");
  // The form's ten keys less "__fill", "__command" and "__label" leave seven. All of them are
  // remembered, including the colour, which the command doesn't get when the contents are a
  // pattern.
  EXPECT_EQ(kept.as_object().size(), 7u);
  // The next opening starts where this one ended.
  const json::Object next = fu::fields(h.app);
  EXPECT_EQ(*next.find("contents"), json::Value("pattern"));
  EXPECT_EQ(*next.find("pattern"), json::Value(ids[1]));
  EXPECT_EQ(*next.find("mode"), json::Value("linearDodge"));
}

TEST(FillDialog, WithoutPatternsThePatternRowSaysSo) {
  Harness h;
  corvanthel_ui::theme::set_fonts(h.backend.ctx(), 1.0f);
  // Deletes the first pattern and reads the library again until nothing is left. The assertion
  // also ends the loop: if a deletion failed, the same pattern would stay in front for ever.
  for (auto left = corvanthel_engine::edit_menu_cmds::library_patterns(h.app.engine); !left.empty();
       left = corvanthel_engine::edit_menu_cmds::library_patterns(h.app.engine))
    ASSERT_TRUE(h.app.engine.execute("pattern.delete", json::Object{{"pattern", left.front().id}}));
  // With an empty library the form has no "pattern" key at all. The body must cope with that when
  // the contents ask for one, and the last check shows that drawing the row doesn't add the key.
  json::Object form = fu::fields(h.app);
  EXPECT_FALSE(form.contains("pattern"));
  form.insert_or_assign("contents", "pattern");
  const auto drawn = h.backend.frame(
      widget_fixture::in_region(corvanthel_uikit::Rect::from_min_size({10, 10}, {420, 300}),
                                [&](corvanthel_uikit::Ui& ui) { fu::body(h.app, ui, form); }));
  std::vector<std::string> texts;
  for (const auto& [t, p] : widget_fixture::texts(drawn)) texts.push_back(t);
  EXPECT_NE(std::ranges::find(texts, "No patterns"), texts.end());
  EXPECT_FALSE(form.contains("pattern"));
}

}  // namespace fill_ui_tests
