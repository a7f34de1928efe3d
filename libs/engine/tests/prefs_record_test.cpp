// The preferences record and its sections: defaults, the reader's messages, the enumeration
// texts, and the written form read back.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "corvanthel_engine/prefs.hpp"
#include "corvanthel_engine/prefs_file.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine::prefs {
namespace prefs_record_test {
namespace {

using testing::parse;

// The record read from `{"<key>": <section>}`, or the reader's error.
Result<Preferences> read_with(std::string_view key, std::string_view section) {
  // In the format string `{{` and `}}` print single braces, so `menus` with `{}` becomes
  // `{"menus": {}}`. The section is pasted as raw JSON, not quoted.
  return read_preferences(parse(fmt::format("{{\"{}\": {}}}", key, section)));
}

// The success text `(read)` equals no expected message, so a section that is accepted by mistake
// fails its row and shows why.
std::string message_of(std::string_view key, std::string_view section) {
  auto read = read_with(key, section);
  return read ? std::string("(read)") : to_string(read.error());
}

TEST(PrefsRecordTest, DefaultsOfTheWrittenForm) {
  // `o` and the values found through it refer into `form`, so `form` has to live as long as they
  // are used.
  const json::Value form = Preferences{}.to_json();
  ASSERT_TRUE(form.is_object());
  const json::Object& o = form.as_object();
  std::vector<std::string> keys;
  // The tree lists its keys in byte order, not in the record's order: `workspaceLocked` comes
  // before `workspaces` because `L` sorts before `s`. A new field goes into the list below at its
  // sorted place.
  for (const auto& [k, v] : o) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"cursors",
                                            "dialogs",
                                            "enhancedControls",
                                            "export",
                                            "fileHandling",
                                            "general",
                                            "guidesGridAndSlices",
                                            "historyLog",
                                            "integrations",
                                            "interface",
                                            "menus",
                                            "panelLayout",
                                            "performance",
                                            "plugIns",
                                            "rawDefaults",
                                            "recentNewDocuments",
                                            "recentOpened",
                                            "scratchDisks",
                                            "scriptEvents",
                                            "shortcuts",
                                            "toolbar",
                                            "tools",
                                            "transparencyAndGamut",
                                            "type",
                                            "unitsAndRulers",
                                            "userDictionary",
                                            "workspace",
                                            "workspaceLocked",
                                            "workspaces"}));
  // An unset layout is written as null and not left out, so the key is present in each written
  // record.
  EXPECT_TRUE(o.find("panelLayout")->is_null());
  // The raw string needs the extra delimiter `x`, because the text holds `)"` after `temp`, which
  // would end a plain `R"(` string early.
  EXPECT_EQ(json::write_compact(*o.find("scratchDisks")),
            R"x({"disks":[{"enabled":true,"path":"(system temp)"}]})x");
  // Empty maps are likewise written as `{}` and not omitted.
  for (std::string_view empty : {"shortcuts", "recentOpened", "workspaces", "dialogs"})
    EXPECT_EQ(json::write_compact(*o.find(empty)), "{}") << empty;
  EXPECT_EQ(json::write_compact(*o.find("cursors")),
            R"({"brushPreviewColor":"#ff0000","other":"standard","painting":"normalTip",)"
            R"("showCrosshairInBrushTip":false,"showOnlyCrosshairWhilePainting":false})");
  EXPECT_EQ(
      json::write_compact(*o.find("export")),
      R"({"convertToSrgb":true,"jpegQuality":85,"metadata":"copyright","quickExportFormat":"png",)"
      R"("quickExportLocation":"ask"})");
  // `renderingMode` is optional and shows as null when unset, while `gpuBackend` has `auto` as a
  // real value. The two must not be mixed up.
  EXPECT_EQ(
      json::write_compact(*o.find("performance")),
      R"({"cacheLevels":4,"cacheTileSize":8192,"effectCacheMb":768,"gpuBackend":"auto",)"
      R"("historyStates":50,"legacyCompositing":false,"memoryUsageMb":8192,"renderingMode":null,"useGpu":true})");
  EXPECT_EQ(json::write_compact(*o.find("historyLog")),
            R"({"destination":"metadata","detail":"concise","enabled":false,"filePath":""})");
  EXPECT_EQ(
      json::write_compact(*o.find("toolbar")),
      R"({"defaultsVersion":6,"hidden":["Count","HistoryBrush","MagicEraser","Note","Polygon","Triangle"],"order":[]})");
  const json::Value& menus = *o.find("menus");
  // Only the length and the two ends of the list are pinned. Changing the default hidden commands
  // means updating this count and the same count in the test of stored sections.
  EXPECT_EQ(menus.find("hidden")->as_array().size(), 143u);
  EXPECT_EQ(menus.find("hidden")->as_array().front(), json::Value("edit.checkSpelling"));
  EXPECT_EQ(menus.find("hidden")->as_array().back(), json::Value("window.workspace.pixelArt"));
  // New records carry version 6 here and in `toolbar`; a stored section that lacks the number
  // reads as 0 instead.
  EXPECT_EQ(*menus.find("defaultsVersion"), json::Value(6));
}

