// The eight pattern commands through the dispatcher: their rows, defining a pattern from the
// visible image, the library's listing, renaming, deleting, .pat files both ways, pattern fill
// layers and the brush texture; and attaching a named group of patterns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/memory_budget.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/presets.hpp"
#include "fixture.hpp"
#include "paint/brush_cmds.hpp"
#include "paint/pattern_cmds.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace paint_pattern_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::Pattern;

// The reference points into the session's own presets, so it shows what a command has just done to
// the library. A test that must compare with the state before a command copies the vector first,
// as the `builtin` copies below do.
const std::vector<Pattern>& pattern_library(const Session& s) {
  return edit_menu_cmds::presets_of(s).patterns;
}

// A w × h document whose one layer is opaque `rgb` everywhere, named `name`.
Document opaque_pattern_doc(std::string name, std::uint32_t w, std::uint32_t h,
                            std::array<float, 3> rgb) {
  // The document starts without a background, so the one layer must cover the whole canvas for the
  // image to be opaque everywhere. Area, size and naming tests then depend on the rectangle alone.
  Document doc(std::move(name), w, h, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(pixel_layer("Paint", Rect{0, 0, std::int32_t(w), std::int32_t(h)},
                                   {rgb[0], rgb[1], rgb[2], 1.0f}));
  return doc;
}

std::string json_text(const json::Value& v) { return json::write_compact(v); }

// The member `key` of an object result, which must hold it.
const json::Value& field(const json::Value& v, std::string_view key) {
  // A missing member fails the test but does not stop it, and the caller still gets a valid
  // reference because the null value is static. A found member is a reference into `v`, so a
  // caller passing a temporary must use or copy the result within the same expression.
  static const json::Value kNull;
  const json::Value* found = v.is_object() ? v.find(key) : nullptr;
  EXPECT_TRUE(found) << key << " in " << json::write_compact(v);
  return found ? *found : kNull;
}
const json::Value& item(const json::Value& v, std::size_t i) { return v.as_array().at(i); }

// Checks each of the eight specs field by field, then asks `enabled` about three states: no
// document with an empty library, no document with the built-in library, and an empty library with
// a document that brings its own pattern.
TEST(PatternCmds, RowsWhole) {
  struct Row {
    const char* id;
    const char* label;
    std::vector<std::string_view> menu;
    bool mutating;
    // The reason the row is refused for with no document and an empty library.
    const char* refused;
  };
  // The order matters as well as the content: the loop compares these rows with consecutive
  // entries of `command_specs()`, starting at `edit.definePattern`. A command inserted between
  // them, or two of them swapped, fails the test.
  const Row rows[] = {
      {"edit.definePattern", "Define Pattern…", {"Edit"}, true, "no document open"},
      {"pattern.list", "Patterns", {}, false, ""},
      {"pattern.rename", "Rename Pattern", {}, true, "no patterns"},
      {"pattern.delete", "Delete Pattern", {}, true, "no patterns"},
      {"pattern.import", "Import Patterns…", {}, true, ""},
      {"pattern.export", "Export Patterns…", {}, true, "no patterns"},
      {"layer.newFillLayer.pattern",
       "Pattern…",
       {"Layer", "New Fill Layer"},
       true,
       "no document open"},
      {"brush.texturePattern", "Brush Texture Pattern", {}, true, "no patterns"},
  };
  const auto& specs = command_specs();
  const auto first = std::find_if(specs.begin(), specs.end(), [](const CommandSpec& c) {
    return c.id == "edit.definePattern";
  });
  ASSERT_NE(first, specs.end());
  // Guards the indexing below: `first[i]` stays inside the spec list only if at least as many
  // specs follow `first` as there are rows.
  ASSERT_GE(std::size_t(specs.end() - first), std::size(rows));
  // `empty` gets its library cleared while `fresh` keeps the one a new session starts with.
  // Neither has a document at this point.
  Session empty;
  edit_menu_cmds::set_presets(empty, edit_menu_cmds::Presets{});
  Session fresh;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const CommandSpec& spec = first[std::ptrdiff_t(i)];
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(spec.id, rows[i].id);
    EXPECT_EQ(spec.label, rows[i].label);
    EXPECT_EQ(std::vector<std::string_view>(spec.menu.begin(), spec.menu.end()), rows[i].menu);
    EXPECT_EQ(spec.mutating, rows[i].mutating);
    EXPECT_FALSE(spec.shortcut);
    // `enabled` gives a reason when the command is refused and nothing when it may run, so an
    // available row compares equal to the empty `refused` text.
    EXPECT_EQ(spec.enabled(empty).value_or(""), rows[i].refused);
    // The built-in library makes every pattern row but the document ones available.
    const bool needs_doc = std::string_view(rows[i].refused) == "no document open";
    EXPECT_EQ(spec.enabled(fresh).has_value(), needs_doc);
  }
  // A pattern only the open document holds is enough for the pattern rows.
  Document doc = small_document();
  // The pattern is copied from the other session, so the library of `empty` stays empty and
  // `has_pattern` can succeed only by looking at the document.
  doc.patterns = {pattern_library(fresh)[0]};
  empty.add_document(std::move(doc), std::nullopt);
  EXPECT_FALSE(pattern_cmds::has_pattern(empty));
}

