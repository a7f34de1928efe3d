// The session's preference state: loading the file with its migrations, the file object, changes
// by path and the preferences applied to open documents and the effect cache.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "corvanthel_compose/effects.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/prefs_file.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace prefs_session_test {
namespace {

using testing::parse;

// The names come out in the object's own iteration order, so a comparison with a list tests the
// order of the members as well as their presence.
std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> keys;
  for (const auto& [k, member] : v.as_object()) keys.push_back(k);
  return keys;
}

// One session writes the preference file and a second one reads it. Equal preferences show that
// nothing was lost in reading, and the equal text at the end shows that writing again gives the
// same file.
TEST(PrefsSessionTest, DefaultFileWrittenAndReadBack) {
  Session first;
  const json::Value value = first.prefs_value();
  EXPECT_EQ(keys_of(value),
            (std::vector<std::string>{"colorSettings", "cursors", "dialogs", "enhancedControls", "export",
                                      "fileHandling", "general", "guidesGridAndSlices", "historyLog", "integrations",
                                      "interface", "menus", "panelLayout", "performance", "plugIns", "presets",
                                      "rawDefaults", "recentNewDocuments", "recentOpened", "scratchDisks",
                                      "scriptEvents", "shortcuts", "toolbar", "tools", "transparencyAndGamut", "type",
                                      "unitsAndRulers", "userDictionary", "version", "workspace", "workspaceLocked",
                                      "workspaces"}));
  EXPECT_EQ(*value.find("version"), json::Value(1));
  // The file object has the 32 keys listed above, while the view has two fewer, so the two must
  // not be used in place of each other.
  EXPECT_EQ(first.prefs_view().as_object().size(), 30u);

  const std::string text = prefs::prefs_file_text(value);
  Session second;
  ASSERT_TRUE(second.load_prefs_json(text));
  EXPECT_EQ(second.prefs, prefs::Preferences{});
  // A session that has loaded nothing is at revision 0, and a successful load counts as one change
  // however many sections the file holds.
  EXPECT_EQ(second.prefs_revision, 1u);
  EXPECT_EQ(prefs::prefs_file_text(second.prefs_value()), text);
}

// A load is all or nothing: whether the text breaks off or one value has the wrong type, the error
// is returned and neither the preferences nor the revision move.
TEST(PrefsSessionTest, FailedLoadsKeepTheDefaults) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // The messages are compared whole, positions included. The second text is 36 characters long
  // with its trailing space, and the reported column counts that space too.
  const Case cases[] = {
      {"", "preferences: EOF while parsing a value at line 1 column 0"},
      {R"({"general": {"beepWhenDone": true}, )", "preferences: EOF while parsing a value at line 1 column 36"},
      {R"("text")", "preferences: invalid type: string \"text\", expected struct Preferences"},
      {R"({"general": null})", "preferences: invalid type: null, expected struct General"},
      {R"({"performance": {"historyStates": "many"}})",
       "preferences: invalid type: string \"many\", expected u32"},
  };
  for (const Case& c : cases) {
    Session s;
    // Set before the load so that the comparison below is with this session's own state and not
    // just with freshly built preferences.
    s.prefs.general.beep_when_done = true;
    const prefs::Preferences before = s.prefs;
    auto loaded = s.load_prefs_json(c.text);
    ASSERT_FALSE(loaded) << c.text;
    EXPECT_EQ(to_string(loaded.error()), c.message) << c.text;
    EXPECT_EQ(s.prefs, before);
    EXPECT_EQ(s.prefs_revision, 0u);
  }
}

// The migration looks at theme and language together. "slate" becomes Ondrel with "zh-cn" when the
// language is missing, empty or "auto", but stays as it is beside a chosen language such as "en".
// "pearl" is left alone in either case.
TEST(PrefsSessionTest, ThemeMigration) {
  struct Case {
    std::string_view interface;
    prefs::Theme theme;
    std::string_view language;
  };
  const Case cases[] = {
      {R"({"theme": "slate", "language": "auto"})", prefs::Theme::Ondrel, "zh-cn"},
      {R"({"theme": "slate"})", prefs::Theme::Ondrel, "zh-cn"},
      {R"({"theme": "slate", "language": ""})", prefs::Theme::Ondrel, "zh-cn"},
      {R"({"theme": "slate", "language": "en"})", prefs::Theme::Slate, "en"},
      {R"({"theme": "pearl", "language": "auto"})", prefs::Theme::Pearl, "auto"},
      // Without a language the file takes the default: the system's language.
      {R"({"theme": "pearl"})", prefs::Theme::Pearl, "auto"},
  };
  for (const Case& c : cases) {
    Session s;
    // Doubled braces are literal ones to fmt and the single pair takes the case, so the text
    // becomes {"interface": {"theme": ...}}.
    ASSERT_TRUE(s.load_prefs_json(fmt::format(R"({{"interface": {}}})", c.interface))) << c.interface;
    EXPECT_EQ(s.prefs.interface.theme, c.theme) << c.interface;
    EXPECT_EQ(s.prefs.interface.language, c.language) << c.interface;
  }
  // A non-string language is replaced too, since the file could not be read otherwise.
  Session s;
  ASSERT_TRUE(s.load_prefs_json(R"({"interface": {"theme": "slate", "language": 5}})"));
  EXPECT_EQ(s.prefs.interface.language, "zh-cn");
}

