// Dotted preference paths, the checks of a changed preference, reset, colour texts and the
// normal form of shortcut texts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "corvanthel_engine/prefs.hpp"
#include "fixture.hpp"

namespace corvanthel_engine::prefs {
namespace prefs_paths_test {
namespace {

using testing::parse;

// The outcome of `set` on a default record: "" on success, else the message. A failure must
// leave the record as it was.
std::string set_message(std::string_view path, std::string_view value_text) {
  Preferences p;
  // The value is JSON text, so a string has to bring its own quotes: `R"("red")"` is a string,
  // while `5` is a number.
  auto done = p.set(path, parse(value_text));
  if (done) return "";
  EXPECT_EQ(p, Preferences{}) << path;
  return to_string(done.error());
}

// The bounds are held as text because the same characters serve twice: they are parsed into the
// value to set and pasted into the expected message. Each must therefore be spelled as the message
// prints it, `10000` and not `10000.0`.
struct Bound {
  std::string_view path;
  std::string_view min;
  std::string_view max;
  std::string_view below;  // a value just outside, as JSON text
  std::string_view above;
};

// Every bound, both sides, with the exact messages; whole numbers print without a fraction.
TEST(PrefsPathsTest, RangeBounds) {
  // The outside values also fix the order of the checks. `integrations.controlPort` is read as a
  // u32, yet -1 must give the range message and not the reader's complaint about u32, so the range
  // is tested before the typed read.
  const Bound bounds[] = {
      {"type.recentFonts", "0", "50", "-1", "51"},
      {"export.jpegQuality", "1", "100", "0", "101"},
      {"unitsAndRulers.gutter", "0", "10000", "-0.5", "10000.5"},
      {"rawDefaults.resolution", "1", "10000", "0.5", "10001"},
      {"performance.cacheLevels", "1", "8", "0", "9"},
      {"integrations.controlPort", "0", "65535", "-1", "65536"},
      {"performance.memoryUsageMb", "256", "1048576", "255", "1048577"},
      {"performance.historyStates", "1", "1000", "0", "1001"},
      {"performance.cacheTileSize", "256", "16384", "255", "16385"},
      {"performance.effectCacheMb", "16", "65536", "15", "65537"},
      {"unitsAndRulers.columnWidth", "0", "10000", "-1", "10000.25"},
      {"fileHandling.autosaveMinutes", "1", "240", "0", "241"},
      {"fileHandling.recentFileCount", "0", "100", "-1", "101"},
      {"unitsAndRulers.printResolution", "1", "10000", "0", "10001"},
      {"unitsAndRulers.screenResolution", "1", "10000", "0", "10001"},
      {"guidesGridAndSlices.subdivisions", "1", "100", "0", "101"},
      {"guidesGridAndSlices.gridlineEvery", "0.001", "10000", "0.0005", "10001"},
      {"transparencyAndGamut.gamutWarningOpacity", "1", "100", "0", "101"},
  };
  for (const Bound& b : bounds) {
    // Both ends belong to the range, so setting either one has to succeed.
    for (std::string_view ok : {b.min, b.max}) {
      Preferences p;
      ASSERT_TRUE(p.set(b.path, parse(ok))) << b.path << " " << ok;
      // `get_path` returns a pointer into the tree, so the tree needs a name; with a temporary,
      // `stored` would dangle on the next line.
      const json::Value tree = p.to_json();
      const json::Value& stored = *get_path(tree, b.path);
      // A field may be stored as UInt or as a floating value. Both are brought to double so that
      // one comparison serves the whole table.
      const double n = stored.kind() == json::Kind::UInt ? static_cast<double>(stored.as_uint()) : stored.as_float();
      EXPECT_EQ(n, std::stod(std::string(ok))) << b.path;
    }
    for (std::string_view out : {b.below, b.above})
      EXPECT_EQ(set_message(b.path, out), fmt::format("`{}` must be within {}..{} (got {})", b.path, b.min, b.max, out));
    // Digits inside a string are not converted. The message comes without the `invalid value for`
    // prefix, so it is the range check that refuses the string, not the typed read.
    EXPECT_EQ(set_message(b.path, R"("50")"), fmt::format("`{}` must be a number", b.path));
  }
  // The lowest value is a small positive number, so zero is refused here, unlike for
  // `unitsAndRulers.gutter`, where 0 is the minimum.
  EXPECT_EQ(set_message("guidesGridAndSlices.gridlineEvery", "0"),
            "`guidesGridAndSlices.gridlineEvery` must be within 0.001..10000 (got 0)");
  // `range` looks up the exact path: a different letter case or a leading dot finds no entry.
  // Dropping empty segments is left to `set`.
  EXPECT_FALSE(range("performance.historystates"));
  EXPECT_FALSE(range(".performance.historyStates"));
}

// Several checks can refuse a value, and the wording shows which one did. The prefix `invalid
// value for` marks an error from the typed read, which comes after the checks for ranges, choices,
// languages and colours.
TEST(PrefsPathsTest, SetMessages) {
  struct Case {
    std::string_view path;
    std::string_view value;
    std::string_view message;  // empty: accepted
  };
  // 7.5 lies within 1..8, so it passes the range and fails only as a u32; 20.0 fails the same way
  // although its fraction is zero. Choices are case-sensitive, and `(got ...)` appears only when
  // the value was a string. Seventeen plain letters are refused as a language, so length counts as
  // well as characters. `...` has only empty segments and equals the empty path. A list is no
  // section, so `disks.0` cannot be entered.
  const Case cases[] = {
      {"performance.historyStates", "1000", ""},
      {"performance.historyStates", "5000", "`performance.historyStates` must be within 1..1000 (got 5000)"},
      {"performance.cacheLevels", "7.5",
       "invalid value for `performance.cacheLevels`: invalid type: floating point `7.5`, expected u32"},
      {"performance.historyStates", "20.0",
       "invalid value for `performance.historyStates`: invalid type: floating point `20.0`, expected u32"},
      {"interface.theme", R"("Midnight")",
       "`interface.theme` must be one of ondrel|midnight|anthracite|slate|pearl|aubergine|ocean (got `Midnight`)"},
      {"interface.theme", "3", "`interface.theme` must be one of ondrel|midnight|anthracite|slate|pearl|aubergine|ocean"},
      {"interface.theme", R"("midnight")", ""},
      {"performance.renderingMode", "null", ""},
      {"performance.renderingMode", R"("metal")", "`performance.renderingMode` must be one of auto|gpu|cpu (got `metal`)"},
      {"interface.language", R"("auto")", ""},
      {"interface.language", R"("en")", ""},
      {"interface.language", R"("zh-cn")", ""},
      {"interface.language", R"("pt-BR")", ""},
      {"interface.language", R"("")", "`interface.language` must be `auto` or a language code such as `en` or `ja`"},
      {"interface.language", R"("en_US")", "`interface.language` must be `auto` or a language code such as `en` or `ja`"},
      {"interface.language", R"("en US")", "`interface.language` must be `auto` or a language code such as `en` or `ja`"},
      {"interface.language", R"("abcdefghijklmnopq")",
       "`interface.language` must be `auto` or a language code such as `en` or `ja`"},
      {"interface.language", "1", "`interface.language` must be `auto` or a language code such as `en` or `ja`"},
      {"interface.canvasCustomColor", R"("#1e1e1e")", ""},
      {"interface.canvasCustomColor", R"("1E1E1E")", ""},
      {"interface.canvasCustomColor", R"("#123")", "`interface.canvasCustomColor` must be a #rrggbb colour"},
      {"interface.canvasCustomColor", R"("red")", "`interface.canvasCustomColor` must be a #rrggbb colour"},
      {"cursors.brushPreviewColor", "5", "`cursors.brushPreviewColor` must be a #rrggbb colour"},
      {"shortcuts.edit.undo", "5", "shortcut for `edit.undo` must be a string"},
      {"shortcuts.edit.undo", R"("cmd+")", "`cmd+` is not a valid shortcut"},
      {"menus.colors.edit.undo", R"("red")", ""},
      {"general.noSuchKey", "true", "unknown preference `general.noSuchKey`"},
      {"general.colorPicker.x", "true", "`general.colorPicker.x` is not inside a section"},
      {"", "true", "empty path"},
      {"...", "true", "empty path"},
      {"scratchDisks.disks.0", "true", "`scratchDisks.disks.0` is not inside a section"},
      {"scratchDisks.disks", R"([["/a", true]])", ""},
      {"scratchDisks.disks", R"(["/a"])",
       "invalid value for `scratchDisks.disks`: invalid type: string \"/a\", expected struct ScratchDisk"},
      {"general", R"({"beepWhenDone": 1})",
       "invalid value for `general`: invalid type: integer `1`, expected a boolean"},
      {"noSection.key", "1", "unknown preference `noSection.key`"},
  };
  // Each case starts from its own default record, so an accepted row has no effect on the rows
  // after it.
  for (const Case& c : cases) EXPECT_EQ(set_message(c.path, c.value), c.message) << c.path << " = " << c.value;
}

TEST(PrefsPathsTest, SetStoresValues) {
  Preferences p;
  // What follows `shortcuts.` is one map key, dots included, so this stores under `edit.undo` and
  // not under a nested `edit`. The text is stored in normal form.
  ASSERT_TRUE(p.set("shortcuts.edit.undo", json::Value("cmd+z")));
  EXPECT_EQ(p.shortcuts.at("edit.undo"), "Cmd+Z");
  // An empty text is kept as an entry. It switches the shortcut off, which differs from having no
  // override.
  ASSERT_TRUE(p.set("shortcuts.edit.undo", json::Value("")));
  EXPECT_EQ(p.shortcuts.at("edit.undo"), "");
  // Null removes the entry, so the built-in shortcut applies again.
  ASSERT_TRUE(p.set("shortcuts.edit.undo", json::Value()));
  EXPECT_FALSE(p.shortcuts.contains("edit.undo"));
  ASSERT_TRUE(p.set("menus.colors.edit.undo", json::Value("red")));
  EXPECT_EQ(p.menus.colors.at("edit.undo"), "red");
  // The colour is checked but stored as typed: no `#` is added and the letter case stays.
  ASSERT_TRUE(p.set("interface.canvasCustomColor", json::Value("1E1E1E")));
  EXPECT_EQ(p.interface.canvas_custom_color, "1E1E1E");
  // `set` drops the empty segment between the two dots; `get_path` finds nothing for the same
  // path.
  ASSERT_TRUE(p.set("general..beepWhenDone", json::Value(true)));
  EXPECT_TRUE(p.general.beep_when_done);
  ASSERT_TRUE(p.set("performance.renderingMode", json::Value("gpu")));
  EXPECT_EQ(p.performance.rendering_mode, RenderingMode::Gpu);
  // Null empties the optional field, which is not the same as choosing `auto`.
  ASSERT_TRUE(p.set("performance.renderingMode", json::Value()));
  EXPECT_FALSE(p.performance.rendering_mode);
}

TEST(PrefsPathsTest, GetPath) {
  Preferences p;
  p.shortcuts = {{"edit.undo", "Cmd+J"}};
  p.menus.colors = {{"file.open", "blue"}};
  const json::Value form = p.to_json();
  // The empty path is the whole tree, the very same object, whereas `set` refuses it.
  EXPECT_EQ(get_path(form, ""), &form);
  EXPECT_EQ(*get_path(form, "performance.historyStates"), json::Value(50));
  EXPECT_EQ(*get_path(form, "shortcuts.edit.undo"), json::Value("Cmd+J"));
  EXPECT_EQ(*get_path(form, "menus.colors.file.open"), json::Value("blue"));
  // Lookup is strict and answers with a null pointer, not an error: empty segments, a list index,
  // unknown names, an absent override and a step into a boolean all end there.
  for (std::string_view none : {"general..beepWhenDone", "scratchDisks.disks.0", "general.nope", ".general",
                                "shortcuts.edit.redo", "general.beepWhenDone.x"})
    EXPECT_EQ(get_path(form, none), nullptr) << none;

  // `set_path` works on a bare tree, which may have shapes that a record could not hold. Its error
  // names the part of the wrong kind, not the full path.
  json::Value broken = parse(R"({"shortcuts": 5, "menus": {"colors": []}})");
  EXPECT_EQ(to_string(set_path(broken, "shortcuts.a", json::Value("x")).error()),
            "`shortcuts` is not a map");
  EXPECT_EQ(to_string(set_path(broken, "menus.colors.a", json::Value("x")).error()),
            "`menus.colors` is not a map");
  // Missing parents are not created on the way: without `menus` the path is unknown and the tree
  // stays `{}`.
  json::Value no_menus = parse("{}");
  EXPECT_EQ(to_string(set_path(no_menus, "menus.colors.a", json::Value("x")).error()),
            "unknown preference `menus.colors.a`");
  EXPECT_EQ(no_menus, parse("{}"));
}

TEST(PrefsPathsTest, Reset) {
  // Changes in three sections let each reset show both what it restores and what it leaves alone.
  // Every case works on its own copy of `p`.
  Preferences p;
  p.performance.history_states = 7;
  p.performance.cache_levels = 2;
  p.general.beep_when_done = true;
  p.shortcuts = {{"edit.undo", "Cmd+J"}};

  Preferences one = p;
  ASSERT_TRUE(one.reset("performance.historyStates"));
  EXPECT_EQ(one.performance.history_states, 50u);
  EXPECT_EQ(one.performance.cache_levels, 2u);

  Preferences section = p;
  ASSERT_TRUE(section.reset("performance"));
  EXPECT_EQ(section.performance, Performance{});
  EXPECT_TRUE(section.general.beep_when_done);

  Preferences shortcuts = p;
  ASSERT_TRUE(shortcuts.reset("shortcuts"));
  EXPECT_TRUE(shortcuts.shortcuts.empty());

  // The defaults hold no `edit.undo` to restore, so the path counts as unknown even though this
  // record has the entry. A single override is removed by `set` with null.
  Preferences override_path = p;
  EXPECT_EQ(to_string(override_path.reset("shortcuts.edit.undo").error()),
            "unknown preference `shortcuts.edit.undo`");
  EXPECT_EQ(override_path, p);
  EXPECT_EQ(to_string(override_path.reset("general.nope").error()),
            "unknown preference `general.nope`");

  Preferences all = p;
  ASSERT_TRUE(all.reset(std::nullopt));
  EXPECT_EQ(all, Preferences{});
  // An empty path resets the whole record just as no path does, while `set` treats it as an error.
  Preferences empty = p;
  ASSERT_TRUE(empty.reset(""));
  EXPECT_EQ(empty, Preferences{});
}

TEST(PrefsPathsTest, ColorKeysAndHexTexts) {
  // The last segment alone decides, so `gridColor` counts with no section or with an invented one.
  for (std::string_view path :
       {"guidesGridAndSlices.guideColor", "guidesGridAndSlices.smartGuideColor", "guidesGridAndSlices.gridColor",
        "guidesGridAndSlices.sliceColor", "transparencyAndGamut.customLight", "transparencyAndGamut.customDark",
        "transparencyAndGamut.gamutWarningColor", "interface.canvasCustomColor", "cursors.brushPreviewColor",
        "gridColor", "any.section.gridColor"})
    EXPECT_TRUE(is_color(path)) << path;
  // Below `menus.colors` and `shortcuts` the last word is a free map key, so a colour-like name
  // there means nothing. `canvasColor` and `gridColors` are choices, not hex texts.
  for (std::string_view path : {"menus.colors.gridColor", "shortcuts.gridColor", "interface.canvasColor",
                                "transparencyAndGamut.gridColors", "general.beepWhenDone"})
    EXPECT_FALSE(is_color(path)) << path;

  // 4a is 4 * 16 + 10 = 74 and ff is 255.
  EXPECT_EQ(parse_hex("#4affff"), (Rgb8{74, 255, 255}));
  EXPECT_EQ(parse_hex("4AFFFF"), (Rgb8{74, 255, 255}));
  // Outer spaces and repeated leading `#` are stripped, but nothing after them: `# 4afff` still
  // holds an inner space. `+4afff` has six characters, so a length check alone would let it
  // through to a number parser that takes signs.
  EXPECT_EQ(parse_hex(" ##4affff "), (Rgb8{74, 255, 255}));
  for (std::string_view bad : {"#fff", "#4affff80", "#4affgg", "", "#", "# 4afff", "+4afff"})
    EXPECT_FALSE(parse_hex(bad)) << bad;
}

TEST(PrefsShortcutTest, NormalForm) {
  // Modifiers come out once each in the order Cmd, Ctrl, Alt, Shift, so `meta+super+command` gives
  // a single Cmd. Longer key names get one capital and lower case after it, hence `Pageup`. Empty
  // pieces are skipped, as in `+cmd++k`, but a final `++` means the plus key itself.
  const std::pair<std::string_view, std::string_view> normal[] = {
      {"cmd+shift+n", "Cmd+Shift+N"},  {"Shift+Cmd+N", "Cmd+Shift+N"},
      {"control+option+f5", "Ctrl+Alt+F5"}, {"meta+super+command+k", "Cmd+K"},
      {"\u2318+\u21e7+z", "Cmd+Shift+Z"}, {"Cmd++", "Cmd++"},
      {"+", "+"},                      {"escape", "Escape"},
      {"f12", "F12"},                  {"\u00e9", "\u00c9"},
      {"1", "1"},                      {"SPACE", "Space"},
      {"pageUp", "Pageup"},            {"f1a", "F1a"},
      {"  alt+ctrl+x  ", "Ctrl+Alt+X"}, {"+cmd++k", "Cmd+K"},
      {"\u2303+\u2325+[", "Ctrl+Alt+["}, {"shift+alt+ctrl+cmd+Delete", "Cmd+Ctrl+Alt+Shift+Delete"},
  };
  for (const auto& [text, form] : normal) EXPECT_EQ(normalize_shortcut(text), std::optional<std::string>(form)) << text;
  // Refused are texts with no key, with two keys (`K++` is K and plus), with spaces around an
  // inner plus, and bytes that are not UTF-8.
  for (std::string_view none : {"", "   ", "Cmd", "Cmd+", "A+B", "K++", "Cmd + K", "\xff"})
    EXPECT_FALSE(normalize_shortcut(none)) << none;
}

TEST(PrefsShortcutTest, EffectiveShortcut) {
  Preferences p;
  EXPECT_EQ(p.shortcut("x", "Cmd+Alt+Shift+K"), "Cmd+Alt+Shift+K");
  EXPECT_EQ(p.shortcut("x", std::nullopt), std::nullopt);
  // Assigning the map directly bypasses the normal form that `set` applies, so the texts are
  // already written in it.
  p.shortcuts = {{"x", "Cmd+J"}, {"y", ""}};
  EXPECT_EQ(p.shortcut("x", "Cmd+Alt+Shift+K"), "Cmd+J");
  // The empty override hides the default; the caller gets the same answer as for a command without
  // a shortcut.
  EXPECT_EQ(p.shortcut("y", "Cmd+Alt+Shift+K"), std::nullopt);
}

}  // namespace
}  // namespace prefs_paths_test
}  // namespace corvanthel_engine::prefs