// Runs each rectangle in a new session, so no row sees a pattern defined by another. A refused row
// must leave the library at its old size; an accepted one must add exactly one entry, at the end.
TEST(PatternCmds, DefineAreasTable) {
  struct Row {
    const char* name;
    std::string params;
    std::string error;  // empty: defines a pattern of the size below
    std::uint32_t w = 0, h = 0;
  };
  // Edges are left, top, right, bottom. [-5, -5, 20, 20] loses its negative part and gives 20 ×
  // 20. [0.5, 0, 2.5, 1.49] rounds to 1, 0, 3, 1 and so gives 2 × 1. -1e300 saturates to a far
  // left edge, which clipping brings back to 0, leaving 30 × 3. Three edges are not taken as a
  // rectangle, so the whole 4100 px width counts and is refused.
  const Row rows[] = {
      {"a column of no width", R"({"rect": [10, 10, 10, 50]})",
       "invalid parameters for `edit.definePattern`: the area is empty"},
      {"clipped to the canvas", R"({"rect": [-5, -5, 20, 20]})", "", 20, 20},
      {"one past the limit", R"({"rect": [0, 0, 4001, 10]})",
       "invalid parameters for `edit.definePattern`: patterns are limited to 4000 × 4000 px"},
      {"the limit itself", R"({"rect": [0, 0, 4000, 10]})", "", 4000, 10},
      {"three edges: the whole canvas, too wide", R"({"rect": [0, 0, 100]})",
       "invalid parameters for `edit.definePattern`: patterns are limited to 4000 × 4000 px"},
      {"an edge that is no number reads 0", R"({"rect": [0, "a", 50, 50]})", "", 50, 50},
      {"fractions round half away from zero", R"({"rect": [0.5, 0, 2.5, 1.49]})", "", 2, 1},
      {"edges past 32 bits saturate", R"({"rect": [-1e300, 0, 30, 3]})", "", 30, 3},
      {"wholly outside", R"({"rect": [5000, 0, 6000, 5]})",
       "invalid parameters for `edit.definePattern`: the area is empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    // The canvas is wider than the 4000 px limit on purpose: on a smaller one, clipping would cut
    // the 4001 px area down before the limit could refuse it.
    s.add_document(opaque_pattern_doc("wide", 4100, 100, {0.2f, 0.4f, 0.6f}), std::nullopt);
    const std::size_t before = pattern_library(s).size();
    if (!row.error.empty()) {
      EXPECT_EQ(run_error(s, "edit.definePattern", row.params), row.error);
      EXPECT_EQ(pattern_library(s).size(), before);
      continue;
    }
    const json::Value out = run(s, "edit.definePattern", row.params);
    ASSERT_EQ(pattern_library(s).size(), before + 1);
    const Pattern& made = pattern_library(s).back();
    EXPECT_EQ(field(out, "pattern").as_string(), made.id);
    EXPECT_EQ(field(field(out, "info"), "width").as_uint(), row.w);
    EXPECT_EQ(field(field(out, "info"), "height").as_uint(), row.h);
    EXPECT_EQ(made.width, row.w);
    EXPECT_EQ(made.height, row.h);
  }
}

// Covers what a defined pattern takes from the document: the pixels of the composite, the area
// used when the rectangle is incomplete, and whether an alpha channel is kept.
TEST(PatternCmds, DefineSamplesTheVisibleImage) {
  Session s;
  // The red square of the small document over white: a 4 × 4 area across its corner.
  s.add_document(small_document(), std::nullopt);
  const json::Value out = run(s, "edit.definePattern", R"({"rect": [2, 2, 6, 6]})");
  // Comparing the whole JSON text pins every member of `info` and catches an added one. The id is
  // taken from the same answer, since it is not known in advance. `alpha` is false because the
  // white background leaves nothing transparent in the area.
  EXPECT_EQ(
      json_text(field(out, "info")),
      R"({"alpha":false,"depth":"U8","height":4,"id":")" + field(out, "pattern").as_string() +
          R"(","inDocument":false,"inLibrary":true,"mode":"Rgb","name":"Doc","storedName":"Doc","width":4})");
  const Pattern& p = pattern_library(s).back();
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 4; ++x) {
      // Three floats are enough because the pattern has no alpha channel.
      std::vector<float> px(3);
      p.surface.read_pixel(x, y, px);
      // The area starts at 2 and the square at 4, so the pattern pixel (2, 2) is the document
      // pixel (4, 4), the square's corner. Only the lower right 2 × 2 pixels are red.
      const bool red = x >= 2 && y >= 2;
      EXPECT_EQ(px, (std::vector<float>{1.0f, red ? 0.0f : 1.0f, red ? 0.0f : 1.0f})) << x << y;
    }
  // The document is not changed and no step is recorded.
  EXPECT_EQ(s.active_doc()->history.current_label(), "Open");
  EXPECT_TRUE(s.active_doc()->doc->patterns.empty());

  // Without a rectangle of four edges, the selection's bounds.
  Session selected;
  Document sel = small_document();
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  const float on[] = {1.0f};
  // The selected rectangle runs from 2 to 7 and from 3 to 9, so its bounds are 5 wide and 6 high.
  // The two sides differ so that swapped axes would show.
  mask.fill_rect(Rect{2, 3, 7, 9}, on);
  sel.selection = std::move(mask);
  selected.add_document(std::move(sel), std::nullopt);
  // The value is copied here because `run` returns a temporary, which is gone at the end of this
  // statement; a reference from `field` would dangle.
  const json::Value from_selection =
      field(run(selected, "edit.definePattern", R"({"rect": [0, 0, 100]})"), "info");
  EXPECT_EQ(field(from_selection, "width").as_uint(), 5u);
  EXPECT_EQ(field(from_selection, "height").as_uint(), 6u);

  // One transparent pixel keeps the alpha channel.
  Session t;
  Document holed = small_document();
  holed.layers.erase(holed.layers.begin());  // no background: transparent around the square
  t.add_document(std::move(holed), std::nullopt);
  // This area begins one column left of the square, so column 3 is transparent and alpha is kept.
  // The next one begins at column 4 and is wholly opaque, so alpha is dropped even though the
  // document has transparency elsewhere.
  EXPECT_TRUE(
      field(field(run(t, "edit.definePattern", R"({"rect": [3, 4, 12, 12]})"), "info"), "alpha")
          .as_bool());
  EXPECT_FALSE(
      field(field(run(t, "edit.definePattern", R"({"rect": [4, 4, 12, 12]})"), "info"), "alpha")
          .as_bool());
}