// Hidden menu entries and tools carry the version of the defaults they were made with. Loading an
// older list appends what later defaults hide and raises the version to 6, without dropping or
// reordering the file's own entries.
TEST(PrefsSessionTest, MenuAndToolbarMigration) {
  // Missing sections end up equal to default-built ones, so the lists of the migration are not
  // added to them.
  Session absent;
  ASSERT_TRUE(absent.load_prefs_json("{}"));
  EXPECT_EQ(absent.prefs.menus, prefs::MenuCustomization{});
  EXPECT_EQ(absent.prefs.toolbar, prefs::ToolbarCustomization{});

  // From version 4 two entries are appended behind the file's own. "edit.menus", which the file
  // already hides, still appears once.
  Session four;
  ASSERT_TRUE(four.load_prefs_json(R"({"menus": {"hidden": ["x", "edit.menus"], "defaultsVersion": 4}})"));
  EXPECT_EQ(four.prefs.menus.hidden,
            (std::vector<std::string>{"x", "edit.menus", "file.automate.createDroplet", "edit.toolbar"}));
  EXPECT_EQ(four.prefs.menus.defaults_version, 6u);

  // Without a defaultsVersion the full set of additions is applied: the two menu entries of the
  // file stay in front and 142 more follow, which makes 144. The toolbar is migrated on its own
  // and gains five tools after "Note".
  Session zero;
  ASSERT_TRUE(zero.load_prefs_json(R"({"menus": {"hidden": ["x", "select.sky"]}, "toolbar": {"hidden": ["Note"]}})"));
  ASSERT_EQ(zero.prefs.menus.hidden.size(), 144u);
  EXPECT_EQ(zero.prefs.menus.hidden[0], "x");
  EXPECT_EQ(zero.prefs.menus.hidden[1], "select.sky");
  EXPECT_EQ(zero.prefs.menus.hidden[2], "edit.checkSpelling");
  EXPECT_EQ(zero.prefs.toolbar.hidden,
            (std::vector<std::string>{"Note", "Count", "HistoryBrush", "MagicEraser", "Polygon", "Triangle"}));
  EXPECT_EQ(zero.prefs.toolbar.defaults_version, 6u);

  // A toolbar list at version 3 gains nothing, yet its version still rises to 6. Tools that were
  // added for older lists, such as "Count", are therefore not hidden again for someone who has
  // made them visible.
  Session three;
  ASSERT_TRUE(three.load_prefs_json(R"({"toolbar": {"hidden": ["Brush"], "defaultsVersion": 3}})"));
  EXPECT_EQ(three.prefs.toolbar.hidden, std::vector<std::string>{"Brush"});
  EXPECT_EQ(three.prefs.toolbar.defaults_version, 6u);

  // A version above 6 is kept and not lowered, and nothing is added to its list.
  Session newer;
  ASSERT_TRUE(newer.load_prefs_json(R"({"menus": {"hidden": [], "defaultsVersion": 9}})"));
  EXPECT_TRUE(newer.prefs.menus.hidden.empty());
  EXPECT_EQ(newer.prefs.menus.defaults_version, 9u);
}

TEST(PrefsSessionTest, ColorSettingsAndPresetsBesideThePreferences) {
  Session s;
  // The number in the gradient list cannot be read as a preset, but that does not fail the load,
  // and the colour settings of the same file still take effect.
  ASSERT_TRUE(s.load_prefs_json(R"({"colorSettings": {"workingRgb": "clayrgb", "bpc": false},
                                    "presets": {"gradients": [1]}})"));
  EXPECT_EQ(s.color.settings.working_rgb, "clayrgb");
  EXPECT_FALSE(s.color.settings.bpc);
  // Presets that fail to read are written back beside the lists, never in their place.
  EXPECT_EQ(*s.prefs_value().find("presetsUnreadable"), parse(R"({"gradients": [1]})"));

  Session bad;
  // Moves the session away from the default intent, "relative", so that the fall back to the
  // defaults can be seen. A colorSettings value of the wrong type resets the settings, where a
  // wrong type in "general" would refuse the whole file.
  bad.color.settings.intent = "saturation";
  ASSERT_TRUE(bad.load_prefs_json(R"({"colorSettings": "srgb"})"));
  EXPECT_EQ(bad.color.settings, ColorSettings{});

  // A file without colorSettings leaves the session's colour settings as they were, unlike one
  // whose colorSettings cannot be read.
  Session absent;
  absent.color.settings.intent = "saturation";
  ASSERT_TRUE(absent.load_prefs_json("{}"));
  EXPECT_EQ(absent.color.settings.intent, "saturation");
}