// Sections given as an empty object read as their defaults; the written defaults read back.
TEST(PrefsRecordTest, EmptyFormsAreTheDefaults) {
  // The record also accepts an array, and an empty one leaves each field at its default. Unknown
  // keys are skipped without looking at their values, and names are case-sensitive, so `"TYPE": 5`
  // raises no error about the section `type`.
  for (std::string_view text : {"{}", "[]", R"({"version": 1, "Type": {"x": 1}, "TYPE": 5})"}) {
    auto read = read_preferences(parse(text));
    // The streamed text is evaluated only when the assertion fails, so `error()` is not called on
    // a successful read.
    ASSERT_TRUE(read) << to_string(read.error());
    EXPECT_EQ(*read, Preferences{}) << text;
  }
  const Preferences defaults;
  // This goes through the tree alone, without text, so a failure here points to the reader or to
  // `to_json` and not to the JSON parser.
  auto back = read_preferences(defaults.to_json());
  ASSERT_TRUE(back) << to_string(back.error());
  EXPECT_EQ(*back, defaults);
}

// A stored customisation without a version predates versioning, while its lists take defaults.
TEST(PrefsRecordTest, CustomizationVersionOfStoredSections) {
  // The section is present but empty. Leaving `menus` out altogether gives version 6 with the full
  // defaults, so the zero arises only once the section itself is stored.
  auto menus = read_with("menus", "{}");
  ASSERT_TRUE(menus);
  EXPECT_EQ(menus->menus.defaults_version, 0u);
  EXPECT_EQ(menus->menus.hidden.size(), 143u);
  // A list that is given but empty is a choice of its own and stays empty; the 143 defaults come
  // in only when the key is missing.
  auto hidden = read_with("menus", R"({"hidden": []})");
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->menus.hidden.empty());
  EXPECT_EQ(hidden->menus.defaults_version, 0u);
  // The toolbar follows the same rule: version 0 beside the default hidden tools.
  auto toolbar = read_with("toolbar", "{}");
  ASSERT_TRUE(toolbar);
  EXPECT_EQ(toolbar->toolbar.defaults_version, 0u);
  EXPECT_EQ(toolbar->toolbar.hidden, ToolbarCustomization{}.hidden);
  EXPECT_TRUE(toolbar->toolbar.order.empty());
}