// The depth carries over in each row, while a mode may be replaced: Duotone and Bitmap become
// Grayscale, Indexed and Multichannel become Rgb, and the others stay as they are.
TEST(PatternCmds, DefineFollowsTheDocumentsModeAndDepth) {
  struct Row {
    ColorMode mode;
    SampleType depth;
    const char* want_mode;
    const char* want_depth;
  };
  const Row rows[] = {
      {ColorMode::Rgb, SampleType::U8, "Rgb", "U8"},
      {ColorMode::Duotone, SampleType::U16, "Grayscale", "U16"},
      {ColorMode::Indexed, SampleType::U8, "Rgb", "U8"},
      {ColorMode::Bitmap, SampleType::U8, "Grayscale", "U8"},
      {ColorMode::Cmyk, SampleType::U16, "Cmyk", "U16"},
      {ColorMode::Lab, SampleType::F32, "Lab", "F32"},
      {ColorMode::Multichannel, SampleType::U8, "Rgb", "U8"},
      {ColorMode::Grayscale, SampleType::F32, "Grayscale", "F32"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want_mode);
    Session s;
    // The document has no layers, so the mode and depth in the answer come from the document
    // itself. With no rectangle and no selection, the whole 8 × 8 canvas is taken.
    s.add_document(Document("m", 8, 8, row.mode, row.depth), std::nullopt);
    const json::Value info = field(run(s, "edit.definePattern", "{}"), "info");
    EXPECT_EQ(field(info, "mode").as_string(), row.want_mode);
    EXPECT_EQ(field(info, "depth").as_string(), row.want_depth);
  }
}

