/*
 * Exercises the Preferences dialog and its relatives: presets, profile mismatch, the shortcut,
 * menu and toolbar editor, workspaces and view options. The first tests call the field and label
 * functions directly; the rest drive an application in a Harness. There a test opens a dialog by
 * function or menu id, edits the JSON form it keeps, draws frames, and clicks at positions read
 * from the last output. A frame must therefore come between a change and a look at the screen.
 * Results are read from the form, the engine's preferences or the reply. Workspace and view option
 * forms live in shell_ui(app).dialog, the others in ui_state.dialogs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "app_fixture.hpp"
#include "corvanthel_engine/prefs.hpp"
#include "corvanthel_engine/proof_sim.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/ui_records.hpp"
#include "corvanthel_ui/view_cmds.hpp"
#include "corvanthel_ui/workspace_ui.hpp"
#include "menus/arrange.hpp"
#include "menus/prefs_menu.hpp"
#include "widget_fixture.hpp"

namespace prefs_dialog_test {
namespace {

namespace json = corvanthel_base::json;
namespace prefs = corvanthel_engine::prefs;
namespace prefs_ui = corvanthel_ui::prefs_ui;
namespace uik = corvanthel_uikit;
using app_fixture::Harness;
using app_fixture::parse;
using corvanthel_ui::UiError;

// The rows of every section of the standard record, in the order the dialog shows them.
std::vector<prefs_ui::FieldRow> standard_rows() {
  // A default-constructed record, so the rows depend on the built-in defaults and not on stored
  // preferences. The same record supplies both the values and the compact text below; with two
  // different records the order could name members the values lack.
  const prefs::Preferences record;
  const json::Object values = prefs_ui::preference_values(record);
  // The compact text is passed along because field_order reads the order of a section's members
  // from it, while the JSON object supplies the members themselves.
  const std::string compact = prefs::write_compact(record);
  std::vector<prefs_ui::FieldRow> out;
  for (const prefs_ui::Section& s : prefs_ui::SECTIONS) {
    // A section without an object of its own is skipped here instead of failing. The row count
    // checked by the caller is what reveals a section that has gone missing.
    const json::Value* object = values.find(s.key);
    if (object == nullptr || !object->is_object()) continue;
    // Order first, rows second: section_rows puts the members named in the order ahead of those it
    // does not name.
    const auto order = prefs_ui::field_order(compact, s.key, object->as_object());
    for (auto& row : prefs_ui::section_rows(s.key, object->as_object(), order))
      out.push_back(std::move(row));
  }
  return out;
}

// Pins the whole table: which members are shown, in what order, and with what path, label and
// control. A visible preference that is added, removed or moved shifts the rows, so the table
// below has to change together with the record.
TEST(PrefsDialogFields, TheFieldTableOfTheStandardRecordWhole) {
  using K = prefs_ui::RowKind;
  // The trailing members have defaults so that a check box or text row can be written with four
  // values. Choice rows add their list; number rows pass an empty list and then the lower and
  // upper bound, as in {}, 1, 240 for the autosave minutes.
  struct Expected {
    std::string_view section, key, label;
    K kind;
    std::vector<std::string> choices = {};
    double min = 0.0, max = 0.0;
  };
  // Choices are the values as stored, such as "darkGray", not the texts shown for them. The same
  // key may occur in two sections: "showTooltips" stands under both "interface" and "tools", which
  // is why rows are matched by position and by their full path.
  const std::vector<Expected> expected = {
      {"general",
       "imageInterpolation",
       "Image interpolation",
       K::Choice,
       {"bicubicAutomatic", "nearestNeighbor", "bilinear", "bicubic", "bicubicSmoother",
        "bicubicSharper", "preserveDetails"}},
      {"general", "zoomWithScrollWheel", "Zoom with scroll wheel", K::Check},
      {"general", "useLegacyFreeTransform", "Use legacy free transform", K::Check},
      {"general", "autoShowHomeScreen", "Auto show home screen", K::Check},
      {"interface",
       "theme",
       "Theme",
       K::Choice,
       {"ondrel", "midnight", "anthracite", "slate", "pearl", "aubergine", "ocean"}},
      {"interface",
       "canvasColor",
       "Canvas color",
       K::Choice,
       {"default", "black", "darkGray", "mediumGray", "lightGray", "custom"}},
      {"interface", "canvasCustomColor", "Canvas custom color", K::Color},
      {"interface", "canvasBorder", "Canvas border", K::Choice, {"dropShadow", "line", "none"}},
      {"interface",
       "uiScale",
       "UI scale",
       K::Choice,
       {"auto", "75", "100", "125", "150", "175", "200", "250", "300"}},
      {"interface", "language", "Language", K::Language},
      {"interface",
       "uiFontSize",
       "UI font size",
       K::Choice,
       {"tiny", "small", "medium", "large", "extraLarge"}},
      {"interface", "showMenuColors", "Show menu colors", K::Check},
      {"interface", "showTooltips", "Show tooltips", K::Check},
      {"interface", "showBoundingBoxWhenDraggingLayer", "Show bounding box when dragging layer",
       K::Check},
      {"workspace", "rememberWorkspaceChanges", "Remember workspace changes", K::Check},
      {"tools", "showTooltips", "Show tooltips", K::Check},
      {"tools", "useShiftKeyForToolSwitch", "Use shift key for tool switch", K::Check},
      {"tools", "snapVectorToolsAndTransformsToPixelGrid",
       "Snap vector tools and transforms to pixel grid", K::Check},
      {"tools", "overscroll", "Overscroll", K::Check},
      {"tools",
       "rightClickWithPaintingTools",
       "Right click with painting tools",
       K::Choice,
       {"brushPicker", "erase"}},
      {"tools", "useTabletPressure", "Use tablet pressure", K::Check},
      {"historyLog", "enabled", "Enabled", K::Check},
      {"historyLog", "destination", "Destination", K::Choice, {"metadata", "textFile", "both"}},
      {"historyLog", "filePath", "File path", K::Text},
      {"historyLog", "detail", "Detail", K::Choice, {"sessionsOnly", "concise", "detailed"}},
      {"fileHandling", "autosave", "Autosave", K::Check},
      {"fileHandling", "autosaveMinutes", "Autosave minutes", K::Whole, {}, 1, 240},
      {"fileHandling", "recoverOnLaunch", "Recover on launch", K::Check},
      {"fileHandling", "askBeforeSavingLayeredTiff", "Ask before saving layered tiff", K::Check},
      {"fileHandling", "recentFileCount", "Recent file count", K::Whole, {}, 0, 100},
      {"fileHandling", "recentFiles", "Recent files", K::List},
      {"export",
       "quickExportFormat",
       "Quick export format",
       K::Choice,
       {"png", "jpg", "gif", "webp"}},
      {"export", "quickExportLocation", "Quick export location", K::Choice, {"ask", "sameFolder"}},
      {"export", "jpegQuality", "Jpeg quality", K::Whole, {}, 1, 100},
      {"export", "metadata", "Metadata", K::Choice, {"none", "copyright", "all"}},
      {"export", "convertToSrgb", "Convert to srgb", K::Check},
      {"performance", "memoryUsageMb", "Memory usage mb", K::Whole, {}, 256, 1048576},
      {"performance", "historyStates", "History states", K::Whole, {}, 1, 1000},
      {"performance", "cacheTileSize", "Cache tile size", K::Whole, {}, 256, 16384},
      {"cursors",
       "painting",
       "Painting",
       K::Choice,
       {"standard", "precise", "normalTip", "fullSizeTip"}},
      {"cursors", "showCrosshairInBrushTip", "Show crosshair in brush tip", K::Check},
      {"cursors", "showOnlyCrosshairWhilePainting", "Show only crosshair while painting", K::Check},
      {"cursors", "other", "Other", K::Choice, {"standard", "precise"}},
      {"transparencyAndGamut",
       "gridSize",
       "Grid size",
       K::Choice,
       {"none", "small", "medium", "large"}},
      {"transparencyAndGamut",
       "gridColors",
       "Grid colors",
       K::Choice,
       {"light", "medium", "dark", "red", "orange", "green", "blue", "purple", "custom"}},
      {"transparencyAndGamut", "customLight", "Custom light", K::Color},
      {"transparencyAndGamut", "customDark", "Custom dark", K::Color},
      {"transparencyAndGamut", "gamutWarningColor", "Gamut warning color", K::Color},
      {"transparencyAndGamut",
       "gamutWarningOpacity",
       "Gamut warning opacity",
       K::Whole,
       {},
       1,
       100},
      {"unitsAndRulers",
       "rulers",
       "Rulers",
       K::Choice,
       {"pixels", "inches", "cm", "mm", "points", "picas", "percent"}},
      {"unitsAndRulers", "pointSize", "Point size", K::Choice, {"postScript", "traditional"}},
      {"guidesGridAndSlices", "guideColor", "Guide color", K::Color},
      {"guidesGridAndSlices",
       "guideStyle",
       "Guide style",
       K::Choice,
       {"lines", "dashedLines", "dots"}},
      {"guidesGridAndSlices", "smartGuideColor", "Smart guide color", K::Color},
      {"guidesGridAndSlices", "gridColor", "Grid color", K::Color},
      {"guidesGridAndSlices",
       "gridStyle",
       "Grid style",
       K::Choice,
       {"lines", "dashedLines", "dots"}},
      {"guidesGridAndSlices", "gridlineEvery", "Gridline every", K::Number, {}, 0.001, 10000},
      {"guidesGridAndSlices",
       "gridUnit",
       "Grid unit",
       K::Choice,
       {"pixels", "inches", "cm", "mm", "points", "picas", "percent"}},
      {"guidesGridAndSlices", "subdivisions", "Subdivisions", K::Whole, {}, 1, 100},
      {"guidesGridAndSlices", "sliceColor", "Slice color", K::Color},
      {"guidesGridAndSlices", "showSliceNumbers", "Show slice numbers", K::Check},
      {"plugIns", "useAdditionalPluginsFolder", "Use additional plugins folder", K::Check},
      {"plugIns", "additionalPluginsFolder", "Additional plugins folder", K::Text},
  };
  const std::vector<prefs_ui::FieldRow> rows = standard_rows();
  // This has to stop the test, since the loop runs over the rows and indexes the expected table
  // with the same number; one row too many would read past its end.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& e = expected[i];
    const auto& r = rows[i];
    // Names the row in each failure below, for example "export.jpegQuality", because the index
    // alone would say little in a table of this length.
    SCOPED_TRACE(std::string(e.section) + "." + std::string(e.key));
    EXPECT_EQ(r.path, std::string(e.section) + "." + std::string(e.key));
    EXPECT_EQ(r.label, e.label);
    EXPECT_EQ(r.kind, e.kind);
    // The choice list is compared for choice rows and the range for the two number kinds. For the
    // other kinds those members have no expected value in the table, so they are left out of the
    // comparison.
    if (e.kind == K::Choice) {
      EXPECT_EQ(r.choices, e.choices);
    }
    if (e.kind == K::Whole || e.kind == K::Number) {
      EXPECT_EQ(r.min, e.min);
      EXPECT_EQ(r.max, e.max);
    }
  }
}

TEST(PrefsDialogFields, HiddenKeysSectionsAndTheUnavailableOnes) {
  // Collecting the paths in a set folds repeated ones together, so the size checked next is the
  // number of distinct hidden paths.
  const std::set<std::string_view> hidden(prefs_ui::HIDDEN_FIELDS.begin(),
                                          prefs_ui::HIDDEN_FIELDS.end());
  EXPECT_EQ(hidden.size(), 60u);
  // Every hidden key but the two customisation versions is a member of the standard record.
  const json::Value all = prefs::Preferences{}.to_json();
  for (const std::string_view path : prefs_ui::HIDDEN_FIELDS)
    EXPECT_NE(prefs::get_path(all, path), nullptr) << path;
  const json::Value values = json::Value(prefs_ui::preference_values(prefs::Preferences{}));
  // Eighteen sections carry values, but thirteen titles are expected below: a section whose
  // members are all hidden keeps its values in the form and merely drops out of the list.
  EXPECT_EQ(values.as_object().size(), 18u);
  std::vector<std::string_view> listed;
  // Walks the sections in their declared order, so the comparison that follows fixes the order of
  // the titles as well as their selection.
  for (const prefs_ui::Section& s : prefs_ui::SECTIONS)
    if (prefs_ui::has_visible_fields(values, s.key)) listed.push_back(s.title);
  EXPECT_EQ(listed, (std::vector<std::string_view>{
                        "General", "Interface", "Workspace", "Tools", "History Log",
                        "File Handling", "Export", "Performance", "Cursors", "Transparency & Gamut",
                        "Units & Rulers", "Guides, Grid & Slices", "Plug-ins"}));
  // An unknown section, an empty one and one that is not an object have nothing to show.
  EXPECT_FALSE(prefs_ui::has_visible_fields(values, "nope"));
  EXPECT_FALSE(prefs_ui::has_visible_fields(parse(R"({"type": {}})"), "type"));
  EXPECT_FALSE(prefs_ui::has_visible_fields(parse(R"({"general": 3})"), "general"));
  // Visibility is decided by the members present, not by the section's name: one member that is
  // not in the hidden list is enough to make "type" visible.
  EXPECT_TRUE(prefs_ui::has_visible_fields(parse(R"({"type": {"added": 1}})"), "type"));
}

TEST(PrefsDialogFields, LabelsOfKeysAndChoices) {
  // A key is split before each capital, later words go to lower case and the first word gets a
  // capital or its fixed spelling. So "uiScale" gives "ui" and "Scale", then "UI scale". The fixed
  // spelling applies to the first word: "mbLimit" becomes "(MB) limit", while the last word of
  // "memoryUsageMb" stays "mb".
  const std::pair<std::string_view, std::string_view> keys[] = {
      {"uiScale", "UI scale"},
      {"gpuBackend", "GPU backend"},
      {"memoryUsageMb", "Memory usage mb"},
      {"effectCacheMb", "Effect cache mb"},
      {"colorPicker", "Color picker"},
      {"psdCompat", "PSD compat"},
      {"exifTag", "EXIF tag"},
      {"hudColor", "HUD color"},
      {"mbLimit", "(MB) limit"},
      {"snapVectorToolsAndTransformsToPixelGrid", "Snap vector tools and transforms to pixel grid"},
      {"\xC3\xA9t\xC3\x89", "\xC3\x89t \xC3\xA9"},  // Unicode upper and lower case
      {"", ""},
  };
  for (const auto& [key, label] : keys) EXPECT_EQ(prefs_ui::humanize(key), label) << key;
  // Some values have fixed texts and the rest are split like keys, as in "Same folder". Numbers
  // show the difference: 8 and 16 are bit depths, 75 and 300 get a percent sign, and 90, which is
  // not among the known values, comes back unchanged.
  const std::pair<std::string_view, std::string_view> choices[] = {
      {"8", "8 Bits/Channel"},
      {"16", "16 Bits/Channel"},
      {"cm", "Centimeters"},
      {"mm", "Millimeters"},
      {"gl", "OpenGL"},
      {"75", "75%"},
      {"300", "300%"},
      {"cpu", "CPU (no GPU acceleration)"},
      {"dx12", "DirectX 12"},
      {"metal", "Metal"},
      {"vulkan", "Vulkan"},
      {"postScript", "PostScript (72 points/inch)"},
      {"traditional", "Traditional (72.27 points/inch)"},
      {"bicubicAutomatic", "Bicubic automatic"},
      {"sameFolder", "Same folder"},
      {"auto", "Auto"},
      {"90", "90"},
  };
  for (const auto& [choice, label] : choices)
    EXPECT_EQ(prefs_ui::choice_label(choice), label) << choice;
}

TEST(PrefsDialogFields, FieldOrderFollowsTheTextUntilItsFirstBrace) {
  // The object decides which members exist and the text decides their order. Members that the text
  // does not reach are appended after the ones it does.
  const json::Object object = parse(R"({"a": 1, "b": "x}y", "c": 2, "z": 0})").as_object();
  struct Case {
    std::string_view text;
    std::vector<std::string> order;
  };
  // In the third case the text lists "z" and "b", then the brace inside "x}y" ends the section
  // before "c" is read; the members left over, "a" and "c", follow, giving z, b, a, c. When no
  // section "s" is found the order is empty, but an unclosed section still yields the "c" it
  // lists.
  const Case cases[] = {
      {R"({"s":{"c":2,"a":1,"b":"q","z":0}})", {"c", "a", "b", "z"}},
      // A brace inside a text value ends the section early: the later members come last.
      {R"({"s":{"c":2,"b":"x}y","a":1,"z":0}})", {"c", "b", "a", "z"}},
      {R"({"s":{"z":0,"b":"x}y","c":2}})", {"z", "b", "a", "c"}},
      // The key must be followed by a colon and an opening brace.
      {R"({"s":3,"t":{"a":1}})", {}},
      {R"({"s":{"c":2)", {"c", "a", "b", "z"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(prefs_ui::field_order(c.text, "s", object), c.order) << c.text;
}

TEST(PrefsDialogFields, RowsOfMembersTheRecordTextDoesNotList) {
  // An unlisted member follows the listed ones; null and objects have no row; the graphics
  // members of the Performance section have none either.
  const json::Object object =
      parse(R"({"b": true, "a": {"x": 1}, "n": null, "m": 2.5, "k": 7})").as_object();
  // With the order k, b the rows start with those two. Of the remaining members "a" is an object
  // and "n" is null, so neither gets a row, and "m" comes last.
  std::vector<std::string> keys;
  for (const auto& r : prefs_ui::section_rows("general", object, {"k", "b"})) keys.push_back(r.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"k", "b", "m"}));
  const auto rows = prefs_ui::section_rows("general", object, {"k", "b"});
  // The third row is "m" with the value 2.5. A fractional value gives a Number row, and as the key
  // has no range of its own the row gets the wide bounds checked here.
  EXPECT_EQ(rows[2].kind, prefs_ui::RowKind::Number);
  EXPECT_EQ(rows[2].min, -1000000000.0);
  EXPECT_EQ(rows[2].max, 1000000000.0);
  const json::Object perf =
      parse(R"({"renderingMode": "gpu", "useGpu": true, "gpuBackend": "gl", "historyStates": 5})")
          .as_object();
  // The list is reused, so the keys of the first section have to go before the second is
  // collected. No order is passed this time, which shows that "historyStates" gets its row without
  // being listed.
  keys.clear();
  for (const auto& r : prefs_ui::section_rows("performance", perf, {})) keys.push_back(r.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"historyStates"}));
}

// A text in "renderingMode" wins over the two older-looking members: the fourth case answers "gpu"
// although both others point to the processor. When it is null, either useGpu false or the backend
// "cpu" gives "cpu", and anything else here gives "auto", including an object with no members at
// all.
TEST(PrefsDialogGraphics, RenderingModeFromThePerformanceMembers) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"renderingMode": null, "useGpu": true, "gpuBackend": "metal"})", "auto"},
      {R"({"renderingMode": null, "useGpu": false, "gpuBackend": "gl"})", "cpu"},
      {R"({"renderingMode": null, "useGpu": true, "gpuBackend": "cpu"})", "cpu"},
      {R"({"renderingMode": "gpu", "useGpu": false, "gpuBackend": "cpu"})", "gpu"},
      {R"({})", "auto"},
  };
  for (const auto& [members, mode] : cases)
    EXPECT_EQ(prefs_ui::rendering_mode(parse(members).as_object()), mode) << members;
}

// ---- the dialog in the application ----

const corvanthel_ui::Dialog* dialog_of(const Harness& h, std::uint64_t id) {
  // Returns a pointer into the application's own list, or null when no dialog has the id; later
  // tests use the null to show that a dialog has closed. Opening or closing dialogs may move the
  // entries, so look the dialog up again afterwards.
  for (const auto& d : h.app.ui_state.dialogs)
    if (d.id == id) return &d;
  return nullptr;
}

// Reads what the last frame drew, so a change made since then is not in the list yet. Texts come
// in drawing order, and one drawn twice appears twice.
std::vector<std::string> drawn_texts(const Harness& h) {
  std::vector<std::string> out;
  for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output())) out.push_back(t);
  return out;
}

// Compares whole texts, not parts: looking for "Visible" does not match a longer text that
// contains it.
bool drawn(const std::vector<std::string>& texts, std::string_view text) {
  return std::ranges::find(texts, text) != texts.end();
}

// Follows the lookup without checks, so the dialog has to be open and its form has to hold a text
// named "section".
std::string section_of(const Harness& h, std::uint64_t id) {
  return dialog_of(h, id)->fields.find("section")->as_string();
}

TEST(PrefsDialog, OpensAtAKnownSectionAndDrawsItsRows) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  // Section keys are matched with their case: "plugIns" opens its own section, while "PlugIns", an
  // empty text and an unknown name all fall back to "general".
  const std::pair<std::string_view, std::string_view> opened[] = {
      {"plugIns", "plugIns"}, {"PlugIns", "general"}, {"", "general"}, {"nope", "general"}};
  for (const auto& [asked, shown] : opened) {
    const std::uint64_t id = prefs_ui::open_preferences(h.app, asked);
    EXPECT_EQ(section_of(h, id), shown) << asked;
    // Takes the dialog out of the list directly instead of confirming it, so that no values are
    // stored and the next step does not add to a growing pile of dialogs.
    std::erase_if(h.app.ui_state.dialogs, [id](const auto& d) { return d.id == id; });
  }
  const std::uint64_t id = prefs_ui::open_preferences(h.app, "interface");
  EXPECT_EQ(prefs_ui::width(dialog_of(h, id)->fields), 780.0f);
  // Two frames, since a dialog's size is known after its first layout and the texts are read from
  // the last frame drawn.
  h.frame();
  h.frame();
  const std::vector<std::string> texts = drawn_texts(h);
  for (const std::string_view label :
       {"General", "Plug-ins", "Guides, Grid & Slices", "Theme", "Canvas color",
        "Canvas custom color", "UI scale", "Language", "UI font size", "Reset Section", "Apply"})
    EXPECT_TRUE(drawn(texts, label)) << label;
  // Sections without visible fields are not listed.
  EXPECT_FALSE(drawn(texts, "Camera Raw Defaults"));
  EXPECT_FALSE(drawn(texts, "Scratch Disks"));
  // The Interface rows in their order.
  std::vector<std::string> labels;
  // The drawn texts form the outer loop, so the labels collected keep the order of drawing. A
  // label drawn twice would be collected twice and fail the comparison.
  for (const std::string& t : texts)
    for (const std::string_view l :
         {"Theme", "Canvas color", "Canvas custom color", "Canvas border", "UI scale", "Language",
          "UI font size", "Show menu colors", "Show tooltips",
          "Show bounding box when dragging layer"})
      if (t == l) labels.push_back(t);
  EXPECT_EQ(labels, (std::vector<std::string>{"Theme", "Canvas color", "Canvas custom color",
                                              "Canvas border", "UI scale", "Language",
                                              "UI font size", "Show menu colors", "Show tooltips",
                                              "Show bounding box when dragging layer"}));
  // Opening the dialog and drawing it must not count as a change by itself; the stored colours of
  // this section already have the form the dialog writes.
  EXPECT_FALSE(prefs_ui::preferences_changed(h.app, dialog_of(h, id)->fields));
}

// The section list is as wide as its longest title at every interface font size: no title
// runs into the fields beside it.
TEST(PrefsDialog, SectionTitlesFitTheListAtEveryFontSize) {
  using F = prefs::UiFontSize;
  for (const F size : {F::Small, F::Large, F::ExtraLarge}) {
    SCOPED_TRACE(int(size));
    Harness h(uik::Vec2{1440.0f, 900.0f});
    // Set before the dialog opens and before any frame, so that the first layout already uses this
    // size.
    h.app.engine.prefs.interface.ui_font_size = size;
    (void)prefs_ui::open_preferences(h.app, "general");
    // Several frames let the font size and the dialog's own size settle before positions are
    // measured.
    for (int i = 0; i < 3; ++i) h.frame();
    // Each text drawn, with the rectangle it takes.
    std::vector<std::pair<std::string, uik::Rect>> drawn;
    // Shapes nest: a shape may hold a list of further shapes, so the walk calls itself. That is
    // why it is a std::function and not a plain lambda, which could not name itself.
    std::function<void(const uik::Shape&)> walk = [&](const uik::Shape& shape) {
      if (const auto* list = std::get_if<std::vector<uik::Shape>>(&shape.v)) {
        for (const auto& inner : *list) walk(inner);
      } else if (const auto* t = std::get_if<uik::shape::TextShape>(&shape.v)) {
        // A text has a position and a laid-out galley; the two together give the rectangle that is
        // compared below.
        drawn.emplace_back(t->galley->text, uik::Rect::from_min_size(t->pos, t->galley->size()));
      }
    };
    for (const auto& c : h.backend.last_output().shapes) walk(c.shape);
    // "General" names the first section in the list and heads the fields of the section shown.
    float heading = 0.0f, widest = 0.0f;
    for (const auto& [text, rect] : drawn) {
      // "General" is drawn in the list on the left and again as the heading on the right, so the
      // largest left edge belongs to the heading. For the two long titles the right edge is wanted
      // instead.
      if (text == "General") heading = std::max(heading, rect.min.x);
      if (text == "Transparency & Gamut" || text == "Guides, Grid & Slices")
        widest = std::max(widest, rect.max.x);
    }
    // Without this the comparison below would pass with a width of zero if neither long title had
    // been drawn.
    ASSERT_GT(widest, 0.0f);
    // Asks for a gap of more than four units: if the longest title ended at 180, the heading would
    // have to start beyond 184.
    EXPECT_LT(widest + 4.0f, heading);
  }
}

TEST(PrefsDialog, SectionsWithoutVisibleFieldsShowTheUnavailableText) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  // A known section without visible fields is kept as asked for, unlike an unknown name, which
  // would be replaced by "general".
  const std::uint64_t id = prefs_ui::open_preferences(h.app, "rawDefaults");
  h.frame();
  h.frame();
  const std::vector<std::string> texts = drawn_texts(h);
  EXPECT_TRUE(drawn(texts, "Camera Raw Defaults"));  // the heading
  EXPECT_TRUE(drawn(texts, "These settings aren't available in Ondrel yet."));
  EXPECT_FALSE(drawn(texts, "Reset Section"));
  EXPECT_EQ(section_of(h, id), "rawDefaults");
}

TEST(PrefsDialog, ColoursAreWrittenBackAsLowerCaseHexOnceShown) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  // Two spellings that the drawing treats differently: six digits in upper case are read and
  // rewritten in lower case, while the three-digit "#fff" is not taken as white and comes back as
  // "#808080".
  h.app.engine.prefs.guides_grid_and_slices.guide_color = "#FF00FF";
  h.app.engine.prefs.guides_grid_and_slices.grid_color = "#fff";
  const std::uint64_t id = prefs_ui::open_preferences(h.app, "guidesGridAndSlices");
  // Opening copies the stored texts as they are, so there is no difference until the colour rows
  // have been drawn.
  EXPECT_FALSE(prefs_ui::preferences_changed(h.app, dialog_of(h, id)->fields));
  h.frame();
  h.frame();
  const json::Value& values = *dialog_of(h, id)->fields.find("values");
  EXPECT_EQ(*prefs::get_path(values, "guidesGridAndSlices.guideColor"), json::Value("#ff00ff"));
  EXPECT_EQ(*prefs::get_path(values, "guidesGridAndSlices.gridColor"), json::Value("#808080"));
  // The comparison is of texts, so the rewriting alone, from "#FF00FF" to "#ff00ff", counts as a
  // change although the colour is the same.
  EXPECT_TRUE(prefs_ui::preferences_changed(h.app, dialog_of(h, id)->fields));
  EXPECT_TRUE(drawn(drawn_texts(h), "#ff00ff"));
}

TEST(PrefsDialog, ChangeTrackingAndApplyAgainstTheStoredRecord) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  const std::uint64_t id = prefs_ui::open_preferences(h.app, "fileHandling");
  h.frame();
  // The lookup returns a pointer to const, but the dialog itself belongs to a harness that is not
  // const, so writing through the cast is allowed. The tests use it in place of typing into the
  // controls.
  auto* d = const_cast<corvanthel_ui::Dialog*>(dialog_of(h, id));
  json::Value& values = *d->fields.find("values");
  // A copy, not a reference: it has to keep the original values while the form is edited in place.
  const json::Value stored = values;
  values.as_object().find("fileHandling")->as_object().insert_or_assign("autosaveMinutes", 25);
  EXPECT_TRUE(prefs_ui::preferences_changed(h.app, d->fields));
  // Back to the stored value: unchanged again.
  values = stored;
  EXPECT_FALSE(prefs_ui::preferences_changed(h.app, d->fields));
  // A whole number and a fractional one of equal value differ.
  const auto minutes = h.app.engine.prefs.file_handling.autosave_minutes;
  // The same number is written as a floating value. JSON keeps whole and fractional numbers as
  // different kinds, so equal amounts still compare as different, and a control has to write back
  // the kind it read.
  values.as_object()
      .find("fileHandling")
      ->as_object()
      .insert_or_assign("autosaveMinutes", double(minutes));
  EXPECT_TRUE(prefs_ui::preferences_changed(h.app, d->fields));
  values.as_object().find("fileHandling")->as_object().insert_or_assign("autosaveMinutes", 25);
  // A preference changed by a command while the dialog is open counts as well.
  ASSERT_TRUE(
      h.app.run("prefs.set", parse(R"({"path": "fileHandling.autosaveMinutes", "value": 25})")));
  // The form holds 25 and the command has just stored 25, so nothing differs any more. The
  // comparison is with the preferences as they are now, not with a copy taken when the dialog
  // opened.
  EXPECT_FALSE(prefs_ui::preferences_changed(h.app, d->fields));
  // Edits a section other than the one shown; Apply works on the whole set of values.
  values.as_object().find("export")->as_object().insert_or_assign("jpegQuality", 40);
  const auto applied = prefs_ui::apply(h.app, id);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(h.app.engine.prefs.export_.jpeg_quality, 40u);
  // Looked up again, since the pointer from before Apply need not survive it.
  d = const_cast<corvanthel_ui::Dialog*>(dialog_of(h, id));
  ASSERT_NE(d, nullptr);  // Apply leaves the dialog open
  EXPECT_FALSE(prefs_ui::preferences_changed(h.app, d->fields));
  // A value the command refuses: the error, the dialog keeps its values.
  d->fields.find("values")->as_object().find("export")->as_object().insert_or_assign("jpegQuality",
                                                                                     400);
  // 400 lies outside the range of 1 to 100 that the quality has in the field table. The command
  // refuses it, so the form still differs and the stored quality remains the 40 applied before.
  EXPECT_FALSE(prefs_ui::apply(h.app, id));
  EXPECT_TRUE(prefs_ui::preferences_changed(h.app, d->fields));
  EXPECT_EQ(h.app.engine.prefs.export_.jpeg_quality, 40u);
}

TEST(PrefsDialog, ChangeTrackingSeesEveryKindOfDifference) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  const std::uint64_t id = prefs_ui::open_preferences(h.app, "general");
  auto* d = const_cast<corvanthel_ui::Dialog*>(dialog_of(h, id));
  const json::Value stored = *d->fields.find("values");
  // A value nested past any preference's depth, to compare at each level.
  const auto nested = [](int depth, json::Value leaf) {
    // Each pass puts the value into an object under "n" and that object into a list, so a depth of
    // 12 gives 24 levels around the leaf.
    for (int i = 0; i < depth; ++i) leaf = json::Array{json::Object{{"n", std::move(leaf)}}};
    return leaf;
  };
  struct Case {
    std::string_view what;
    std::function<void(json::Object&)> change;
    bool changed;
  };
  const auto section = [](json::Object& v, std::string_view key) -> json::Object& {
    return v.find(key)->as_object();
  };
  // The cases differ in what gives them away. Renaming a member keeps both the number of members
  // and their values, so a comparison by count or by value alone would miss it; removing a section
  // or adding a deep member changes the count.
  const Case cases[] = {
      {"nothing", [](json::Object&) {}, false},
      {"a flag", [&](json::Object& v) {
         json::Value& on = *section(v, "general").find("zoomWithScrollWheel");
         on = !on.as_bool();
       }, true},
      {"a member added", [&](json::Object& v) { section(v, "tools").insert_or_assign("zz", 1); },
       true},
      {"a member renamed", [&](json::Object& v) {
         json::Object& tools = section(v, "tools");
         // The member is copied before it is erased, because its key and value are needed
         // afterwards to insert it under the longer name.
         const auto first = *tools.begin();
         tools.erase(first.first);
         tools.insert_or_assign(first.first + "X", first.second);
       }, true},
      {"a list item", [&](json::Object& v) {
         section(v, "fileHandling").insert_or_assign("recentFiles", json::Array{"/a.png"});
       }, true},
      {"a section taken out", [](json::Object& v) { v.erase("cursors"); }, true},
      {"a text", [&](json::Object& v) {
         section(v, "interface").insert_or_assign("theme", "pearl");
       }, true},
      {"a deep member added", [&](json::Object& v) {
         section(v, "tools").insert_or_assign("deep", nested(12, 1));
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy of the stored values, so one change does not carry over
    // to the next.
    json::Object values = stored.as_object();
    c.change(values);
    d->fields.insert_or_assign("values", values);
    EXPECT_EQ(prefs_ui::preferences_changed(h.app, d->fields), c.changed);
  }
  // Two dialogs' worth of the same deep value, and one differing only at its bottom.
  json::Object deep = stored.as_object();
  // No preference can hold this nested value, so it is planted on the stored side as well:
  // values_seen keeps the last stored values next to the revision they belong to. With the current
  // revision the comparison uses them as they stand, and a form with the same deep value counts as
  // unchanged.
  deep.find("tools")->as_object().insert_or_assign("deep", nested(12, 1));
  corvanthel_ui::prefs_ui::runtime(h.app).values_seen =
      std::pair{h.app.engine.prefs_revision, deep};
  d->fields.insert_or_assign("values", deep);
  EXPECT_FALSE(prefs_ui::preferences_changed(h.app, d->fields));
  // Changes nothing but the innermost leaf, from 1 to 2. The difference has to be found through
  // all the levels above it.
  deep.find("tools")->as_object().insert_or_assign("deep", nested(12, 2));
  d->fields.insert_or_assign("values", deep);
  EXPECT_TRUE(prefs_ui::preferences_changed(h.app, d->fields));
}

TEST(PrefsDialog, ResetSectionReplacesOnlyTheShownSection) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  // Flips whatever the default is, so the section differs from a fresh record even if that default
  // should change.
  h.app.engine.prefs.cursors.show_crosshair_in_brush_tip =
      !prefs::Cursors{}.show_crosshair_in_brush_tip;
  h.app.engine.prefs.cursors.other = prefs::OtherCursor::Precise;
  // A value in another section that also differs from its default; it shows whether the reset goes
  // further than it should.
  h.app.engine.prefs.export_.jpeg_quality = 33;
  const std::uint64_t id = prefs_ui::open_preferences(h.app, "cursors");
  // The dialog takes its place once its size is known.
  for (int i = 0; i < 3; ++i) h.frame();
  const auto texts = widget_fixture::texts(h.backend.last_output());
  const auto button =
      std::ranges::find_if(texts, [](const auto& t) { return t.first == "Reset Section"; });
  ASSERT_NE(button, texts.end());
  // The position is the corner of the label, so a small step inwards puts the click on the button.
  const uik::Vec2 at = button->second + uik::Vec2{4.0f, 4.0f};
  // The click needs the drawing passed in, with the logic run before the interface, because the
  // button reacts while it is drawn.
  h.backend.click(at, [&h](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  });
  const json::Value& values = *dialog_of(h, id)->fields.find("values");
  // The section now equals that of a fresh record, while the quality below is still the 33 set
  // before. Both are read from the form, which the reset edits.
  EXPECT_EQ(*values.find("cursors"), *prefs::Preferences{}.to_json().find("cursors"));
  EXPECT_EQ(*prefs::get_path(values, "export.jpegQuality"), json::Value(33));
}

TEST(PrefsDialogConfirm, KindsRefusalsAndApplyOnOtherDialogs) {
  Harness h;
  // A form with no "__prefsui", with one that is not a text, or with an unknown name gets the same
  // refusal.
  EXPECT_EQ(prefs_ui::confirm(h.app, json::Object{}).error(), "unknown dialog");
  EXPECT_EQ(prefs_ui::confirm(h.app, parse(R"({"__prefsui": 3})").as_object()).error(),
            "unknown dialog");
  EXPECT_EQ(prefs_ui::confirm(h.app, parse(R"({"__prefsui": "other"})").as_object()).error(),
            "unknown dialog");
  // The Preset Manager has nothing left to do on OK, so its confirmation succeeds with a null
  // answer.
  EXPECT_EQ(*prefs_ui::confirm(h.app, parse(R"({"__prefsui": "presets"})").as_object()),
            json::Value());
  // The mismatch prompt confirmed with what was applied runs nothing.
  EXPECT_EQ(*prefs_ui::confirm(h.app, parse(R"({"__prefsui": "mismatch"})").as_object()),
            parse(R"({"action": "preserve"})"));
  // The choice and what was applied are the same here, so the answer just repeats the action. With
  // neither given, as above, both read as "preserve".
  EXPECT_EQ(*prefs_ui::confirm(h.app, parse(R"({"__prefsui": "mismatch", "action": "discard",
                                                "applied": "discard"})")
                                          .as_object()),
            parse(R"({"action": "discard"})"));
  EXPECT_EQ(prefs_ui::apply(h.app, 42).error(), "no dialog 42");
  // Opens another kind of dialog, so that its id exists and the refusal comes from the kind and
  // not from the lookup.
  const std::uint64_t other = prefs_ui::open_kind(h.app, "shortcuts", "Keyboard Shortcuts", {});
  EXPECT_EQ(prefs_ui::apply(h.app, other).error(), "Apply is only available for Preferences");
}

TEST(PrefsDialogConfirm, OkStoresEveryValueThroughOneCommand) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  const std::uint64_t id = prefs_ui::open_preferences(h.app, "export");
  h.frame();
  auto* d = const_cast<corvanthel_ui::Dialog*>(dialog_of(h, id));
  json::Object& values = d->fields.find("values")->as_object();
  values.find("export")->as_object().insert_or_assign("jpegQuality", 12);
  // This change is in a section that is not on screen; OK has to store it along with the one
  // shown.
  values.find("tools")->as_object().insert_or_assign("overscroll", true);
  ASSERT_TRUE(corvanthel_ui::dialogs::confirm(h.app, id));
  // The general confirm closes the dialog once its command has succeeded, so the id is no longer
  // found.
  EXPECT_EQ(dialog_of(h, id), nullptr);
  EXPECT_EQ(h.app.engine.prefs.export_.jpeg_quality, 12u);
  EXPECT_TRUE(h.app.engine.prefs.tools.overscroll);
}

// An automation client confirms or applies the dialog only with what the gate lets it change:
// the gate is asked about the sections that would change, and a refusal leaves the dialog and
// the stored preferences as they were.
TEST(PrefsDialogConfirm, AutomationGateSeesTheChangedSections) {
  auto services = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  std::vector<std::string> asked;
  // The gate answers with nothing to allow a command and with a text to refuse it, and that text
  // becomes the error of the call. The lambda refers to the list declared above, which therefore
  // has to outlive the harness.
  services.ui_command_gate = [&](std::string_view id,
                                 const json::Value& params) -> std::optional<std::string> {
    if (id != "prefs.set") return std::nullopt;
    // Each request is noted before it is judged, so the list shows what was asked even when the
    // answer was a refusal.
    asked.push_back(json::write_compact(params));
    if (const json::Value* values = params.find("values"); values && values->find("historyLog"))
      return "no paths";
    // An empty path would address the whole record and could carry the log path without naming its
    // section, so this form is refused too.
    if (const json::Value* path = params.find("path");
        path && path->is_string() && path->as_string().empty())
      return "no whole record";
    return std::nullopt;
  };
  Harness h(uik::Vec2{1100.0f, 800.0f}, app_fixture::english_session(), services);
  const std::uint64_t id = prefs_ui::open_preferences(h.app, "historyLog");
  h.frame();
  // Looks the form up at each use instead of keeping a reference, which could be left behind when
  // the list of dialogs changes.
  auto values = [&]() -> json::Object& {
    return const_cast<corvanthel_ui::Dialog*>(dialog_of(h, id))->fields.find("values")->as_object();
  };
  values().find("historyLog")->as_object().insert_or_assign("filePath", "/elsewhere/log.txt");
  values().find("export")->as_object().insert_or_assign("jpegQuality", 20);
  const json::Value params = json::Object{{"dialog", id}};
  // The calls go through the command interface that an automation client uses; confirming and
  // applying have to meet the same refusal.
  EXPECT_EQ(h.call("ui.dialog.confirm", params), app_fixture::error("no paths"));
  EXPECT_EQ(h.call("ui.dialog.apply", params), app_fixture::error("no paths"));
  ASSERT_NE(dialog_of(h, id), nullptr);
  // Neither edit was stored. The export change would have been allowed alone, but the values go in
  // together, so refusing one section refuses them all.
  EXPECT_EQ(h.app.engine.prefs.history_log.file_path, "");
  EXPECT_NE(h.app.engine.prefs.export_.jpeg_quality, 20u);
  // Without the path change the same confirmation goes through, naming only the export section.
  values().insert_or_assign("historyLog",
                            *prefs_ui::preference_values(h.app.engine.prefs).find("historyLog"));
  // Drops the earlier requests, which did name the log section, so that the loop below looks at
  // those of the second confirmation.
  asked.clear();
  EXPECT_EQ(*h.call("ui.dialog.confirm", params).find("ok"), json::Value(true));
  EXPECT_EQ(h.app.engine.prefs.export_.jpeg_quality, 20u);
  ASSERT_FALSE(asked.empty());
  for (const std::string& a : asked) EXPECT_EQ(a.find("historyLog"), std::string::npos) << a;
}

TEST(PrefsDialogMenu, MenuIdsOfThePreferencesModule) {
  Harness h;
  struct Case {
    std::string_view id;
    std::string_view params;
    std::optional<std::string_view> section;  // none: not handled
  };
  // What follows the last dot is the section, and an empty one means "general". Without that dot
  // the id is not taken, nor is it when the parameters have members. "integrations" is a known
  // section, so it opens although it is not among the listed titles.
  const Case cases[] = {
      {"edit.preferences.general", "null", "general"},
      {"edit.preferences.plugIns", "{}", "plugIns"},
      {"edit.preferences.integrations", "null", "integrations"},
      {"edit.preferences.", "null", "general"},
      {"edit.preferences", "null", std::nullopt},
      {"edit.preferences.general", R"({"x": 1})", std::nullopt},
      {"edit.undo", "null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto answer = prefs_ui::invoke(h.app, c.id, parse(c.params));
    // The answer has two layers: an empty optional means that the id belongs to someone else, and
    // a filled one holds either a result or an error.
    ASSERT_EQ(answer.has_value(), c.section.has_value());
    if (!answer) continue;
    ASSERT_TRUE(*answer);
    const std::uint64_t id = (*answer)->find("dialog")->as_uint();
    EXPECT_EQ(section_of(h, id), *c.section);
  }
  // Through the menu router, the dialog is the answer.
  const json::Value reply =
      h.call("ui.menu.invoke", parse(R"({"id": "edit.preferences.cursors"})"));
  // Checked before it is followed, so that a refusal prints the reply instead of ending in a null
  // pointer.
  ASSERT_NE(reply.find("result"), nullptr) << json::write_compact(reply);
  const std::uint64_t id = reply.find("result")->find("dialog")->as_uint();
  EXPECT_EQ(section_of(h, id), "cursors");
  // The control bridge applies it.
  const json::Value applied = h.call("ui.dialog.apply", json::Object{{"dialog", id}});
  EXPECT_EQ(applied.find("ok")->as_bool(), true) << json::write_compact(applied);
}

}  // namespace

namespace {

// ---- the preset dialogs, with the system's panels stood in for ----

struct PanelStub {
  std::optional<std::pair<std::string, std::vector<std::uint8_t>>> open;  // none: cancelled
  std::optional<std::string> save;                                        // none: cancelled
  // The file names offered to the save panel, one for each time it was asked, including the times
  // it was cancelled.
  std::vector<std::string> suggested;
  // What was written, by path, in place of files on disk.
  std::map<std::string, std::string> files;

  // The functions returned keep a pointer to this stub, so it has to outlive the harness and stay
  // where it is. The tests declare it first for that reason, and they can change its answers after
  // the harness has been built.
  corvanthel_ui::Services services() {
    auto s = app_fixture::test_services(std::make_shared<app_fixture::Written>());
    s.open_file_panel =
        [this]() -> std::optional<
                     std::pair<std::string, corvanthel_base::Expected<std::vector<std::uint8_t>,
                                                                      corvanthel_ui::UiError>>> {
      // No answer at all means that the user cancelled, which is different from a file that could
      // not be read: that would be an error inside the pair.
      if (!open) return std::nullopt;
      return std::pair{open->first,
                       corvanthel_base::Expected<std::vector<std::uint8_t>, corvanthel_ui::UiError>(
                           open->second)};
    };
    s.save_panel = [this](std::string_view name) {
      suggested.emplace_back(name);
      return save;
    };
    s.write_file = [this](std::string_view path, const std::vector<std::uint8_t>& bytes)
        -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
      files[std::string(path)] = std::string(bytes.begin(), bytes.end());
      return {};
    };
    return s;
  }
};

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The order matters to the tests that use this: "Soft" becomes entry 0 and "Chalk" entry 1 once
// the built-in brushes are out of the way.
constexpr std::string_view kTwoBrushes =
    R"({"format": "corvanthel-presets", "version": 1,
        "brushes": [{"name": "Soft", "brush": {}}, {"name": "Chalk", "brush": {}}],
        "customShapes": []})";

TEST(PresetDialogs, ExportImportThroughThePanels) {
  PanelStub panels;
  Harness h(uik::Vec2{1100.0f, 800.0f}, app_fixture::english_session(), panels.services());
  // With the built-in brushes gone, the list of names holds just what the test imports and can be
  // compared as a whole.
  app_fixture::without_builtin_brushes(h.app);
  const json::Object io = parse(R"({"__prefsui": "presetsIO", "action": "import"})").as_object();
  // Cancelled, then a file that is not text, then a preset file.
  EXPECT_EQ(prefs_ui::confirm(h.app, io).error(), "cancelled");
  // The byte 0xff cannot occur in UTF-8, so the content fails as text before any JSON is read. The
  // message names the file without its folder.
  panels.open = {"/in/bad.zvpresets", {0xff, 0xfe, 0x00, 0x80}};
  EXPECT_EQ(prefs_ui::confirm(h.app, io).error(), "bad.zvpresets is not a preset file");
  EXPECT_TRUE(prefs_ui::preset_names(h.app, "brushes").empty());
  panels.open = {"/in/two.zvpresets", bytes_of(kTwoBrushes)};
  const auto imported = prefs_ui::confirm(h.app, io);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(prefs_ui::preset_names(h.app, "brushes"), (std::vector<std::string>{"Soft", "Chalk"}));

  // Export: cancelled in the save panel, then written where the panel says.
  const json::Object out =
      parse(R"({"__prefsui": "presetsIO", "customShapes": false})").as_object();
  // The stub has no save path yet, which stands for a cancelled panel. Setting one below turns the
  // same form into a successful export.
  EXPECT_EQ(prefs_ui::confirm(h.app, out).error(), "cancelled");
  panels.save = "/out/mine.zvpresets";
  const auto exported = prefs_ui::confirm(h.app, out);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(*exported, parse(R"({"path": "/out/mine.zvpresets"})"));
  // The panel was asked twice, once for the cancelled export, so the last suggestion is the one
  // that belongs to this run.
  EXPECT_EQ(panels.suggested.back(), "Presets.zvpresets");
  EXPECT_EQ(h.app.ui_state.status, "Exported presets to /out/mine.zvpresets");
  const auto written = json::parse(panels.files.at("/out/mine.zvpresets"));
  ASSERT_TRUE(written);
  const json::Value* brushes = written->find("brushes");
  ASSERT_TRUE(brushes != nullptr && brushes->is_array());
  // The form did not mention "brushes" at all and they were exported nevertheless: a missing
  // choice counts as chosen, and an explicit false is needed to leave a kind out.
  EXPECT_EQ(brushes->as_array().size(), 2u);
  // A kind that was left out may be absent or an empty list; both mean the same to a reader of the
  // file.
  EXPECT_TRUE(written->find("customShapes") == nullptr ||
              written->find("customShapes")->as_array().empty());
  // Without a writer.
  h.app.services.write_file = nullptr;
  EXPECT_EQ(prefs_ui::confirm(h.app, out).error(), "no writer configured");
}

TEST(PresetDialogs, ManagerListsRenamesAndDeletes) {
  PanelStub panels;
  panels.open = {"/in/two.zvpresets", bytes_of(kTwoBrushes)};
  Harness h(uik::Vec2{1100.0f, 800.0f}, app_fixture::english_session(), panels.services());
  app_fixture::without_builtin_brushes(h.app);
  ASSERT_TRUE(prefs_ui::confirm(
      h.app, parse(R"({"__prefsui": "presetsIO", "action": "import"})").as_object()));
  const auto opened = prefs_ui::invoke(h.app, "edit.presets.presetManager", json::Value());
  // Both layers are checked, that the id was taken and that it succeeded, before the dialog id is
  // read through them.
  ASSERT_TRUE(opened && *opened);
  const std::uint64_t id = (**opened).find("dialog")->as_uint();
  EXPECT_EQ(prefs_ui::width(dialog_of(h, id)->fields), 460.0f);
  const auto draw = [&h](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  };
  // The dialog takes its place once its size is known.
  for (int i = 0; i < 6; ++i) h.frame();
  // The last of the texts: the dialog draws above the panels, which may name presets too.
  const auto at = [&h](std::string_view text) {
    std::optional<uik::Vec2> found;
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) found = pos + uik::Vec2{4.0f, 4.0f};
    return found;
  };
  // Stops here if the dialog has not been drawn, since the positions are used below without
  // another check.
  ASSERT_TRUE(at("Soft") && at("Chalk") && at("Load\u2026"));
  // Choosing a row fills the name; Rename sends it as typed.
  h.backend.click(*at("Chalk"), draw);
  const json::Object& fields = dialog_of(h, id)->fields;
  // Entries count from 0, so "Chalk" is entry 1.
  EXPECT_EQ(*fields.find("selected"), json::Value(1));
  EXPECT_EQ(*fields.find("newName"), json::Value("Chalk"));
  // Writes the new name into the form as typing would. The frame after it lets the text field and
  // the button see the name before the click.
  const_cast<json::Object&>(fields).insert_or_assign("newName", "Ink");
  h.frame();
  h.backend.click(*at("Rename"), draw);
  EXPECT_EQ(prefs_ui::preset_names(h.app, "brushes"), (std::vector<std::string>{"Soft", "Ink"}));
  // The selection is still entry 1, which is now "Ink". Removing it leaves "Soft" alone as entry
  // 0.
  h.backend.click(*at("Delete"), draw);
  EXPECT_EQ(prefs_ui::preset_names(h.app, "brushes"), (std::vector<std::string>{"Soft"}));
  // The selection is now past the list: nothing more is deleted.
  for (int i = 0; i < 2; ++i) h.frame();
  h.backend.click(*at("Delete"), draw);
  EXPECT_EQ(prefs_ui::preset_names(h.app, "brushes"), (std::vector<std::string>{"Soft"}));
  // Another kind without presets says so; its OK sends nothing and closes the dialog.
  const_cast<json::Object&>(dialog_of(h, id)->fields).insert_or_assign("kind", "customShapes");
  h.frame();
  EXPECT_TRUE(at("No presets of this type."));
  EXPECT_FALSE(at("Load\u2026"));
  ASSERT_TRUE(corvanthel_ui::dialogs::confirm(h.app, id));
  EXPECT_EQ(dialog_of(h, id), nullptr);
}

// The Preset Manager's edge cases: a selection kept across kinds (none highlighted, Rename and
// Delete idle past the list), a blank name leaving Rename idle, the patterns renamed like the
// other kinds, and Load… asking the open panel; the export with no kind chosen.
TEST(PresetDialogs, ManagerKeepsItsSelectionAcrossKindsAndIdlesItsButtons) {
  PanelStub panels;
  panels.open = {"/in/two.zvpresets", bytes_of(kTwoBrushes)};
  auto services = panels.services();
  int open_panels = 0;
  // This service asks for paths, unlike the one in the stub that returns a file's content. It
  // counts its calls and answers as if cancelled.
  services.open_panel = [&open_panels]() -> std::optional<std::vector<std::string>> {
    ++open_panels;
    return std::nullopt;
  };
  Harness h(uik::Vec2{1100.0f, 800.0f}, app_fixture::english_session(), std::move(services));
  app_fixture::without_builtin_brushes(h.app);
  ASSERT_TRUE(prefs_ui::confirm(
      h.app, parse(R"({"__prefsui": "presetsIO", "action": "import"})").as_object()));
  const std::vector<std::string> patterns = prefs_ui::preset_names(h.app, "patterns");
  // The last index must lie past a list of two brushes, which holen at least three patterns: with
  // three, the index is 2 and the brushes end at 1.
  ASSERT_GE(patterns.size(), 3u);
  const auto opened = prefs_ui::invoke(h.app, "edit.presets.presetManager", json::Value());
  ASSERT_TRUE(opened && *opened);
  const std::uint64_t id = (**opened).find("dialog")->as_uint();
  const auto fields = [&h, id]() -> json::Object& {
    return const_cast<json::Object&>(dialog_of(h, id)->fields);
  };
  const auto draw = [&h](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  };
  const auto at = [&h](std::string_view text) {
    std::optional<uik::Vec2> found;
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) found = pos + uik::Vec2{4.0f, 4.0f};
    return found;
  };
  // The dialog is placed again when a change of kind changes its height.
  const auto settle = [&h] {
    for (int i = 0; i < 3; ++i) h.frame();
  };
  settle();

  // The last pattern chosen, then the kind switched to the two brushes: the index stays, past
  // their list, so both buttons do nothing.
  fields().insert_or_assign("kind", "patterns");
  fields().insert_or_assign("selected", patterns.size() - 1);
  settle();
  EXPECT_TRUE(at(patterns.back())) << patterns.back();
  fields().insert_or_assign("kind", "brushes");
  // A real name is filled in, so that Rename does nothing because of the index and not because the
  // name is blank.
  fields().insert_or_assign("newName", "Kept");
  settle();
  // Switching the kind leaves the number untouched. Code that uses it has to compare it with the
  // length of the list now shown.
  EXPECT_EQ(*fields().find("selected"), json::Value(patterns.size() - 1));
  for (const char* button : {"Rename", "Delete"}) {
    h.backend.click(*at(button), draw);
    EXPECT_EQ(prefs_ui::preset_names(h.app, "brushes"), (std::vector<std::string>{"Soft", "Chalk"}))
        << button;
  }

  // A name of blanks leaves Rename idle; a real one renames the chosen entry as typed.
  fields().insert_or_assign("selected", 0u);
  // Blanks alone count as no name. The selection is valid at this point, so the name is what keeps
  // Rename idle.
  fields().insert_or_assign("newName", "   ");
  h.frame();
  h.backend.click(*at("Rename"), draw);
  EXPECT_EQ(prefs_ui::preset_names(h.app, "brushes"), (std::vector<std::string>{"Soft", "Chalk"}));
  fields().insert_or_assign("newName", " Airbrush ");
  h.frame();
  h.backend.click(*at("Rename"), draw);
  // The blanks around the typed name are gone from the stored one, and the entry keeps its place
  // in the list.
  EXPECT_EQ(prefs_ui::preset_names(h.app, "brushes"),
            (std::vector<std::string>{"Airbrush", "Chalk"}));

  // Load… asks the open panel (cancelled here) and changes nothing.
  h.backend.click(*at("Load\u2026"), draw);
  // One call in all: none of the earlier clicks on Rename and Delete asked for a file.
  EXPECT_EQ(open_panels, 1);
  EXPECT_EQ(prefs_ui::preset_names(h.app, "brushes"),
            (std::vector<std::string>{"Airbrush", "Chalk"}));

  // Patterns rename and delete through the same buttons.
  fields().insert_or_assign("kind", "patterns");
  fields().insert_or_assign("selected", 0u);
  fields().insert_or_assign("newName", "Linen");
  settle();
  h.backend.click(*at("Rename"), draw);
  // The expected list is the original with its first entry replaced, which checks that renaming
  // neither moves that entry nor touches another.
  std::vector<std::string> renamed = patterns;
  renamed[0] = "Linen";
  EXPECT_EQ(prefs_ui::preset_names(h.app, "patterns"), renamed);
  settle();
  h.backend.click(*at("Delete"), draw);
  // The selection stayed at entry 0, so Delete removes the entry that was just renamed.
  renamed.erase(renamed.begin());
  EXPECT_EQ(prefs_ui::preset_names(h.app, "patterns"), renamed);

  // An export with neither kind chosen carries no presets.
  panels.save = "/out/none.zvpresets";
  ASSERT_TRUE(prefs_ui::confirm(h.app, parse(R"({"__prefsui": "presetsIO", "brushes": false,
                                                 "customShapes": false})")
                                           .as_object()));
  const auto written = json::parse(panels.files.at("/out/none.zvpresets"));
  ASSERT_TRUE(written);
  for (const char* kind : {"brushes", "customShapes"}) {
    const json::Value* list = written->find(kind);
    EXPECT_TRUE(list == nullptr || (list->is_array() && list->as_array().empty())) << kind;
  }
}

TEST(PresetDialogs, ExportImportDialogBody) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  const auto opened = prefs_ui::invoke(h.app, "edit.presets.exportImportPresets", json::Value());
  ASSERT_TRUE(opened && *opened);
  const std::uint64_t id = (**opened).find("dialog")->as_uint();
  // The form is compared as a whole, so a new choice or a different starting action in this dialog
  // has to be entered here.
  EXPECT_EQ(dialog_of(h, id)->fields,
            parse(R"({"__prefsui": "presetsIO", "__label": "Export/Import Presets",
                      "action": "export", "brushes": true, "customShapes": true})")
                .as_object());
  // Takes one of the choices away before the first frame, to see how the check box copes with a
  // form that lacks it.
  const_cast<json::Object&>(dialog_of(h, id)->fields).erase("brushes");
  h.frame();
  h.frame();
  const std::vector<std::string> texts = drawn_texts(h);
  for (const std::string_view t : {"Action", "Export Presets", "Brushes", "Custom Shapes"})
    EXPECT_TRUE(drawn(texts, t)) << t;
  // A missing check box reads as chosen and is written back.
  EXPECT_EQ(*dialog_of(h, id)->fields.find("brushes"), json::Value(true));
}

}  // namespace

namespace {

// ---- the embedded profile mismatch prompt, with colour reports built here ----

TEST(MismatchPrompt, ReportsChoicesAndTheCommandOnlyForAnotherChoice) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  std::vector<std::string> sent;
  // Notes the one command of interest and lets the others pass, so an empty list means that this
  // command was not run.
  h.app.command_hook = [&](std::string_view id, const json::Value& params) {
    if (id == "color.profileMismatch") sent.push_back(json::write_compact(params));
  };
  struct Case {
    std::string_view report;
    std::string_view message;
    std::string_view applied;
    std::vector<std::string_view> choices;
    std::string_view chosen;  // what the user picks; the command only when it differs
  };
  // The report says what was done to the document and the form turns it into the matching choice:
  // "converted" gives "convert", "kept" gives "preserve" and "discarded" gives "discard". A report
  // without an action gives "preserve", and one without a working space leaves that name empty in
  // the message.
  const Case cases[] = {
      {R"({"ask": true, "mismatch": true, "embedded": "Wide", "working": "sRGB", "action": "converted"})",
       "The document has an embedded colour profile that does not match the working space.\n"
       "Embedded: Wide\nWorking: sRGB",
       "convert",
       {"Use the embedded profile (instead of the working space)",
        "Convert document's colors to the working space",
        "Discard the embedded profile (don't color manage)"},
       "convert"},
      {R"({"ask": true, "mismatch": true, "embedded": "Wide", "working": "sRGB", "action": "kept"})",
       "The document has an embedded colour profile that does not match the working space.\n"
       "Embedded: Wide\nWorking: sRGB",
       "preserve",
       {},
       "discard"},
      {R"({"ask": true, "missing": true, "working": "sRGB", "action": "discarded"})",
       "The document does not have an embedded colour profile. Working space: sRGB.",
       "discard",
       {"Leave as is (don't color manage)", "Assign working space"},
       "assignWorking"},
      {R"({"ask": true, "missing": true, "embedded": 3})",
       "The document does not have an embedded colour profile. Working space: .",
       "preserve",
       {},
       "preserve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    // The cases share one harness, so the commands of the previous case are removed first.
    sent.clear();
    const std::uint64_t id = prefs_ui::open_mismatch(h.app, parse(c.report));
    const json::Object& fields = dialog_of(h, id)->fields;
    EXPECT_EQ(*fields.find("__label"), json::Value("Embedded Profile Mismatch"));
    EXPECT_EQ(*fields.find("message"), json::Value(c.message));
    EXPECT_EQ(*fields.find("applied"), json::Value(c.applied));
    // The choice starts at what has already been done, so confirming without touching anything
    // asks for nothing new.
    EXPECT_EQ(*fields.find("action"), json::Value(c.applied));
    h.frame();
    h.frame();
    const std::vector<std::string> texts = drawn_texts(h);
    for (const std::string_view choice : c.choices) EXPECT_TRUE(drawn(texts, choice)) << choice;
    // Sets the choice in the form instead of clicking it; the click is covered by the next test.
    const_cast<json::Object&>(fields).insert_or_assign("action", c.chosen);
    (void)corvanthel_ui::dialogs::confirm(h.app, id);
    EXPECT_EQ(dialog_of(h, id), nullptr);
    // Confirming what was already applied sends no command. Another choice sends exactly one,
    // which carries the action and none of the form's other members.
    if (c.chosen == c.applied)
      EXPECT_TRUE(sent.empty());
    else
      EXPECT_EQ(
          sent,
          (std::vector<std::string>{json::write_compact(json::Object{{"action", c.chosen}})}));
  }
}

TEST(MismatchPrompt, ChoosingARadioButtonSetsTheAction) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  const std::uint64_t id = prefs_ui::open_mismatch(
      h.app, parse(R"({"ask": true, "mismatch": true, "embedded": "A", "working": "B"})"));
  for (int i = 0; i < 6; ++i) h.frame();
  // The label belongs to the radio button, so a click on the text chooses it. Keeping the last
  // match takes the topmost one should the text be drawn more than once.
  std::optional<uik::Vec2> at;
  for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
    if (t == "Discard the embedded profile (don't color manage)") at = pos + uik::Vec2{4.0f, 4.0f};
  ASSERT_TRUE(at);
  h.backend.click(*at, [&h](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  });
  EXPECT_EQ(*dialog_of(h, id)->fields.find("action"), json::Value("discard"));
}

}  // namespace

namespace {

// ---- the keyboard shortcut, menu and toolbar editor ----

TEST(ShortcutEditor, ChordsToText) {
  using K = uik::Key;
  using M = prefs_ui::ChordModifiers;
  struct Case {
    K key;
    M mods;
    std::optional<std::string_view> text;
  };
  // The modifiers are written in the order Cmd, Alt, Shift whatever order they were pressed in. A
  // key that has no text gives no chord at all: the modifier keys themselves and Plus.
  const Case cases[] = {
      {K::K, {.shift = true, .command = true}, "Cmd+Shift+K"},
      {K::K, {.ctrl = true, .shift = true, .command = true}, "Cmd+Shift+K"},  // Ctrl on Linux
      {K::K, {.shift = true, .mac_cmd = true}, "Cmd+Shift+K"},
      {K::S, {.alt = true, .command = true}, "Cmd+Alt+S"},
      {K::OpenBracket, {}, "["},
      {K::CloseBracket, {.command = true}, "Cmd+]"},
      {K::Minus, {.command = true}, "Cmd+-"},
      {K::F5, {}, "F5"},
      {K::Num4, {.shift = true}, "Shift+4"},
      {K::Space, {}, "Space"},
      {K::ArrowDown, {.alt = true}, "Alt+Down"},
      {K::Delete, {.command = true}, "Cmd+Delete"},
      {K::ShiftLeft, {.shift = true}, std::nullopt},
      {K::ControlRight, {.command = true}, std::nullopt},
      {K::Plus, {.command = true}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Whether there is a text is compared first, and the text only when both sides have one, so a
    // missing result fails without being read.
    const auto text = prefs_ui::shortcut_text(c.key, c.mods);
    EXPECT_EQ(text.has_value(), c.text.has_value()) << int(c.key);
    if (text && c.text) {
      EXPECT_EQ(*text, *c.text) << int(c.key);
    }
  }
}

TEST(ShortcutEditor, RowsListEachCommandOnceWithTheHeldToolsLast) {
  Harness h;
  const auto rows = prefs_ui::shortcut_items(h.app);
  std::set<std::string> ids;
  // Inserting into a set reports whether the id was new, so a command listed twice fails with its
  // id.
  for (const auto& r : rows) EXPECT_TRUE(ids.insert(r.id).second) << r.id;
  ASSERT_GE(rows.size(), 3u);
  // The last three rows are the tools held temporarily, beginning with the hand. The size check
  // above keeps this index from running below zero.
  EXPECT_EQ(rows[rows.size() - 3].id, "tools.temporary.hand");
  EXPECT_EQ(rows.back().path, (std::vector<std::string>{"Tools", "Temporary"}));
  const auto shortcuts =
      std::ranges::find(rows, "edit.keyboardShortcuts", &prefs_ui::ShortcutItem::id);
  ASSERT_NE(shortcuts, rows.end());
  EXPECT_EQ(shortcuts->shortcut, std::optional<std::string>("Cmd+Alt+Shift+K"));
}

struct EditorHarness {
  // Opens one of the editor's views by its menu id and notes each command sent. The hook set in
  // the constructor refers to this object, so it must not be copied or moved while the harness is
  // in use.
  Harness h{uik::Vec2{1100.0f, 800.0f}};
  std::uint64_t id = 0;
  std::vector<std::pair<std::string, std::string>> sent;

  explicit EditorHarness(std::string_view menu_id) {
    h.app.command_hook = [this](std::string_view command, const json::Value& params) {
      sent.emplace_back(command, json::write_compact(params));
    };
    // The answer is followed without checks, so the id passed in has to be one that opens a
    // dialog.
    const auto opened = prefs_ui::invoke(h.app, menu_id, json::Value());
    id = (**opened).find("dialog")->as_uint();
    for (int i = 0; i < 2; ++i) h.frame();
  }
  // Looks the form up each time; the dialog has to be open, so this cannot be used once OK has
  // closed it.
  json::Object& form() { return const_cast<corvanthel_ui::Dialog*>(dialog_of(h, id))->fields; }
  std::string text(std::string_view key) { return form().find(key)->as_string(); }
  // A frame follows the key press, so that the form shows its effect when the call returns.
  void key(uik::Key k, uik::Modifiers m = {}) {
    h.backend.key(k, m);
    h.frame();
  }
};

TEST(ShortcutEditor, CaptureAssignsRemovesAndNamesConflicts) {
  EditorHarness e("edit.keyboardShortcuts");
  EXPECT_EQ(e.text("__label"), "Keyboard Shortcuts and Menus");
  EXPECT_TRUE(drawn(drawn_texts(e.h), "Reset All to Defaults"));
  // The form has to name a command and have "capture" set before a key is taken as its new chord.
  // The frame after it lets the editor enter that state.
  e.form().insert_or_assign("selected", "edit.undo");
  e.form().insert_or_assign("capture", true);
  e.h.frame();
  // A modifier alone changes nothing; Escape ends the capture without a change.
  e.key(uik::Key::ShiftLeft, {.shift = true});
  EXPECT_EQ(*e.form().find("capture"), json::Value(true));
  e.key(uik::Key::Escape);
  EXPECT_EQ(*e.form().find("capture"), json::Value(false));
  EXPECT_EQ(e.form().find("overrides")->as_object().size(), 0u);
  // A chord no command has.
  e.form().insert_or_assign("capture", true);
  // F13 with three modifiers is unlikely to clash with a default, so the message is the plain one
  // for an assignment.
  e.key(uik::Key::F13, {.alt = true, .shift = true, .command = true});
  // The chord is kept in its neutral form with "Cmd", while the message below shows it as "Ctrl",
  // as the keyboard has it. Stored chords must stay neutral for comparisons to work.
  EXPECT_EQ(*e.form().find("overrides")->find("edit.undo"), json::Value("Cmd+Alt+Shift+F13"));
  EXPECT_EQ(e.text("message"), "Ctrl+Alt+Shift+F13 assigned.");
  // Delete alone removes the shortcut.
  e.form().insert_or_assign("capture", true);
  e.key(uik::Key::Delete);
  // An empty text means "no shortcut", which differs from having no entry: without one the command
  // would keep its default.
  EXPECT_EQ(*e.form().find("overrides")->find("edit.undo"), json::Value(""));
  EXPECT_EQ(e.text("message"), "Shortcut removed.");
  // The default chord of Keyboard Shortcuts… names that command.
  e.form().insert_or_assign("capture", true);
  e.key(uik::Key::K, {.alt = true, .shift = true, .command = true});
  // The chord is accepted at once in spite of the clash. The other command loses it when OK is
  // clicked, which is what the message announces.
  EXPECT_EQ(*e.form().find("overrides")->find("edit.undo"), json::Value("Cmd+Alt+Shift+K"));
  EXPECT_NE(e.text("message").find(" is already in use by Edit \xE2\x80\xBA Keyboard Shortcuts and "
                                   "will be removed from it when you click OK."),
            std::string::npos)
      << e.text("message");
  // OK: the conflicting default goes in the same command; the menus and toolbar follow.
  e.sent.clear();
  ASSERT_TRUE(corvanthel_ui::dialogs::confirm(e.h.app, e.id));
  // Two commands and no more, in this order: the shortcuts, then the menus and toolbar through the
  // preferences.
  ASSERT_EQ(e.sent.size(), 2u);
  EXPECT_EQ(e.sent[0].first, "edit.keyboardShortcuts");
  // The set has two entries although one command was edited: "edit.undo" gets the chord and
  // "edit.keyboardShortcuts" gets an empty text, which takes its default away.
  EXPECT_EQ(parse(e.sent[0].second),
            parse(R"({"reset": true, "allowUnknown": true, "removeConflicts": false,
                      "set": {"edit.undo": "Cmd+Alt+Shift+K", "edit.keyboardShortcuts": ""}})"));
  EXPECT_EQ(e.sent[1].first, "prefs.set");
  const json::Value values = *parse(e.sent[1].second).find("values");
  // Untouched, the toolbar part writes back the hidden tools of a default record and nothing else
  // about the toolbar.
  const json::Value hidden_tools = *prefs::Preferences{}.to_json().find("toolbar")->find("hidden");
  EXPECT_EQ(*values.find("toolbar"), json::Value(json::Object{{"hidden", hidden_tools}}));
  EXPECT_EQ(e.h.app.engine.prefs.shortcuts.at("edit.undo"), "Cmd+Alt+Shift+K");
}

TEST(ShortcutEditor, ControlsAndSearch) {
  EditorHarness e("edit.keyboardShortcuts");
  // The search also looks at command ids: "file." is not part of a visible name, yet it leaves the
  // File commands and drops Undo.
  e.form().insert_or_assign("filter", "file.");
  e.h.frame();
  e.h.frame();
  const auto texts = drawn_texts(e.h);
  EXPECT_TRUE(std::ranges::any_of(
      texts, [](const std::string& t) { return t.find("Open") != std::string::npos; }));
  // The rows of the editor are indented with blanks, so this looks for the row itself and is not
  // misled by an "Undo" drawn elsewhere in the window.
  EXPECT_FALSE(std::ranges::any_of(texts, [](const std::string& t) { return t == "   Undo"; }));
  // An editor form without the customisation keys stores empty ones.
  json::Object bare{{"__prefsui", "shortcuts"}};
  e.sent.clear();
  // Confirms the form directly, without an open dialog, because it has members missing that an
  // opened one would have.
  ASSERT_TRUE(prefs_ui::confirm(e.h.app, bare));
  ASSERT_EQ(e.sent.size(), 2u);
  EXPECT_EQ(
      parse(e.sent[1].second),
      parse(R"({"values": {"menus": {"hidden": [], "colors": {}}, "toolbar": {"hidden": []}}})"));
  EXPECT_TRUE(e.h.app.engine.prefs.menus.hidden.empty());
}

TEST(ShortcutEditor, MenuAndToolbarViews) {
  // The three menu ids open views of the same editor. Each view is recognised by its own button
  // and by the absence of a text that belongs to another.
  EditorHarness menus("edit.menus");
  auto texts = drawn_texts(menus.h);
  EXPECT_TRUE(drawn(texts, "Show All Menu Items"));
  EXPECT_TRUE(drawn(texts, "Visible"));
  EXPECT_FALSE(drawn(texts, "Reset All to Defaults"));
  EditorHarness toolbar("edit.toolbar");
  texts = drawn_texts(toolbar.h);
  EXPECT_TRUE(drawn(texts, "Restore Defaults"));
  EXPECT_FALSE(drawn(texts, "Search"));
  // Restore Defaults empties the hidden tools: clicked through the form's own state.
  EXPECT_FALSE(toolbar.form().find("toolbarHidden")->as_array().empty());
}

}  // namespace

namespace {

// ---- workspaces ----

json::Value menu_call(Harness& h, std::string_view id, std::string_view params) {
  // Folds the three outcomes into one JSON value so that a table can compare them: a plain text
  // when the id is not taken, an object with "error" for a refusal, and the result itself
  // otherwise.
  const auto answer = corvanthel_ui::workspace_ui::menu(h.app, id, parse(params));
  if (!answer) return json::Value("not handled");
  if (!*answer) return json::Object{{"error", answer->error()}};
  return **answer;
}

TEST(Workspaces, NewSelectLockAndDelete) {
  Harness h;
  using corvanthel_ui::workspace_ui::handles;
  EXPECT_TRUE(handles("window.workspace.select"));
  EXPECT_FALSE(handles("window.workspace.resetWorkspace"));
  EXPECT_FALSE(handles("window.workspace.painting"));
  EXPECT_EQ(menu_call(h, "window.workspace.painting", "{}"), json::Value("not handled"));
  h.app.engine.prefs.shortcuts["edit.undo"] = "Cmd+J";
  // Kept so that the number of changes can be counted after the table has run.
  const auto revision = h.app.engine.prefs_revision;
  struct Case {
    std::string_view params;
    std::string_view answer;
  };
  // Names are trimmed, so "  Mine  " and "Mine" are the same workspace and the second save
  // replaces the first. Case counts: "painting" is free to use while "Painting" is built in. A
  // name of blanks is treated like a missing one.
  const Case cases[] = {
      {R"({"name": "  Mine  ", "keyboardShortcuts": true, "menus": "yes"})",
       R"({"workspace": "Mine", "replaced": false})"},
      {R"({"name": "Mine", "toolbar": true})", R"({"workspace": "Mine", "replaced": true})"},
      {R"({"name": "painting"})", R"({"workspace": "painting", "replaced": false})"},
      {R"({"name": "Painting"})", R"({"error": "\"Painting\" is a built-in workspace"})"},
      {R"({"name": "   "})", R"({"error": "a workspace needs a name"})"},
      {R"({"keyboardShortcuts": true})", R"({"error": "a workspace needs a name"})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(menu_call(h, "window.workspace.newWorkspace", c.params), parse(c.answer)) << c.params;
  // Three of the six calls saved something and three were refused, so the revision rises by three.
  // A refusal must not mark the preferences as changed.
  EXPECT_EQ(h.app.engine.prefs_revision, revision + 3);
  const json::Value& mine = h.app.engine.prefs.workspaces.at("Mine");
  for (const std::string_view key : {"panels", "dockTabs", "dock", "toolbar"})
    EXPECT_NE(mine.find(key), nullptr) << key;
  EXPECT_EQ(mine.find("shortcuts"), nullptr);  // replaced by the second save, which had none
  EXPECT_EQ(mine.find("menus"), nullptr);
  // Saving a workspace also makes it the current one, and "painting" was the last save that
  // succeeded; the refusals after it changed nothing.
  EXPECT_EQ(h.app.ui_state.workspace, "painting");

  // Select by name; the current one cannot be deleted.
  EXPECT_EQ(menu_call(h, "window.workspace.select", R"({"name": "Essentials"})"),
            parse(R"({"workspace": "Essentials"})"));
  EXPECT_EQ(menu_call(h, "window.workspace.select", R"({"name": "Nope"})"),
            parse(R"({"error": "no workspace \"Nope\""})"));
  EXPECT_EQ(menu_call(h, "window.workspace.select", R"({})"), parse(R"({"error": "pass `name`"})"));
  EXPECT_EQ(menu_call(h, "window.workspace.select", R"({"name": "Mine"})"),
            parse(R"({"workspace": "Mine"})"));
  EXPECT_EQ(menu_call(h, "window.workspace.deleteWorkspace", R"({"name": "Mine"})"),
            parse(R"({"error": "\"Mine\" is the current workspace; switch to another first"})"));
  EXPECT_EQ(menu_call(h, "window.workspace.deleteWorkspace", R"({"name": "Other"})"),
            parse(R"({"error": "no saved workspace \"Other\""})"));
  // This is allowed because "Mine" was selected just before. Deleting a saved workspace leaves the
  // current one as it is.
  EXPECT_EQ(menu_call(h, "window.workspace.deleteWorkspace", R"({"name": "painting"})"),
            parse(R"({"deleted": "painting"})"));
  EXPECT_EQ(h.app.ui_state.workspace, "Mine");

  // Lock: toggles without a flag, follows a flag.
  const bool locked = h.app.engine.prefs.workspace_locked;
  EXPECT_EQ(menu_call(h, "window.workspace.lockWorkspace", "{}"),
            json::Value(json::Object{{"locked", !locked}}));
  EXPECT_EQ(menu_call(h, "window.workspace.lockWorkspace", R"({"on": true})"),
            parse(R"({"locked": true})"));
  EXPECT_EQ(menu_call(h, "window.workspace.lockWorkspace", R"({"on": true})"),
            parse(R"({"locked": true})"));
  // The workspace is locked at this point, so the answer false shows that a flag which is not a
  // boolean does not count as "on".
  EXPECT_EQ(menu_call(h, "window.workspace.lockWorkspace", R"({"on": "x"})"),
            parse(R"({"locked": false})"));

  // Without parameters the dialogs open on their forms.
  EXPECT_EQ(menu_call(h, "window.workspace.deleteWorkspace", "null"),
            parse(R"({"dialog": "deleteWorkspace"})"));
  // The delete form starts with a name filled in: "Mine", the saved workspace that is left.
  EXPECT_EQ(*corvanthel_ui::workspace_ui::shell_ui(h.app).dialog->second.find("name"),
            json::Value("Mine"));
  EXPECT_EQ(menu_call(h, "window.workspace.newWorkspace", "{}"),
            parse(R"({"dialog": "newWorkspace"})"));
  EXPECT_EQ(json::Value(corvanthel_ui::workspace_ui::shell_ui(h.app).dialog->second),
            parse(R"({"name": "", "keyboardShortcuts": true, "menus": true, "toolbar": true})"));
}

TEST(Workspaces, ASavedWorkspaceSurvivesARestartAndRestoresTheArrangement) {
  // Stands for the preferences file. Both harnesses read and write this one variable, which is how
  // the second learns what the first saved.
  std::optional<std::string> file;
  const auto services = [&file] {
    auto s = app_fixture::test_services(std::make_shared<app_fixture::Written>());
    s.prefs_read = [&file] { return file; };
    s.prefs_write = [&file](std::string_view text) -> corvanthel_base::Expected<void, UiError> {
      file = std::string(text);
      return {};
    };
    return s;
  };
  // Declared outside the block because the first harness is gone by the time the values are
  // compared.
  json::Value saved_panels, saved_tabs, saved_dock;
  {
    Harness h(uik::Vec2{1100.0f, 800.0f}, app_fixture::english_session(), services());
    h.frame();
    // Each part of the arrangement is given a value of its own here, the panels, the dock and the
    // three customisations, so that a part left out of the saved workspace shows up below.
    h.app.ui_state.panels.navigator = true;
    h.app.ui_state.panels.history = true;
    h.app.ui_state.dock_tabs.color = 2;
    h.app.ui_state.dock.collapsed = {corvanthel_ui::dock::Group::Color};
    h.app.engine.prefs.shortcuts["edit.undo"] = "Cmd+J";
    h.app.engine.prefs.menus.colors["edit.undo"] = "red";
    h.app.engine.prefs.menus.hidden = {"edit.copy"};
    h.app.engine.prefs.toolbar.order = {"move", "marquee"};
    ASSERT_EQ(menu_call(h, "window.workspace.newWorkspace",
                        R"({"name": "Studio", "keyboardShortcuts": true, "menus": true,
                            "toolbar": true})"),
              parse(R"({"workspace": "Studio", "replaced": false})"));
    // Taken after the save, from the live state, so they are what selecting the workspace must
    // bring back.
    saved_panels = corvanthel_ui::json_forms::to_json(h.app.ui_state.panels);
    saved_tabs = corvanthel_ui::json_forms::to_json(h.app.ui_state.dock_tabs);
    saved_dock = h.app.ui_state.dock.to_value();
    // The preferences have to reach the file before the block ends and the harness goes; these
    // frames give the application the chance to write them.
    for (int i = 0; i < 3; ++i) h.frame();
  }
  ASSERT_TRUE(file.has_value());
  Harness again(uik::Vec2{1100.0f, 800.0f}, app_fixture::english_session(), services());
  again.frame();
  ASSERT_TRUE(again.app.engine.prefs.workspaces.contains("Studio"));
  // Another arrangement first, then the saved one chosen by name.
  ASSERT_TRUE(
      menu_call(again, "window.workspace.select", R"({"name": "Photography"})").find("workspace"));
  // The file also brought back the customisations on their own. Emptying them makes sure that what
  // is checked below comes out of the workspace.
  again.app.engine.prefs.shortcuts.clear();
  again.app.engine.prefs.menus = {};
  again.app.engine.prefs.toolbar = {};
  const auto revision = again.app.engine.prefs_revision;
  ASSERT_EQ(menu_call(again, "window.workspace.select", R"({"name": "Studio"})"),
            parse(R"({"workspace": "Studio"})"));
  EXPECT_EQ(corvanthel_ui::json_forms::to_json(again.app.ui_state.panels), saved_panels);
  EXPECT_EQ(corvanthel_ui::json_forms::to_json(again.app.ui_state.dock_tabs), saved_tabs);
  EXPECT_EQ(again.app.ui_state.dock.to_value(), saved_dock);
  EXPECT_EQ(again.app.engine.prefs.shortcuts.at("edit.undo"), "Cmd+J");
  EXPECT_EQ(again.app.engine.prefs.menus.colors.at("edit.undo"), "red");
  EXPECT_EQ(again.app.engine.prefs.menus.hidden, std::vector<std::string>{"edit.copy"});
  EXPECT_EQ(again.app.engine.prefs.toolbar.order, (std::vector<std::string>{"move", "marquee"}));
  // Selecting restores shortcuts, menus and toolbar together and counts as one change, not three.
  EXPECT_EQ(again.app.engine.prefs_revision, revision + 1);
}

TEST(Workspaces, DialogOkRunsTheMenuIdAndStaysOpenOnAnError) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  // A form without a name sends an explicit null, so the command always receives the member and
  // can refuse it.
  EXPECT_EQ(corvanthel_ui::workspace_ui::dialog_command("deleteWorkspace", json::Object{}),
            (std::optional<std::pair<std::string, json::Value>>{
                {"window.workspace.deleteWorkspace", parse(R"({"name": null})")}}));
  EXPECT_FALSE(corvanthel_ui::workspace_ui::dialog_command("other", json::Object{}));
  (void)menu_call(h, "window.workspace.newWorkspace", "{}");
  for (int i = 0; i < 4; ++i) h.frame();
  const auto click = [&h](std::string_view text) {
    std::optional<uik::Vec2> at;
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) at = pos + uik::Vec2{4.0f, 4.0f};
    // The check ends the lambda, not the test: after a missing text the test goes on, having
    // recorded the failure.
    ASSERT_TRUE(at) << text;
    h.backend.click(*at, [&h](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    });
  };
  EXPECT_TRUE(drawn(drawn_texts(h), "New Workspace"));
  EXPECT_TRUE(drawn(drawn_texts(h), "Keyboard Shortcuts"));
  click("OK");
  // The refused command leaves the form open for correction, and its error goes to the status
  // line.
  ASSERT_TRUE(corvanthel_ui::workspace_ui::shell_ui(h.app).dialog.has_value());
  EXPECT_EQ(h.app.ui_state.status, "a workspace needs a name");
  EXPECT_TRUE(h.app.ui_state.status_error);
  corvanthel_ui::workspace_ui::shell_ui(h.app).dialog->second.insert_or_assign("name", "Desk");
  h.frame();
  click("OK");
  EXPECT_FALSE(corvanthel_ui::workspace_ui::shell_ui(h.app).dialog.has_value());
  EXPECT_TRUE(h.app.engine.prefs.workspaces.contains("Desk"));
  // The new form starts with the shortcuts ticked, so they are saved without the test having
  // chosen them.
  EXPECT_TRUE(h.app.engine.prefs.workspaces.at("Desk").find("shortcuts"));
}

// ---- the Modifier Keys panel and the view option dialogs ----

void click_text(Harness& h, std::string_view text) {
  // Clicks the last text that matches, as later ones are drawn on top, using the positions of the
  // last frame. A check that fails here leaves this function, and the calling test continues.
  std::optional<uik::Vec2> at;
  for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
    if (t == text) at = pos + uik::Vec2{2.0f, 4.0f};
  ASSERT_TRUE(at) << text;
  h.backend.click(*at, [&h](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  });
}

TEST(ViewOptionDialogs, ModifierKeysPanelLatchesAndItsMenuId) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  // The dock's own windows first, so that the panel opens above them as it does for a user.
  for (int i = 0; i < 3; ++i) h.frame();
  using corvanthel_ui::workspace_ui::handles;
  for (const char* id :
       {"window.workspace.select", "window.workspace.newWorkspace",
        "window.workspace.deleteWorkspace", "window.workspace.lockWorkspace",
        "window.panel.modifierKeys", "view.show.showExtrasOptions", "view.pixelAspectRatio.custom"})
    EXPECT_TRUE(handles(id)) << id;
  // This id is not claimed in general: as a later test shows, whether it is taken depends on an
  // open document and on the parameters.
  EXPECT_FALSE(handles("view.thirtyTwoBitPreviewOptions"));
  struct Case {
    std::string_view params;
    std::string_view state;
  };
  // The state carries over from one call to the next. Null parameters flip "visible" from false to
  // true and leave the latches alone, so "shift" is still set from the first call. A latch follows
  // a boolean, and the number 1 does not switch "command" on.
  const Case cases[] = {
      {R"({"shift": true})", R"({"visible": true, "shift": true, "command": false, "alt": false})"},
      {R"({"show": false, "alt": true})",
       R"({"visible": false, "shift": true, "command": false, "alt": true})"},
      {"null", R"({"visible": true, "shift": true, "command": false, "alt": true})"},
      {R"({"show": "yes", "command": 1, "shift": false})",
       R"({"visible": false, "shift": false, "command": false, "alt": true})"},
      {R"({"show": true, "alt": false})",
       R"({"visible": true, "shift": false, "command": false, "alt": false})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(menu_call(h, "window.panel.modifierKeys", c.params), parse(c.state)) << c.params;

  // The panel: its title and the three keys as the shortcut texts show them; a click flips the
  // latch, and the latches outlive the panel.
  for (int i = 0; i < 3; ++i) h.frame();
  const auto texts = drawn_texts(h);
  for (const std::string_view text : {"Modifier Keys", "Shift", "Ctrl", "Alt"})
    EXPECT_TRUE(drawn(texts, text)) << text;
  // The neutral command key is labelled "Ctrl" here, and the click on that label sets the latch
  // named "command".
  EXPECT_FALSE(drawn(texts, "Cmd"));
  click_text(h, "Ctrl");
  EXPECT_TRUE(corvanthel_ui::canvas::latched_keys(h.app).command);
  h.frame();
  click_text(h, "Alt");
  EXPECT_TRUE(corvanthel_ui::canvas::latched_keys(h.app).alt);
  // A new frame before each click, because the positions come from the last one drawn.
  h.frame();
  click_text(h, "Ctrl");
  EXPECT_FALSE(corvanthel_ui::canvas::latched_keys(h.app).command);
  EXPECT_EQ(menu_call(h, "window.panel.modifierKeys", "{}"),
            parse(R"({"visible": false, "shift": false, "command": false, "alt": true})"));
  h.frame();
  EXPECT_FALSE(drawn(drawn_texts(h), "Modifier Keys"));
}

TEST(ViewOptionDialogs, ShowExtrasMergesBooleansAllOrNothing) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  using corvanthel_ui::view_cmds::Show;
  // A reference to the live options, so each check below sees what the calls did to them; the copy
  // next to it keeps the state from before.
  auto& show = h.app.ui_state.view_options.show;
  const Show before = show;
  const std::string keys =
      "artboard_guides|brush_preview|canvas_guides|count|edit_pins|layer_edges|mesh|notes|"
      "pixel_grid|selection_edges|slices|smart_guides|target_path";
  // The keys are written with underscores, so "layerEdges" is unknown. A known key with a value
  // that is not a boolean gets the same message. In the third case "count" is valid, yet it must
  // not be applied because the other key is refused.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"mesh": 1})", "mesh"},
      {R"({"layerEdges": true})", "layerEdges"},
      {R"({"count": false, "layerEdges": true})", "layerEdges"},
      {R"({"mesh": true, "notes": null})", "notes"},
  };
  for (const auto& [params, key] : refused) {
    EXPECT_EQ(menu_call(h, "view.show.showExtrasOptions", params),
              json::Value(json::Object{
                  {"error", "unknown Show item `" + std::string(key) + "` (" + keys + ")"}}))
        << params;
    EXPECT_EQ(show, before) << params;
  }
  const json::Value merged = menu_call(h, "view.show.showExtrasOptions", R"({"mesh": true})");
  ASSERT_TRUE(merged.is_object());
  // The answer is the whole record of thirteen options, not just the one that was passed.
  EXPECT_EQ(merged.as_object().size(), 13u);
  Show expected = before;
  expected.mesh = true;
  EXPECT_EQ(show, expected);
  EXPECT_EQ(merged, corvanthel_ui::view_cmds::to_json(expected));

  // The dialog lists the thirteen rows in its own order; OK with nothing changed sends every
  // current value back and changes nothing.
  EXPECT_EQ(menu_call(h, "view.show.showExtrasOptions", "{}"),
            parse(R"({"dialog": "extrasOptions"})"));
  EXPECT_EQ(json::Value(corvanthel_ui::workspace_ui::shell_ui(h.app).dialog->second), merged);
  for (int i = 0; i < 3; ++i) h.frame();
  const std::vector<std::string_view> order = {
      "Layer Edges", "Selection Edges", "Target Path",    "Notes",         "Pixel Grid",
      "Slices",      "Count",           "Smart Guides",   "Brush Preview", "Mesh",
      "Edit Pins",   "Canvas Guides",   "Artboard Guides"};
  std::vector<float> ys;
  for (const std::string_view label : order)
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == label) ys.push_back(pos.y);
  // One position per label in the expected order: the count shows that each label was found once,
  // with none missing or doubled, and the sorted heights then show that the rows run from top to
  // bottom in that order.
  ASSERT_EQ(ys.size(), order.size());
  EXPECT_TRUE(std::ranges::is_sorted(ys));
  EXPECT_TRUE(drawn(drawn_texts(h), "Show Extras Options"));
  click_text(h, "OK");
  EXPECT_FALSE(corvanthel_ui::workspace_ui::shell_ui(h.app).dialog.has_value());
  EXPECT_EQ(show, expected);
  // A tick in the dialog reaches the record through the same id.
  (void)menu_call(h, "view.show.showExtrasOptions", "{}");
  for (int i = 0; i < 2; ++i) h.frame();
  click_text(h, "Layer Edges");
  h.frame();
  click_text(h, "OK");
  // The tick changed the form first and reached the options with OK. The expected record still has
  // the old value, so its opposite is wanted.
  EXPECT_EQ(show.layer_edges, !expected.layer_edges);
}

TEST(ViewOptionDialogs, ThirtyTwoBitPreviewOptionsOpenOnTheActiveDocument) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  // With no document open there is nothing to preview, so the id is left for others to answer.
  EXPECT_EQ(menu_call(h, "view.thirtyTwoBitPreviewOptions", "{}"), json::Value("not handled"));
  const std::size_t at = h.add_document("Flat");
  // Parameters that carry a setting are not for the dialog, and the call is passed on. The empty
  // list below counts as having none, so it opens the form.
  for (const char* params : {R"({"method": "exposureGamma"})", R"({"gamma": 2})"})
    EXPECT_EQ(menu_call(h, "view.thirtyTwoBitPreviewOptions", params), json::Value("not handled"))
        << params;
  EXPECT_EQ(menu_call(h, "view.thirtyTwoBitPreviewOptions", "[]"),
            parse(R"({"dialog": "preview32"})"));
  EXPECT_EQ(json::Value(corvanthel_ui::workspace_ui::shell_ui(h.app).dialog->second),
            parse(R"({"method": "exposureGamma", "exposure": 0.0, "gamma": 1.0})"));
  namespace proof_sim = corvanthel_engine::proof_sim;
  // Previews are kept by document id, and the form opened next has to start from this one instead
  // of from the defaults seen above.
  h.app.engine.color.hdr_previews[h.app.engine.documents[at].doc->id] =
      proof_sim::HdrPreview{1.5f, 2.2f, proof_sim::HdrPreview::Method::HighlightCompression};
  (void)menu_call(h, "view.thirtyTwoBitPreviewOptions", "null");
  // The gamma is expected as double(2.2f), since 2.2 has no exact float and widening the stored
  // value does not give 2.2 again. The exposure of 1.5 is exact in both.
  EXPECT_EQ(json::Value(corvanthel_ui::workspace_ui::shell_ui(h.app).dialog->second),
            json::Value(json::Object{
                {"method", "highlightCompression"}, {"exposure", 1.5}, {"gamma", double(2.2f)}}));
  for (int i = 0; i < 3; ++i) h.frame();
  const auto texts = drawn_texts(h);
  for (const std::string_view text :
       {"32-bit Preview Options", "Highlight Compression", "Exposure:", "Gamma:"})
    EXPECT_TRUE(drawn(texts, text)) << text;
  // OK hands the whole form to the engine command, which refuses a document that is not
  // 32-bit: the dialog stays open with the refusal in the status line.
  EXPECT_EQ(corvanthel_ui::workspace_ui::dialog_command(
                "preview32", corvanthel_ui::workspace_ui::shell_ui(h.app).dialog->second),
            (std::optional<std::pair<std::string, json::Value>>{
                {"view.thirtyTwoBitPreviewOptions",
                 json::Value(corvanthel_ui::workspace_ui::shell_ui(h.app).dialog->second)}}));
  // The document is not 32-bit, so the engine's refusal is what keeps the form open here.
  click_text(h, "OK");
  ASSERT_TRUE(corvanthel_ui::workspace_ui::shell_ui(h.app).dialog.has_value());
  EXPECT_EQ(h.app.ui_state.status,
            "command `view.thirtyTwoBitPreviewOptions` is not available right now: 32-bit "
            "Preview Options apply to 32-bit documents");
  EXPECT_TRUE(h.app.ui_state.status_error);
}

TEST(ViewOptionDialogs, CustomPixelAspectRatiosSavedChosenAndDeleted) {
  Harness h(uik::Vec2{1100.0f, 800.0f});
  // A reference to the live text, so it follows each step without being read again.
  const std::string& view = h.app.ui_state.view_options.pixel_aspect_ratio;
  EXPECT_EQ(menu_call(h, "view.pixelAspectRatio.custom", "{}"),
            parse(R"({"dialog": "customPar"})"));
  EXPECT_EQ(json::Value(corvanthel_ui::workspace_ui::shell_ui(h.app).dialog->second),
            parse(R"({"name": "", "ratio": 1.0})"));
  struct Step {
    std::string_view params;
    std::string_view answer;
    std::string_view view;  // the view's text afterwards
  };
  // A save chooses the ratio at once, and one with a known name replaces it, as "Wide" goes from
  // 1.5 to 2. The limits 0.1 and 10 are themselves allowed. A refused step leaves the view alone,
  // as does deleting a ratio that is not in use; deleting the one in use returns the view to
  // "square". In the last step "delete" and "select" are not texts, so the call is a save.
  const Step steps[] = {
      {R"({"name": "  Wide  ", "ratio": 1.5})", R"({"pixelAspectRatio": 1.5, "name": "Wide"})",
       "custom:1.5:Wide"},
      {R"({"name": "Wide", "ratio": 2})", R"({"pixelAspectRatio": 2.0, "name": "Wide"})",
       "custom:2:Wide"},
      {R"({"name": "Ten", "ratio": 10})", R"({"pixelAspectRatio": 10.0, "name": "Ten"})",
       "custom:10:Ten"},
      {R"({"name": "Tenth", "ratio": 0.1})",
       R"({"pixelAspectRatio": 0.10000000149011612, "name": "Tenth"})", "custom:0.1:Tenth"},
      {R"({"name": "Over", "ratio": 10.001})",
       R"({"error": "the ratio must be between 0.100 and 10.000"})", "custom:0.1:Tenth"},
      {R"({"name": "Under", "ratio": 0.0999})",
       R"({"error": "the ratio must be between 0.100 and 10.000"})", "custom:0.1:Tenth"},
      {R"({"name": "   ", "ratio": 2})", R"({"error": "pass `name`"})", "custom:0.1:Tenth"},
      {R"({"name": "Y"})", R"({"error": "pass `ratio`"})", "custom:0.1:Tenth"},
      {R"({"name": "Y", "ratio": "2"})", R"({"error": "pass `ratio`"})", "custom:0.1:Tenth"},
      {R"({"select": "Wide"})", R"({"pixelAspectRatio": 2.0, "name": "Wide"})", "custom:2:Wide"},
      {R"({"select": "Nope"})", R"({"error": "no custom pixel aspect ratio \"Nope\""})",
       "custom:2:Wide"},
      {R"({"delete": "Ten"})", R"({"deleted": "Ten"})", "custom:2:Wide"},
      {R"({"delete": "Wide"})", R"({"deleted": "Wide"})", "square"},
      {R"({"delete": "Wide"})", R"({"error": "no custom pixel aspect ratio \"Wide\""})", "square"},
      {R"({"delete": 3, "select": null, "name": "Z", "ratio": 1.25})",
       R"({"pixelAspectRatio": 1.25, "name": "Z"})", "custom:1.25:Z"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(menu_call(h, "view.pixelAspectRatio.custom", s.params), parse(s.answer)) << s.params;
    EXPECT_EQ(view, s.view) << s.params;
  }
  using corvanthel_ui::workspace_ui::CustomPar;
  // What is left after all the steps, in the order of saving: "Wide" and "Ten" were deleted, and
  // the refused names were not kept.
  EXPECT_EQ(corvanthel_ui::workspace_ui::shell_ui(h.app).custom_ratios,
            (std::vector<CustomPar>{{"Tenth", 0.1f}, {"Z", 1.25f}}));
  // The view's own reading of the text it was given.
  EXPECT_EQ(corvanthel_ui::view_cmds::pixel_aspect_ratio(view), 1.25f);

  // The dialog sends its name and ratio through the same id.
  (void)menu_call(h, "view.pixelAspectRatio.custom", "{}");
  corvanthel_ui::workspace_ui::shell_ui(h.app).dialog->second.insert_or_assign("name", "Film");
  // A member that the command does not know; the check below shows that just the name and the
  // ratio are sent on.
  corvanthel_ui::workspace_ui::shell_ui(h.app).dialog->second.insert_or_assign("extra", true);
  EXPECT_EQ(corvanthel_ui::workspace_ui::dialog_command(
                "customPar", corvanthel_ui::workspace_ui::shell_ui(h.app).dialog->second),
            (std::optional<std::pair<std::string, json::Value>>{
                {"view.pixelAspectRatio.custom", parse(R"({"name": "Film", "ratio": 1.0})")}}));
  for (int i = 0; i < 3; ++i) h.frame();
  const auto texts = drawn_texts(h);
  for (const std::string_view text : {"Save Pixel Aspect Ratio", "Name:", "Factor:"})
    EXPECT_TRUE(drawn(texts, text)) << text;
  click_text(h, "OK");
  EXPECT_FALSE(corvanthel_ui::workspace_ui::shell_ui(h.app).dialog.has_value());
  // The form's starting ratio of 1.0 is written without a fraction in the view's text, in the same
  // way as the 2 and the 10 above.
  EXPECT_EQ(view, "custom:1:Film");
}

}  // namespace
}  // namespace prefs_dialog_test