TEST(PrefsRecordTest, SectionValues) {
  // One document mixes the accepted spellings. A section may be an array that fills its fields in
  // order, and a choice may be a map of one key with null. Some values, such as port 70000 or the
  // colour `teal`, would be refused by `set`; the reader checks types only, not ranges or colour
  // texts.
  auto read = read_preferences(parse(R"({
    "export": ["jpg", "sameFolder", 70],
    "workspace": [false, true],
    "unitsAndRulers": {"columnWidth": 200},
    "guidesGridAndSlices": ["#000000"],
    "scratchDisks": {"disks": [{"path": "/a"}, ["/b", true]]},
    "performance": {"renderingMode": null, "gpuBackend": {"dx12": null}},
    "transparencyAndGamut": {"customLight": "white"},
    "rawDefaults": {"bitDepth": {"16": null}},
    "interface": {"showTooltips": false, "theme": {"ocean": null}, "canvasCustomColor": "teal"},
    "tools": {"showTooltips": true, "zoom": 5, "beepwhendone": 1},
    "fileHandling": {"autosaveMinutes": 0, "autoSave": "x"},
    "integrations": {"controlPort": 70000},
    "panelLayout": null,
    "recentOpened": {"a": 5}
  })"));
  ASSERT_TRUE(read) << to_string(read.error());
  // The three array elements fill format, location and quality in that order; the two fields after
  // them keep their defaults.
  EXPECT_EQ(read->export_.quick_export_format, QuickExportFormat::Jpg);
  EXPECT_EQ(read->export_.quick_export_location, ExportLocation::SameFolder);
  EXPECT_EQ(read->export_.jpeg_quality, 70u);
  EXPECT_EQ(read->export_.metadata, ExportMetadata::Copyright);
  EXPECT_TRUE(read->export_.convert_to_srgb);
  // Two elements were given, so only the first two fields differ from a default `Workspace`;
  // comparing the whole struct also covers the rest.
  Workspace workspace;
  workspace.auto_collapse_icon_panels = false;
  workspace.auto_show_hidden_panels = true;
  EXPECT_EQ(read->workspace, workspace);
  // A whole number is accepted for a floating field, though the reverse is refused, even for 4.0.
  EXPECT_EQ(read->units_and_rulers.column_width, 200.0);
  EXPECT_EQ(read->guides_grid_and_slices.guide_color, "#000000");
  EXPECT_EQ(read->guides_grid_and_slices.grid_color, "#8c8c8c");
  // A disk without `enabled` reads as disabled, although the disk in the default record is
  // enabled. The array spelling gives path first, then the flag.
  EXPECT_EQ(read->scratch_disks.disks, (std::vector<ScratchDisk>{{"/a", false}, {"/b", true}}));
  EXPECT_FALSE(read->performance.rendering_mode);
  EXPECT_EQ(read->performance.gpu_backend, GpuBackend::Dx12);
  EXPECT_EQ(read->transparency_and_gamut.custom_light, "white");
  EXPECT_EQ(read->raw_defaults.bit_depth, RawDepth::D16);
  // Both sections have a `showTooltips`; opposite values show that neither is read into the other.
  EXPECT_FALSE(read->interface.show_tooltips);
  EXPECT_TRUE(read->tools.show_tooltips);
  EXPECT_EQ(read->interface.theme, Theme::Ocean);
  EXPECT_EQ(read->interface.canvas_custom_color, "teal");
  // 0 is below the minimum of 1 that `set` enforces, and it is read unchanged.
  EXPECT_EQ(read->file_handling.autosave_minutes, 0u);
  // `autoSave` with a capital S is an unknown key, so its wrong type goes unnoticed and the field
  // keeps its default.
  EXPECT_TRUE(read->file_handling.autosave);
  EXPECT_EQ(read->integrations.control_port, 70000u);
  EXPECT_EQ(read->recent_opened.at("a"), 5u);

  // An explicit empty list is kept and does not bring back the default disk.
  auto disks = read_with("scratchDisks", R"({"disks": []})");
  ASSERT_TRUE(disks);
  EXPECT_TRUE(disks->scratch_disks.disks.empty());

  // The record as an array takes its sections in declaration order: general, interface, workspace.
  // Each element may use either spelling, and the sections not reached stay default.
  auto three = read_preferences(parse(R"([{"beepWhenDone": true}, {"theme": "pearl"}, [true]])"));
  ASSERT_TRUE(three) << to_string(three.error());
  EXPECT_TRUE(three->general.beep_when_done);
  EXPECT_EQ(three->interface.theme, Theme::Pearl);
  EXPECT_TRUE(three->workspace.auto_collapse_icon_panels);
  EXPECT_EQ(three->performance, Performance{});
}