// A name given in the parameters is stored as it is, spaces included. Without one, or with a blank
// one, the name comes from the document's, less its extension, and gets a number when that name is
// taken.
TEST(PatternCmds, DefineNames) {
  Session s;
  s.add_document(opaque_pattern_doc("beach.png", 8, 8, {0.5f, 0.5f, 0.5f}), std::nullopt);
  // Returns the text by value, so it outlives the temporary answer it was read from. The calls
  // below use areas of different sizes, so that they define distinct patterns and not the same one
  // again.
  const auto name_of = [&](std::string_view params) {
    return field(field(run(s, "edit.definePattern", params), "info"), "storedName").as_string();
  };
  EXPECT_EQ(name_of("{}"), "beach");
  EXPECT_EQ(name_of(R"({"rect": [0, 0, 4, 4]})"), "beach 2");
  EXPECT_EQ(name_of(R"({"name": "   ", "rect": [0, 0, 2, 2]})"), "beach 3");
  EXPECT_EQ(name_of(R"({"name": " Sand ", "rect": [0, 0, 3, 3]})"), " Sand ");
  // The same pixels under the same name: the same id, one library entry, the same answer.
  const std::size_t before = pattern_library(s).size();
  const json::Value again =
      run(s, "edit.definePattern", R"({"name": " Sand ", "rect": [0, 0, 3, 3]})");
  EXPECT_EQ(pattern_library(s).size(), before);
  EXPECT_EQ(field(again, "pattern").as_string(), pattern_library(s).back().id);
  EXPECT_EQ(field(field(again, "info"), "inLibrary").as_bool(), true);

  struct Stem {
    const char* doc;
    const char* want;
  };
  // Only the last extension is cut, so "archive.tar.gz" keeps ".tar"; a leading dot does not start
  // an extension; folders before the name are dropped; an empty name falls back to "Pattern".
  for (const Stem& row :
       {Stem{"", "Pattern"}, Stem{".hidden", ".hidden"}, Stem{"archive.tar.gz", "archive.tar"},
        Stem{"plain", "plain"}, Stem{"dir/shot.jpg", "shot"}}) {
    Session t;
    t.add_document(opaque_pattern_doc(row.doc, 4, 4, {0.1f, 0.1f, 0.1f}), std::nullopt);
    EXPECT_EQ(field(field(run(t, "edit.definePattern", "{}"), "info"), "name").as_string(),
              row.want)
        << row.doc;
    // The fallback name is numbered like any other. The smaller area makes this a different
    // pattern from the 4 × 4 one just defined.
    if (std::string_view(row.doc).empty()) {
      EXPECT_EQ(
          field(field(run(t, "edit.definePattern", R"({"rect": [0, 0, 2, 2]})"), "info"), "name")
              .as_string(),
          "Pattern 2");
    }
  }
  Session none;
  EXPECT_EQ(run_error(none, "edit.definePattern", "{}"),
            "command `edit.definePattern` is not available right now: no document open");
}