TEST(PrefsSessionTest, ColorSettingsForm) {
  Session s;
  // The gamma is held as a float, and 1.45 widened to a double prints as 1.4500000476837158. The
  // compact text also fixes the key order, which is alphabetical.
  EXPECT_EQ(json::write_compact(*s.prefs_view().find("colorSettings")),
            R"({"askOnMismatch":true,"askOnMissing":false,"askOnPaste":true,"blendTextGamma":1.4500000476837158,)"
            R"("bpc":true,"dither":true,"intent":"relative","monitorProfile":"auto","policyCmyk":"preserve",)"
            R"("policyGray":"preserve","policyRgb":"preserve","workingCmyk":"coated-cmyk","workingGray":"sgray",)"
            R"("workingRgb":"srgb"})");
  // The integer 5 is accepted for the float gamma. These three values also set up the next load,
  // which has to clear them.
  ASSERT_TRUE(s.load_prefs_json(R"({"colorSettings": {"policyRgb": "convert", "blendTextGamma": 5, "dither": false}})"));
  EXPECT_EQ(s.color.settings.policy_rgb, Policy::Convert);
  EXPECT_EQ(s.color.settings.blend_text_gamma, 5.0f);
  EXPECT_FALSE(s.color.settings.dither);
  // One unknown word discards the whole object, not just its own field: the gamma of 5 and the
  // dither setting of the previous load are gone as well.
  ASSERT_TRUE(s.load_prefs_json(R"({"colorSettings": {"policyRgb": "preserveEmbedded"}})"));
  EXPECT_EQ(s.color.settings, ColorSettings{}) << "a word other than the three falls back to the defaults";
  ASSERT_TRUE(s.load_prefs_json(R"({"colorSettings": []})"));
  EXPECT_EQ(s.color.settings, ColorSettings{});
}

// Setting is stricter than loading: a bad value is refused with a message instead of being
// replaced by defaults. Profiles must exist and have the colour model of their slot, and the
// intent must be one of four words.
TEST(PrefsSessionTest, ColorSettingsAreValidatedWhenSet) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"workingRgb": "coated-cmyk"})", "working space `coated-cmyk` is Cmyk, not Rgb"},
      {R"({"workingGray": "srgb"})", "working space `srgb` is Rgb, not Gray"},
      {R"({"monitorProfile": "sgray"})", "monitor profile `sgray` is Gray, not RGB"},
      {R"({"intent": "vivid"})", "unknown intent `vivid` (perceptual|relative|saturation|absolute)"},
  };
  for (const auto& [value, message] : cases) {
    Session s;
    auto done = s.set_pref("colorSettings", parse(value));
    ASSERT_FALSE(done) << value;
    EXPECT_EQ(to_string(done.error()), message);
    EXPECT_EQ(s.prefs_revision, 0u);
  }
  Session s;
  ASSERT_TRUE(s.set_pref("colorSettings.monitorProfile", json::Value("")));
  // The validator returns the complaint, so nullopt means that the settings are accepted.
  EXPECT_TRUE(color_cmds::validate_settings(ColorSettings{}) == std::nullopt);
  auto unknown = s.set_pref("colorSettings.workingRgb", json::Value("no-such-profile"));
  ASSERT_FALSE(unknown);
  // Only the presence of a message is tested here, its wording is left open.
  EXPECT_FALSE(to_string(unknown.error()).empty());
}