// `section` is JSON text placed under `key`. The expected message carries neither key nor path;
// `Preferences::set` adds that for its own callers.
struct Failure {
  std::string_view key;
  std::string_view section;
  std::string_view message;
};

TEST(PrefsRecordTest, ReaderMessages) {
  // Two choices are worded `a or b`, three or more `one of a, b, c`. For a u32, -1 is an invalid
  // value but 1.5 and even 4.0 are an invalid type. Null is refused unless the field is optional.
  // An array that is too long reports its own length: `export` has five fields, so six elements
  // give `invalid length 6`. A section that gains a field needs one more valid element in its row
  // here, or the surplus element becomes that field's value.
  const Failure cases[] = {
      {"general", "null", "invalid type: null, expected struct General"},
      {"general", R"({"beepWhenDone": null})", "invalid type: null, expected a boolean"},
      {"general", R"({"beepWhenDone": 1})", "invalid type: integer `1`, expected a boolean"},
      {"interface", R"({"theme": "Midnight"})",
       "unknown variant `Midnight`, expected one of `ondrel`, `midnight`, `anthracite`, `slate`, "
       "`pearl`, "
       "`aubergine`, `ocean`"},
      {"interface", R"({"uiScale": 100})", "invalid type: integer `100`, expected string or map"},
      {"interface", R"({"canvasCustomColor": null})", "invalid type: null, expected a string"},
      {"interface", R"({"theme": {"ocean": 1}})", "invalid type: integer `1`, expected unit"},
      {"interface", R"({"theme": {}})", "invalid value: map, expected map with a single key"},
      {"interface", R"({"theme": {"ocean": null, "slate": null}})",
       "invalid value: map, expected map with a single key"},
      {"general", R"({"colorPicker": "System"})",
       "unknown variant `System`, expected `ondrel` or `system`"},
      {"workspace", "[true, true, true, true, true, true, true, true]",
       "invalid length 8, expected fewer elements in array"},
      {"workspace", "[null]", "invalid type: null, expected a boolean"},
      {"tools", R"("x")", "invalid type: string \"x\", expected struct Tools"},
      {"historyLog", "5", "invalid type: integer `5`, expected struct HistoryLog"},
      {"cursors", "true", "invalid type: boolean `true`, expected struct Cursors"},
      {"performance", R"({"renderingMode": "GPU"})",
       "unknown variant `GPU`, expected one of `auto`, `gpu`, `cpu`"},
      {"performance", R"({"gpuBackend": {"dx12": true}})",
       "invalid type: boolean `true`, expected unit"},
      {"performance", R"({"gpuBackend": 3})", "invalid type: integer `3`, expected string or map"},
      {"export", R"({"quickExportLocation": "same"})",
       "unknown variant `same`, expected `ask` or `sameFolder`"},
      {"export", R"({"jpegQuality": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {"export", R"({"jpegQuality": -1})", "invalid value: integer `-1`, expected u32"},
      {"export", "[\"png\", \"ask\", 1, \"all\", true, 1]",
       "invalid length 6, expected fewer elements in array"},
      {"export", "null", "invalid type: null, expected struct Export"},
      {"unitsAndRulers", R"({"columnWidth": "200"})", "invalid type: string \"200\", expected f64"},
      {"scratchDisks", R"({"disks": ["/tmp"]})",
       "invalid type: string \"/tmp\", expected struct ScratchDisk"},
      {"scratchDisks", R"({"disks": [["/a", true, 1]]})",
       "invalid length 3, expected fewer elements in array"},
      {"scratchDisks", R"({"disks": "/tmp"})",
       "invalid type: string \"/tmp\", expected a sequence"},
      {"fileHandling", R"({"recentFiles": [1]})", "invalid type: integer `1`, expected a string"},
      {"fileHandling", R"({"recentFiles": "a"})",
       "invalid type: string \"a\", expected a sequence"},
      {"rawDefaults", R"({"bitDepth": 16})", "invalid type: integer `16`, expected string or map"},
      {"rawDefaults", R"({"bitDepth": "32"})", "unknown variant `32`, expected `8` or `16`"},
      {"type", R"({"textEngine": "WorldReady"})",
       "unknown variant `WorldReady`, expected one of `modern`, `eastAsian`, `worldReady`"},
      {"guidesGridAndSlices", R"({"subdivisions": 4.0})",
       "invalid type: floating point `4.0`, expected u32"},
      {"guidesGridAndSlices", R"({"guideColor": null})", "invalid type: null, expected a string"},
      {"guidesGridAndSlices",
       R"(["#000000", "lines", "#ff00ff", "#8c8c8c", "lines", 1, "inches", 4, "#38b5ff", true, 1])",
       "invalid length 11, expected fewer elements in array"},
      {"integrations", R"({"controlPort": -1})", "invalid value: integer `-1`, expected u32"},
      {"plugIns", R"({"additionalPluginsFolder": null})", "invalid type: null, expected a string"},
      {"menus", R"({"colors": {"edit.undo": 1}})", "invalid type: integer `1`, expected a string"},
      {"menus", R"({"colors": []})", "invalid type: sequence, expected a map"},
      {"menus", "false", "invalid type: boolean `false`, expected struct MenuCustomization"},
      {"toolbar", R"({"order": {}})", "invalid type: map, expected a sequence"},
      {"workspaceLocked", "null", "invalid type: null, expected a boolean"},
      {"recentOpened", R"({"a": -1})", "invalid value: integer `-1`, expected u64"},
      {"recentOpened", R"({"a": 1.5})", "invalid type: floating point `1.5`, expected u64"},
      {"shortcuts", R"([])", "invalid type: sequence, expected a map"},
      {"userDictionary", R"({})", "invalid type: map, expected a sequence"},
      {"scriptEvents", "null", "invalid type: null, expected struct ScriptEvents"},
  };
  // Each row is read on its own, with the other sections absent and so at their defaults, which
  // keeps the message down to the one fault.
  for (const Failure& c : cases)
    EXPECT_EQ(message_of(c.key, c.section), c.message) << c.key << ": " << c.section;

  // At the top level both an object and an array are accepted, but a plain string is not.
  auto string = read_preferences(json::Value("x"));
  ASSERT_FALSE(string);
  EXPECT_EQ(to_string(string.error()), "invalid type: string \"x\", expected struct Preferences");
  // The array form in field order, with one element too many.
  const json::Value defaults = Preferences{}.to_json();
  // Position alone tells the reader which field an element belongs to, so the keys below must
  // follow the record's declaration order. The sorted order of the written tree would put
  // `cursors` where `general` is expected.
  json::Array fields;
  for (std::string_view key : {"general",
                               "interface",
                               "workspace",
                               "tools",
                               "historyLog",
                               "fileHandling",
                               "export",
                               "performance",
                               "scratchDisks",
                               "cursors",
                               "transparencyAndGamut",
                               "unitsAndRulers",
                               "guidesGridAndSlices",
                               "plugIns",
                               "type",
                               "enhancedControls",
                               "rawDefaults",
                               "integrations",
                               "shortcuts",
                               "recentOpened",
                               "menus",
                               "toolbar",
                               "userDictionary",
                               "workspaces",
                               "workspaceLocked",
                               "panelLayout",
                               "dialogs",
                               "scriptEvents",
                               "recentNewDocuments"})
    fields.push_back(*defaults.find(key));
  // `fields` is passed without a move, so it keeps its elements and can grow for the second half
  // of the test.
  auto exact = read_preferences(json::Value(fields));
  ASSERT_TRUE(exact) << to_string(exact.error());
  EXPECT_EQ(*exact, Preferences{});
  // The 29 fields are all taken, so one more element makes 30 and is refused, whatever it holds.
  fields.emplace_back();
  auto long_array = read_preferences(json::Value(fields));
  ASSERT_FALSE(long_array);
  EXPECT_EQ(to_string(long_array.error()), "invalid length 30, expected fewer elements in array");
}

// Every text of every enumeration is read and written back as itself.
TEST(PrefsRecordTest, EnumerationTextsRoundTrip) {
  // `texts` is also the expected order, because it is compared with the list from `choices`
  // element by element.
  struct Field {
    std::string_view path;  // section.key
    std::vector<std::string_view> texts;
  };
  const Field fields[] = {
      {"general.colorPicker", {"ondrel", "system"}},
      {"general.imageInterpolation",
       {"bicubicAutomatic", "nearestNeighbor", "bilinear", "bicubic", "bicubicSmoother",
        "bicubicSharper", "preserveDetails"}},
      {"interface.theme",
       {"ondrel", "midnight", "anthracite", "slate", "pearl", "aubergine", "ocean"}},
      {"interface.canvasColor",
       {"default", "black", "darkGray", "mediumGray", "lightGray", "custom"}},
      {"interface.canvasBorder", {"dropShadow", "line", "none"}},
      {"interface.uiScale", {"auto", "75", "100", "125", "150", "175", "200", "250", "300"}},
      {"interface.uiFontSize", {"tiny", "small", "medium", "large", "extraLarge"}},
      {"tools.rightClickWithPaintingTools", {"brushPicker", "erase"}},
      {"historyLog.destination", {"metadata", "textFile", "both"}},
      {"historyLog.detail", {"sessionsOnly", "concise", "detailed"}},
      {"cursors.painting", {"standard", "precise", "normalTip", "fullSizeTip"}},
      {"cursors.other", {"standard", "precise"}},
      {"fileHandling.imagePreviews", {"always", "never", "ask"}},
      {"fileHandling.maximizePsdCompatibility", {"always", "never", "ask"}},
      {"export.quickExportFormat", {"png", "jpg", "gif", "webp"}},
      {"export.quickExportLocation", {"ask", "sameFolder"}},
      {"export.metadata", {"none", "copyright", "all"}},
      {"performance.renderingMode", {"auto", "gpu", "cpu"}},
      {"performance.gpuBackend", {"auto", "vulkan", "dx12", "metal", "gl", "cpu"}},
      {"transparencyAndGamut.gridSize", {"none", "small", "medium", "large"}},
      {"transparencyAndGamut.gridColors",
       {"light", "medium", "dark", "red", "orange", "green", "blue", "purple", "custom"}},
      {"unitsAndRulers.rulers", {"pixels", "inches", "cm", "mm", "points", "picas", "percent"}},
      {"unitsAndRulers.typeUnits", {"points", "pixels", "mm"}},
      {"unitsAndRulers.pointSize", {"postScript", "traditional"}},
      {"guidesGridAndSlices.guideStyle", {"lines", "dashedLines", "dots"}},
      {"guidesGridAndSlices.gridStyle", {"lines", "dashedLines", "dots"}},
      {"guidesGridAndSlices.gridUnit",
       {"pixels", "inches", "cm", "mm", "points", "picas", "percent"}},
      {"type.textEngine", {"modern", "eastAsian", "worldReady"}},
      {"type.fontPreview", {"off", "small", "medium", "large", "extraLarge", "huge"}},
      {"rawDefaults.colorSpace", {"srgb", "clayRgb", "proPhoto", "displayP3"}},
      {"rawDefaults.bitDepth", {"8", "16"}},
      {"rawDefaults.sharpenFor", {"none", "screen", "glossy", "matte"}},
  };
  // The count catches a row lost from the table. It cannot notice a new enumeration by itself, so
  // that needs a row here and a higher number.
  EXPECT_EQ(std::size(fields), 32u);
  for (const Field& f : fields) {
    // `general.colorPicker` splits into the section `general` and the key `colorPicker`, which
    // `read_with` needs separately.
    const auto dot = f.path.find('.');
    const std::string_view section = f.path.substr(0, dot);
    const std::string_view key = f.path.substr(dot + 1);
    // `set` prints these choices in its refusal, joined by `|`, so their order is visible to users
    // and is pinned here as well.
    auto listed = choices(f.path);
    ASSERT_TRUE(listed) << f.path;
    EXPECT_EQ(std::vector<std::string_view>(listed->begin(), listed->end()), f.texts) << f.path;
    for (std::string_view text : f.texts) {
      // The text goes in with quotes, which matters for `75` or `16`: as bare numbers they would
      // be refused with `expected string or map`.
      auto read = read_with(section, fmt::format("{{\"{}\": \"{}\"}}", key, text));
      ASSERT_TRUE(read) << f.path << " " << text << ": " << to_string(read.error());
      // The tree is named because `get_path` returns a pointer into it.
      const json::Value written = read->to_json();
      EXPECT_EQ(*get_path(written, f.path), json::Value(text)) << f.path;
    }
  }
}

TEST(PrefsRecordTest, GpuBackendText) {
  EXPECT_EQ(parse_gpu_backend("metal"), GpuBackend::Metal);
  EXPECT_EQ(parse_gpu_backend("dx12"), GpuBackend::Dx12);
  // The match is exact: no trimming and no change of case, unlike colours and shortcuts.
  for (std::string_view refused : {"Metal", "metal ", "", " gl", "opengl"})
    EXPECT_FALSE(parse_gpu_backend(refused)) << refused;
  // `diagnostic_name` gives the capitalised form `Dx12`, which `parse_gpu_backend` would not read
  // back; `name` gives the text used in files.
  EXPECT_EQ(diagnostic_name(GpuBackend::Dx12), "Dx12");
  EXPECT_EQ(name(GpuBackend::Gl), "gl");
}

// A record full of values that differ from the defaults survives writing and reading.
TEST(PrefsRecordTest, ChangedRecordRoundTrips) {
  Preferences p;
  p.general.image_interpolation = Interpolation::PreserveDetails;
  p.interface.language = "ja";
  p.history_log.file_path = "/var/log/x.txt";
  // Changes are spread over many sections, so a field that is written but not read, or read under
  // another key, breaks the final comparison.
  p.file_handling.recent_files = {"/a.png", "/b.png"};
  p.performance.rendering_mode = RenderingMode::Cpu;
  // This also replaces the default path `(system temp)`, whose space would fail the check of the
  // compact text below.
  p.scratch_disks.disks = {{"/x", false}};
  // 0.1 has no exact binary form, so the comparison after the trip through text holds only if the
  // number is written with enough digits.
  p.units_and_rulers.gutter = 0.1;
  p.guides_grid_and_slices.gridline_every = 1e-3;
  // The empty override must come back as an empty text and not vanish, since it means the shortcut
  // is off.
  p.shortcuts = {{"edit.undo", "Cmd+J"}, {"edit.redo", ""}};
  // This is 2^64 - 1, the largest u64. A detour through a double would round it to 2^64 and lose
  // the value.
  p.recent_opened = {{"/a.png", 18446744073709551615ull}};
  p.menus.colors = {{"edit.undo", "red"}};
  p.toolbar.order = {"Move", "Brush"};
  // The words are out of alphabetical order on purpose of the check: a list keeps its order, while
  // the keys of a map are sorted.
  p.user_dictionary = {"zeta", "alpha"};
  // Workspaces, layouts and dialogs hold free JSON. Whole numbers, fractions, null and negative
  // numbers have to pass through unchanged.
  p.workspaces = {{"mine", parse(R"({"panels": [1, 2.5, null]})")}};
  p.workspace_locked = true;
  p.panel_layout = parse(R"([{"a": -3}])");
  p.dialogs = {{"newDoc", json::Value("x")}};
  p.script_events.enabled = true;
  // The two bindings cover the optional parts: one has neither a missing action nor a path but
  // does carry steps, the other has a path and no steps.
  p.script_events.bindings = {
      {"openDocument", "Log", std::nullopt, parse(R"([["layer.new", {"name": "n"}]])")},
      {"print", "Post", "/s/post.txt", std::nullopt}};
  p.recent_new_documents = {parse(R"({"width": 100})"), json::Value(true)};
  auto back = read_preferences(p.to_json());
  ASSERT_TRUE(back) << to_string(back.error());
  EXPECT_EQ(*back, p);
  // The compact text in declaration order reads back to the same record and the same tree.
  const std::string compact = write_compact(p);
  // The check looks for a space or line break anywhere, inside strings too, so a value with a
  // space in this record would fail it although the text is still compact.
  EXPECT_EQ(compact.find_first_of(" \n"), std::string::npos);
  const auto tree = json::parse(compact);
  ASSERT_TRUE(tree);
  // The text lists members in declaration order and `to_json` in byte order; the trees are equal
  // because object comparison does not depend on the order in the text.
  EXPECT_EQ(*tree, p.to_json());
  auto from_text = read_preferences(*tree);
  ASSERT_TRUE(from_text) << to_string(from_text.error());
  EXPECT_EQ(*from_text, p);
}

TEST(PrefsRecordTest, CompactTextListsMembersInDeclarationOrder) {
  const std::string compact = write_compact(Preferences{});
  // Sections and members in the record's order, not in byte order.
  const std::string_view ordered[] = {"\"general\":{\"colorPicker\":",
                                      "\"imageInterpolation\":",
                                      "\"autoShowHomeScreen\":",
                                      "\"interface\":{\"theme\":",
                                      "\"uiScale\":",
                                      "\"workspace\":{",
                                      "\"tools\":{",
                                      "\"historyLog\":{",
                                      "\"fileHandling\":{",
                                      "\"integrations\":{",
                                      "\"shortcuts\":{",
                                      "\"recentNewDocuments\":"};
  // Each search starts where the previous piece ended, so a piece that stands too early is not
  // found and gives `npos`. In byte order `fileHandling` would come before `historyLog` and
  // `tools`, and the search for it would fail.
  std::size_t at = 0;
  for (const std::string_view piece : ordered) {
    const std::size_t found = compact.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found + piece.size();
  }
  // The text begins and ends with the braces themselves, so no line break follows it.
  EXPECT_EQ(compact.front(), '{');
  EXPECT_EQ(compact.back(), '}');
}

TEST(PrefsFileTest, WrittenFileReadsBackByteForByte) {
  testing::TempDir dir("prefs_file");
  const std::string path = dir / kPrefsFileName;
  const json::Value value = Preferences{}.to_json();
  ASSERT_TRUE(write_prefs_file(path, value));
  // Binary mode keeps the bytes as they are; in text mode Windows would turn line ends into `\n`
  // and hide a difference.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // `prefs_file_text` gives the exact content of the file, so later checks can compare with it
  // instead of reading the disk again.
  EXPECT_EQ(text.str(), prefs_file_text(value));
  auto reread = json::parse(text.str());
  ASSERT_TRUE(reread);
  auto record = read_preferences(*reread);
  ASSERT_TRUE(record);
  // Text, tree, record and back to text must give identical bytes. Otherwise loading and saving
  // without a change would still alter the file.
  EXPECT_EQ(prefs_file_text(record->to_json()), text.str());
  // A second write replaces the file whole, leaving no temporary file behind.
  Preferences changed;
  changed.general.beep_when_done = true;
  ASSERT_TRUE(write_prefs_file(path, changed.to_json()));
  // Only regular files are counted, each adding 1. Two writes to one path must leave one file; a
  // leftover temporary file would make it two.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
  // A folder in place of the file is refused and stays.
  std::filesystem::create_directory(dir.path() / "taken");
  // The failed write must not remove or replace the folder, so its presence is checked again
  // afterwards.
  EXPECT_FALSE(write_prefs_file(dir.path() / "taken", value));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken"));
}

}  // namespace
}  // namespace prefs_record_test
}  // namespace corvanthel_engine::prefs