// One session is carried through all the steps, so their order matters: the renames set up the
// names the deletion looks for, and the indexes checked later depend on what was deleted.
TEST(PatternCmds, ListRenameAndDelete) {
  Session s;
  // A copy, because the ids and names of the starting library are still needed after entries have
  // been renamed and removed.
  const std::vector<Pattern> builtin = pattern_library(s);
  // Without a document every pattern is a library one.
  json::Value listed = run(s, "pattern.list", "{}");
  ASSERT_EQ(listed.as_array().size(), 7u);
  for (const json::Value& p : listed.as_array()) EXPECT_FALSE(field(p, "inDocument").as_bool());

  Document doc = small_document();
  doc.patterns.push_back(builtin[2]);  // "Dots", shared with the library
  Pattern own = builtin[0];
  // The same pixels under a new name make a separate pattern with an id of its own. That is why
  // the list below has eight entries: the seven of the library, with "Dots" counted once, and
  // "Own" after them.
  own = Pattern("Own", own.surface, own.width, own.height);
  doc.patterns.push_back(own);
  s.add_document(std::move(doc), std::nullopt);
  listed = run(s, "pattern.list", "{}");
  ASSERT_EQ(listed.as_array().size(), 8u);
  EXPECT_TRUE(field(item(listed, 2), "inDocument").as_bool());
  EXPECT_FALSE(field(item(listed, 3), "inDocument").as_bool());
  EXPECT_EQ(field(item(listed, 7), "name").as_string(), "Own");
  EXPECT_FALSE(field(item(listed, 7), "inLibrary").as_bool());
  EXPECT_TRUE(field(item(listed, 7), "inDocument").as_bool());

  struct Row {
    const char* name;
    std::string params;
    std::string error;
  };
  // The name is checked before the pattern, so the first row reports the missing `name` although
  // `pattern` is absent too. The last row shows that renaming looks in the library alone: "Own"
  // exists, but only in the document.
  const Row errors[] = {
      {"blank name before a missing pattern", R"({"name": " "})",
       "invalid parameters for `pattern.rename`: missing `name`"},
      {"pattern no text", R"({"pattern": 7, "name": "x"})",
       "invalid parameters for `pattern.rename`: missing `pattern` (id or name)"},
      {"a name only the document holds", R"({"pattern": "Own", "name": "x"})",
       "invalid parameters for `pattern.rename`: no library pattern \"Own\""},
  };
  for (const Row& row : errors)
    EXPECT_EQ(run_error(s, "pattern.rename", row.params), row.error) << row.name;
  EXPECT_EQ(run_error(s, "pattern.delete", R"({"pattern": "nothing"})"),
            "invalid parameters for `pattern.delete`: no library pattern \"nothing\"");

  // By display name in another case; a library pattern the document lacks touches no history.
  EXPECT_EQ(json_text(run(s, "pattern.rename", R"({"pattern": "checkerboard", "name": " Chess"})")),
            R"({"name":" Chess","pattern":")" + builtin[0].id + R"("})");
  EXPECT_EQ(pattern_library(s)[0].name, " Chess");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Open");
  // By id, a pattern the document holds: its copy is renamed in one undo step.
  run(s, "pattern.rename", R"({"pattern": ")" + builtin[2].id + R"(", "name": "Spots"})");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Rename Pattern");
  EXPECT_EQ(s.active_doc()->doc->patterns[0].name, "Spots");
  // Undo brings back the document's copy and leaves the library alone, so one id now has two
  // names: "Dots" in the document and "Spots" in the library. The deletion below finds it by the
  // library's name.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_doc()->doc->patterns[0].name, "Dots");
  EXPECT_EQ(pattern_library(s)[2].name, "Spots");

  // Delete: by stored name; the document keeps its copy, listed as a document pattern.
  EXPECT_EQ(json_text(run(s, "pattern.delete", R"({"pattern": "Spots"})")),
            R"({"deleted":")" + builtin[2].id + R"("})");
  ASSERT_EQ(pattern_library(s).size(), 6u);
  // The entries after the deleted one move up, so "Grid" goes from index 3 to 2.
  EXPECT_EQ(pattern_library(s)[2].name, "Grid");
  EXPECT_EQ(s.active_doc()->doc->patterns.size(), 2u);
  listed = run(s, "pattern.list", "{}");
  // Still eight: six library patterns, then the document's two. The deleted one comes first of
  // those two, at index 6, since it was added to the document before "Own".
  ASSERT_EQ(listed.as_array().size(), 8u);
  EXPECT_EQ(field(item(listed, 6), "id").as_string(), builtin[2].id);
  EXPECT_FALSE(field(item(listed, 6), "inLibrary").as_bool());
}