TEST(PrefsSessionTest, SetPrefObjectPaths) {
  Session s;
  // Cleared first because the patch below does not name it: a patch that rebuilt the section from
  // its defaults could then be told from one that merges.
  s.prefs.general.export_clipboard = false;
  ASSERT_TRUE(s.set_pref("", parse(R"({"general": {"beepWhenDone": true}})")));
  EXPECT_TRUE(s.prefs.general.beep_when_done);
  EXPECT_FALSE(s.prefs.general.export_clipboard);
  EXPECT_EQ(s.prefs_revision, 1u);

  // The dot in "edit.undo" belongs to the map's key here and is not a step in a preference path.
  ASSERT_TRUE(s.set_pref("", parse(R"({"shortcuts": {"edit.undo": "cmd+u"}})")));
  EXPECT_EQ(s.prefs.shortcuts, (prefs::StringMap{{"edit.undo", "cmd+u"}}))
      << "a whole map is tested by the reader only";
  ASSERT_TRUE(s.set_pref("menus", parse(R"({"colors": {"file.open": "red"}})")));
  EXPECT_EQ(s.prefs.menus.colors, (prefs::StringMap{{"file.open", "red"}}));
  ASSERT_TRUE(s.set_pref("performance", parse(R"({"historyStates": 20, "effectCacheMb": 32})")));
  EXPECT_EQ(s.prefs.performance.history_states, 20u);
  EXPECT_EQ(s.prefs.performance.effect_cache_mb, 32u);

  // A path that names an object refuses a scalar. The root has the empty path, hence the empty
  // backticks in its message.
  EXPECT_EQ(to_string(s.set_pref("", json::Value(1)).error()), "`` needs an object");
  EXPECT_EQ(to_string(s.set_pref("general", json::Value("x")).error()),
            "`general` needs an object");
  // A patch is applied as a whole or not at all. The cacheLevels member stands before the
  // out-of-range historyStates and must not remain behind, and the refused call must not raise the
  // revision.
  const prefs::Preferences before = s.prefs;
  const std::uint64_t revision = s.prefs_revision;
  EXPECT_EQ(
      to_string(
          s.set_pref("performance", parse(R"({"cacheLevels": 2, "historyStates": 0})")).error()),
      "`performance.historyStates` must be within 1..1000 (got 0)");
  EXPECT_EQ(s.prefs, before);
  EXPECT_EQ(s.prefs_revision, revision);
  EXPECT_EQ(to_string(s.set_pref("general.nope", json::Value(true)).error()),
            "unknown preference `general.nope`");
}

TEST(PrefsSessionTest, SetPrefColorSettings) {
  Session s;
  ASSERT_TRUE(s.set_pref("colorSettings.workingRgb", json::Value("p3")));
  EXPECT_EQ(s.color.settings.working_rgb, "p3");
  EXPECT_EQ(s.prefs_revision, 1u);
  // Setting the whole colorSettings object starts from the defaults, so "p3" from the step before
  // goes back to "srgb". The other sections merge instead and keep members that the patch leaves
  // out.
  ASSERT_TRUE(s.set_pref("colorSettings", parse(R"({"intent": "perceptual"})")));
  EXPECT_EQ(s.color.settings.intent, "perceptual");
  EXPECT_EQ(s.color.settings.working_rgb, "srgb");
  EXPECT_EQ(to_string(s.set_pref("colorSettings.bpc", json::Value(3)).error()),
            "invalid value for `colorSettings.bpc`: invalid type: integer `3`, expected a boolean");
  // A patch at the root reaches the colour settings too, although they are kept in the session's
  // colour state and not in its preferences.
  ASSERT_TRUE(s.set_pref("", parse(R"({"colorSettings": {"bpc": false}, "general": {"beepWhenDone": true}})")));
  EXPECT_FALSE(s.color.settings.bpc);
  EXPECT_TRUE(s.prefs.general.beep_when_done);
  EXPECT_EQ(*s.prefs_view().find("colorSettings")->find("bpc"), json::Value(false));
}

TEST(PrefsSessionTest, ApplyPrefs) {
  Session s;
  s.add_document(testing::small_document(), std::nullopt);
  // Written straight into the struct, past the range check of set_pref, so apply_prefs has to cope
  // with zeros itself: 0 history states become 1, and a cache of 0 MB becomes 1 MB, which is
  // 1048576 bytes. The 300 MB of memory become 314572800 bytes of history.
  s.prefs.performance.history_states = 0;
  s.prefs.performance.memory_usage_mb = 300;
  s.prefs.performance.effect_cache_mb = 0;
  s.apply_prefs();
  EXPECT_EQ(s.documents[0].history.max_states(), 1u);
  EXPECT_EQ(s.documents[0].history.max_bytes(), 300ull * 1048576);
  EXPECT_EQ(corvanthel_compose::effects::effect_cache_budget(), 1048576u);
  // An ordinary value passes through unchanged: 768 MB give a budget of 805306368 bytes.
  s.prefs.performance.effect_cache_mb = 768;
  s.apply_prefs();
  EXPECT_EQ(corvanthel_compose::effects::effect_cache_budget(), 768u * 1048576);

  // Loading applies at once.
  ASSERT_TRUE(s.load_prefs_json(R"({"performance": {"historyStates": 7}})"));
  EXPECT_EQ(s.documents[0].history.max_states(), 7u);
}

}  // namespace
}  // namespace prefs_session_test
}  // namespace corvanthel_engine