// Writes the library to files, reads them back into an emptied session and compares ids and
// pixels. The files made early on are imported later, so the exports must stay ahead of the
// imports.
TEST(PatternCmds, ExportThenImport) {
  const TempDir dir("pattern_cmds");
  Session s;
  const std::vector<Pattern> builtin = pattern_library(s);
  const std::string all = dir / "all.pat";
  const json::Value out = run(s, "pattern.export", R"({"path": ")" + all + R"("})");
  EXPECT_EQ(field(out, "count").as_uint(), 7u);
  EXPECT_EQ(field(out, "bytes").as_uint(), std::filesystem::file_size(all));
  // An empty list writes the signature, the version and a zero count.
  const std::string none = dir / "none.pat";
  // An empty list differs from no list: without `patterns` the whole library of seven was exported
  // above, while `[]` exports none. The 10 bytes are 4 of signature, 2 of version and 4 of count.
  const json::Value empty =
      run(s, "pattern.export", R"({"path": ")" + none + R"(", "patterns": []})");
  EXPECT_EQ(field(empty, "count").as_uint(), 0u);
  EXPECT_EQ(field(empty, "bytes").as_uint(), 10u);
  EXPECT_EQ(std::filesystem::file_size(none), 10u);
  const std::string dots = dir / "dots.pat";
  // The entry 5 is not text and is skipped, so one pattern is written. A text entry that names no
  // pattern is an error instead, as the next check shows.
  EXPECT_EQ(
      field(run(s, "pattern.export", R"({"path": ")" + dots + R"(", "patterns": [5, "Dots"]})"),
            "count")
          .as_uint(),
      1u);
  // The refused export names the path of the good file. The import of `dots` further down needs
  // that file still readable with "Dots" as its first pattern.
  EXPECT_EQ(run_error(s, "pattern.export",
                      R"({"path": ")" + dots + R"(", "patterns": ["Dots", "Moss"]})"),
            R"(invalid parameters for `pattern.export`: no pattern "Moss")");

  // Into an empty library: the same ids and pixels, in file order.
  Session t;
  edit_menu_cmds::set_presets(t, edit_menu_cmds::Presets{});
  const json::Value imported = run(t, "pattern.import", R"({"path": ")" + all + R"("})");
  ASSERT_EQ(field(imported, "imported").as_array().size(), 7u);
  ASSERT_EQ(pattern_library(t).size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(item(field(imported, "imported"), i).as_string(), builtin[i].id);
    EXPECT_EQ(pattern_library(t)[i].id, builtin[i].id);
    const Rect r = Rect::from_size(0, 0, builtin[i].width, builtin[i].height);
    EXPECT_EQ(pattern_library(t)[i].surface.read_region(r), builtin[i].surface.read_region(r))
        << builtin[i].name;
  }
  // Again: replaced in place, the library does not grow; one file pattern is listed once.
  EXPECT_EQ(item(field(run(t, "pattern.import", R"({"path": ")" + dots + R"("})"), "imported"), 0)
                .as_string(),
            builtin[2].id);
  EXPECT_EQ(pattern_library(t).size(), 7u);
  EXPECT_EQ(pattern_library(t)[2].id, builtin[2].id);

  // Files that cannot be read or are no pattern files.
  std::ofstream(dir / "text.pat") << "hello, world";
  const std::string missing = dir / "missing.pat";
  struct Row {
    std::string params;
    std::string starts;
  };
  const Row rows[] = {
      {R"({"path": 3})", "invalid parameters for `pattern.import`: missing `path` (.pat file)"},
      {R"({"path": ")" + missing + R"("})", missing + ": "},
      {R"({"path": ")" + (dir / "text.pat") + R"("})", "not a readable .pat file: "},
  };
  // Only the start of each message is compared; the detail after the colon is left open. The last
  // check of the test confirms that none of these failures changed the library.
  for (const Row& row : rows) {
    const std::string text = run_error(t, "pattern.import", row.params);
    EXPECT_TRUE(text.starts_with(row.starts)) << text;
  }
  EXPECT_EQ(run_error(t, "pattern.export", "{}"),
            "invalid parameters for `pattern.export`: missing `path`");
  EXPECT_EQ(pattern_library(t).size(), 7u);
}

TEST(PatternCmds, ImportRefusesAFileLargerThanMemoryFromItsSize) {
  const TempDir dir("pattern_cmds_big");
  const std::string big = dir / "big.pat";
  // A sparse file: 2 GB long, no block written.
  { std::ofstream(big) << "8BPT"; }
  std::filesystem::resize_file(big, 2'000'000'000);
  // The limit is a twentieth of the file's length, so the refusal does not depend on how much
  // memory the machine has. It covers both the command and the direct call to `read_pattern_file`.
  const memory::ScopedLimit small(100e6);
  Session s;
  const std::string text = run_error(s, "pattern.import", R"({"path": ")" + big + R"("})");
  EXPECT_TRUE(text.starts_with("not enough memory: the pattern file `" + big + "` needs")) << text;
  const auto read = pattern_cmds::read_pattern_file(big);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("not enough memory: ")) << read.error();
  EXPECT_EQ(pattern_library(s).size(), 7u);
}

// The first call sets every option and checks how each reaches the layer; the second gives none
// and relies on the selected pattern; the third has no library to take one from.
TEST(PatternCmds, NewFillLayer) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  const std::vector<Pattern> builtin = pattern_library(s);
  const std::size_t layers = s.active_doc()->doc->layers.size();
  const json::Value out =
      run(s, "layer.newFillLayer.pattern",
          R"({"pattern": "grid", "scale": 50, "angle": -30, "link": false, "phase": [3, 4]})");
  EXPECT_EQ(field(out, "pattern").as_string(), builtin[3].id);
  const Document& doc = *s.active_doc()->doc;
  ASSERT_EQ(doc.layers.size(), layers + 1);
  const Layer& made = doc.layers.back();
  EXPECT_EQ(made.id.value, field(out, "layer").as_uint());
  EXPECT_EQ(made.name, "Pattern Fill 1");
  EXPECT_EQ(*s.active_doc()->active_layer(), made.id);
  const auto& fill = std::get<corvanthel_doc::Fill::Pattern>(
      std::get<corvanthel_doc::Fill>(made.content.kind).kind);
  // "grid" matches "Grid" whatever the case, and the layer stores the library's spelling. The
  // scale is given in percent, so 50 becomes 0.5.
  EXPECT_EQ(fill, (corvanthel_doc::Fill::Pattern{
                      "Grid", 0.5f, builtin[3].id, -30.0f, false, {3.0f, 4.0f}}));
  // The layer refers to its pattern by id, and the command also puts a copy of that pattern into
  // the document, which held none before.
  ASSERT_EQ(doc.patterns.size(), 1u);
  EXPECT_EQ(doc.patterns[0].id, builtin[3].id);
  EXPECT_EQ(s.active_doc()->history.current_label(), "New Pattern Fill Layer");
  // The selected pattern without a name; the document's copy is not added twice.
  s.preset_state->selected_pattern = builtin[3].id;
  EXPECT_EQ(field(run(s, "layer.newFillLayer.pattern", "{}"), "pattern").as_string(),
            builtin[3].id);
  EXPECT_EQ(s.active_doc()->doc->patterns.size(), 1u);
  EXPECT_EQ(s.active_doc()->doc->layers.back().name, "Pattern Fill 2");

  // The document still holds its copy of "Grid", yet a call that names no pattern is refused once
  // the library is empty.
  edit_menu_cmds::set_presets(s, edit_menu_cmds::Presets{});
  EXPECT_EQ(
      run_error(s, "layer.newFillLayer.pattern", "{}"),
      R"(invalid parameters for `layer.newFillLayer.pattern`: no pattern "" (see pattern.list))");
}

TEST(PatternCmds, BrushTexture) {
  Session s;
  // The scale of an untouched brush. Each row runs in a session of its own, so a row that gives no
  // scale must end with exactly this value.
  const float before = brush_cmds::current_brush(s).texture.scale;
  struct Row {
    const char* params;
    float scale;  // negative: unchanged
    bool enabled;
  };
  // Percent again, kept within 0.01 and 10: 0 is raised to 0.01, and 5000, which would be 50, is
  // lowered to 10. An `enabled` that is not a boolean counts as not given, and the texture is
  // switched on.
  const Row rows[] = {
      {R"({"pattern": "Checkerboard"})", -1.0f, true},
      {R"({"pattern": "Checkerboard", "scale": 50})", 0.5f, true},
      {R"({"pattern": "Checkerboard", "scale": 0})", 0.01f, true},
      {R"({"pattern": "Checkerboard", "scale": 5000})", 10.0f, true},
      {R"({"pattern": "Checkerboard", "enabled": "no"})", -1.0f, true},
      {R"({"pattern": "Checkerboard", "enabled": false})", -1.0f, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session t;
    const json::Value out = run(t, "brush.texturePattern", row.params);
    EXPECT_EQ(field(out, "pattern").as_string(), pattern_library(t)[0].id);
    const auto& texture = brush_cmds::current_brush(t).texture;
    EXPECT_EQ(texture.scale, row.scale < 0 ? before : row.scale);
    EXPECT_EQ(texture.enabled, row.enabled);
  }
  // The grey the tile holds: the pattern over white, by the luma weights, in 16 bits.
  Document doc = small_document();
  Surface half(kRgba8);
  const float px[] = {1.0f, 0.0f, 0.0f, 0.6f};  // red at 153/255
  half.fill_rect(Rect{0, 0, 2, 1}, px);
  doc.patterns.push_back(Pattern("Half", std::move(half), 2, 1));
  s.add_document(std::move(doc), std::nullopt);
  run(s, "brush.texturePattern", R"({"pattern": "Half"})");
  const auto& tile =
      std::get<corvanthel_paint::tile::GrayTile>(brush_cmds::current_brush(s).texture.pattern);
  ASSERT_EQ(tile.width, 2u);
  ASSERT_EQ(tile.height, 1u);
  const float a = 153.0f / 255.0f;
  // Red has luma 0.299 and white 1. At alpha 0.6 the sum is 0.4 + 0.6 × 0.299 = 0.5794, which is
  // stored as 37971 of 65535.
  const float grey = 1.0f - a + a * 0.299f;
  EXPECT_EQ(tile.samples[0], std::uint16_t(grey * 65535.0f + 0.5f));
  // A 32-bit pattern's alpha outside 0..1 counts as the nearest end, NaN as 0: red at alpha 2 is
  // red's luma, at NaN or -1 the white below.
  Surface over(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  // The 32-bit surface is needed because these alphas must reach the command unchanged. Clamped to
  // 1, the first gives 0.299 × 65535, stored as 19595; the other two count as 0 and leave pure
  // white, 65535.
  const float alphas[] = {2.0f, std::numeric_limits<float>::quiet_NaN(), -1.0f};
  for (std::int32_t x = 0; x < 3; ++x) {
    const float red[] = {1.0f, 0.0f, 0.0f, alphas[x]};
    over.write_pixel(x, 0, red);
  }
  Document floats = small_document();
  floats.patterns.push_back(Pattern("Over", std::move(over), 3, 1));
  s.add_document(std::move(floats), std::nullopt);
  run(s, "brush.texturePattern", R"({"pattern": "Over"})");
  const auto& over_tile =
      std::get<corvanthel_paint::tile::GrayTile>(brush_cmds::current_brush(s).texture.pattern);
  ASSERT_EQ(over_tile.width, 3u);
  EXPECT_EQ(over_tile.samples[0], std::uint16_t(0.299f * 65535.0f + 0.5f));
  EXPECT_EQ(over_tile.samples[1], 65535);
  EXPECT_EQ(over_tile.samples[2], 65535);
  EXPECT_EQ(
      run_error(s, "brush.texturePattern", R"({"pattern": "Moss"})"),
      R"(invalid parameters for `brush.texturePattern`: no pattern "Moss" (see pattern.list))");
}

// Attaching a name again replaces the earlier group and moves it to the end, so "Other" comes
// first and two groups are added, not three. The items are not merged: `builtin[0]` leaves the
// group but stays in the library, which keeps its seven entries.
TEST(PatternCmds, AttachingAGroupTwice) {
  Session s;
  const std::vector<Pattern> builtin = pattern_library(s);
  const std::size_t groups = s.preset_state->pattern_groups.size();
  Pattern renamed = builtin[1];
  renamed.name = "Hatch";  // the same id under another name: it replaces the library entry
  pattern_cmds::attach_group(s, "Nature", {builtin[0], renamed});
  pattern_cmds::attach_group(s, "Other", {});
  pattern_cmds::attach_group(s, "Nature", {renamed});
  const auto& g = s.preset_state->pattern_groups;
  ASSERT_EQ(g.size(), groups + 2);
  EXPECT_EQ(g[groups].name, "Other");
  EXPECT_EQ(g.back().name, "Nature");
  EXPECT_EQ(g.back().items, std::vector<std::string>{builtin[1].id});
  ASSERT_EQ(pattern_library(s).size(), 7u);
  EXPECT_EQ(pattern_library(s)[1].name, "Hatch");
}

}  // namespace
}  // namespace paint_pattern_cmds_test
}  // namespace corvanthel_engine
