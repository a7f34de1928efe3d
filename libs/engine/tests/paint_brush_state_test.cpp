// The current brush and its presets by command: "tools.setBrush" and its coalesced journal,
// "brush.get", saving, listing and deleting presets, a tip defined from the selection, the
// bracket keys and symmetry from a path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_paint/brush.hpp"
#include "edit/presets.hpp"
#include "fixture.hpp"
#include "paint/brush_cmds.hpp"
#include "paint/symmetry.hpp"

namespace corvanthel_engine {
namespace paint_brush_state_test {
namespace {

using namespace testing;
using brush_cmds::BrushSettings;
using corvanthel_paint::brush::BrushPreset;
using corvanthel_paint::brush::GrayTile;
using ::testing::HasSubstr;

const BrushSettings& brush_of(const Session& s) { return brush_cmds::current_brush(s); }

// Everything but the size is left at the default brush's values, so hardness is 1 and the tip
// round in the listings below.
BrushPreset preset(std::string name, float size, std::string group = "", bool builtin = false) {
  BrushSettings b;
  b.size = size;
  return {std::move(name), std::move(group), b, builtin};
}

// Replaces the session's whole list, built-in presets included, so indexes and counts afterwards
// depend on `list` alone.
void give_presets(Session& s, std::vector<BrushPreset> list) {
  edit_menu_cmds::Presets p;
  p.brushes = std::move(list);
  edit_menu_cmds::set_presets(s, std::move(p));
}

// The names of the session's presets that are not built-in (a session starts with the built-in
// library).
std::vector<std::string> preset_names(const Session& s) {
  // List order is kept, so tests can check positions as well as names.
  std::vector<std::string> out;
  for (const BrushPreset& p : edit_menu_cmds::presets_of(s).brushes)
    if (!p.builtin) out.push_back(p.name);
  return out;
}

TEST(BrushStateTest, SetBrushMergesAndRefuses) {
  Session s;
  give_presets(s, {preset("Hard Round", 30)});
  // The default brush with one field changed; comparing against it whole shows that nothing else
  // moved.
  BrushSettings only_size;
  only_size.size = 40;
  struct Case {
    const char* params;
    float size;
    float hardness;
  };
  // Brush fields may stand at the top level, under "brush" or in both places at once, as in the
  // third case. Preset names match without regard to case: "hard round" finds the preset of size
  // 30. With "reset" the size is the default 20 instead of the preset's 30. "coalesce" steers the
  // journal and does not stop the size beside it from being applied.
  const Case cases[] = {
      {R"({"size": 40})", 40, 1},
      {R"({"brush": {"size": 40}})", 40, 1},
      {R"({"brush": {"size": 40}, "hardness": 0.5})", 40, 0.5f},
      {R"({"preset": "hard round"})", 30, 1},
      // "reset" comes after "preset": the default brush.
      {R"({"preset": "Hard Round", "reset": true})", 20, 1},
      {R"({"coalesce": "drag", "size": 7})", 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session t;
    give_presets(t, {preset("Hard Round", 30)});
    // Each case starts from the default brush, so a field its parameters don't mention is expected
    // at the default, such as hardness 1.
    t.brush = std::make_shared<const BrushSettings>();
    const json::Value answer = run(t, "tools.setBrush", c.params);
    EXPECT_EQ(brush_of(t).size, c.size);
    EXPECT_EQ(brush_of(t).hardness, c.hardness);
    // The answer is the whole brush after the change, not the patch, and "brush.get" must give the
    // same.
    EXPECT_EQ(answer, corvanthel_paint::brush::brush_to_json(brush_of(t)));
    EXPECT_EQ(run(t, "brush.get", "{}"), answer);
  }
  // {"size": 40} changes the size alone.
  run(s, "tools.setBrush", R"({"size": 40})");
  EXPECT_EQ(brush_of(s), only_size);

  const std::pair<const char*, const char*> refused[] = {
      {R"({"preset": "Nope"})", "no brush preset named `Nope`"},
      {R"({"size": 5001})", "brush size must be finite and at most 5000 px"},
      {R"({"dualBrush": {"enabled": true, "size": 5001}})",
       "dual brush size must be finite and at most 5000 px"},
      {R"({"size": "big"})", "invalid brush: "},
      {"null", "invalid brush: "},
  };
  for (const auto& [params, message] : refused) {
    SCOPED_TRACE(params);
    // Read before the call, as a refused command must add no journal entry besides leaving the
    // size at 40.
    const std::size_t journal = s.journal.size();
    EXPECT_THAT(run_error(s, "tools.setBrush", params), HasSubstr(message));
    EXPECT_EQ(brush_of(s), only_size);
    EXPECT_EQ(s.journal.size(), journal);
  }
}

TEST(BrushStateTest, CoalescedRunIsOneJournalEntryOfTheNetChange) {
  Session s;
  // Without a key, this call has a journal entry to itself, at index 0, and the run that follows
  // goes to index 1.
  run(s, "tools.setBrush", R"({"hardness": 0.5})");
  // A copy, since the session's brush moves on with the calls below.
  const BrushSettings before = brush_of(s);
  run(s, "tools.setBrush", R"({"coalesce": "k", "size": 30})");
  run(s, "tools.setBrush", R"({"coalesce": "k", "size": 35, "opacity": 0.5})");
  run(s, "tools.setBrush", R"({"coalesce": "k", "brush": {"size": 40}})");
  // One entry for the hardness and one for the three calls under "k".
  ASSERT_EQ(s.journal.size(), 2u);
  EXPECT_EQ(s.journal[1].first, "tools.setBrush");
  // Merging the entry's patch into the brush from before the run gives the brush after it.
  const json::Value& entry = s.journal[1].second;
  EXPECT_EQ(*entry.find("coalesce"), json::Value("k"));
  // Only the net change is kept: 40 stands for the sizes 30, 35 and 40, the opacity comes from the
  // middle call, and hardness is absent because it was set before the run.
  EXPECT_EQ(json::write_compact(*entry.find("brush")), R"({"opacity":0.5,"size":40.0})");
  auto replayed = brush_cmds::merge_brush(before, *entry.find("brush"), "test");
  ASSERT_TRUE(replayed.has_value());
  EXPECT_EQ(*replayed, brush_of(s));

  // Another key starts an entry of its own; a call without a key ends the run.
  run(s, "tools.setBrush", R"({"coalesce": "other", "size": 10})");
  run(s, "tools.setBrush", R"({"coalesce": "other", "size": 12})");
  run(s, "tools.setBrush", R"({"size": 14})");
  run(s, "tools.setBrush", R"({"coalesce": "other", "size": 16})");
  // The two earlier entries, then "other" at 12, the call without a key at 14, and "other" at 16.
  // The key does not reach back over the call that ended its run.
  ASSERT_EQ(s.journal.size(), 5u);
  EXPECT_EQ(json::write_compact(s.journal[2].second),
            R"({"brush":{"size":12.0},"coalesce":"other"})");
  // A run of one call is journaled with its parameters as given: `16` stays an integer at the top
  // level, whereas the merged run above has its patch under "brush" with the size written as
  // `12.0`.
  EXPECT_EQ(json::write_compact(s.journal[4].second), R"({"coalesce":"other","size":16})");
}

TEST(BrushStateTest, SaveListDelete) {
  Session s;
  give_presets(s, {preset("Soft Round", 30, "General", true), preset("Chalk", 60)});
  // The revision goes up by one with a save, which the checks below measure from here.
  const std::uint64_t revision = s.tool.presets_revision;
  run(s, "tools.setBrush", R"({"size": 12})");
  // Another capitalisation replaces the preset in place, built-in flag and group too.
  EXPECT_EQ(json::write_compact(run(s, "brush.presets.save", R"({"name": "  soft ROUND "})")),
            R"({"count":2,"name":"soft ROUND"})");
  // The name is trimmed but keeps its new capitals, and the preset stays at index 0. No "brush"
  // was given, so the current brush of size 12 is what was saved, as the listing shows.
  EXPECT_EQ(preset_names(s), (std::vector<std::string>{"soft ROUND", "Chalk"}));
  EXPECT_EQ(s.tool.presets_revision, revision + 1);
  EXPECT_EQ(edit_menu_cmds::presets_of(s).brushes[0].group, "");
  EXPECT_FALSE(edit_menu_cmds::presets_of(s).brushes[0].builtin);
  EXPECT_EQ(json::write_compact(
                run(s, "brush.presets.save", R"({"name": "Big", "brush": {"size": 90}})")),
            R"({"count":3,"name":"Big"})");
  EXPECT_EQ(edit_menu_cmds::presets_of(s).brushes[2].brush.size, 90.0f);
  // Saving with a "brush" of its own leaves the current brush as it was, at 12 and not 90.
  EXPECT_EQ(brush_of(s).size, 12.0f);

  // The short listing gives a summary for each preset in list order, without its group or its full
  // brush.
  EXPECT_EQ(
      json::write_compact(run(s, "brush.presets.list", "{}")),
      R"({"presets":[{"builtin":false,"hardness":1.0,"name":"soft ROUND","size":12.0,"tip":"round"},{"builtin":false,"hardness":1.0,"name":"Chalk","size":60.0,"tip":"round"},{"builtin":false,"hardness":1.0,"name":"Big","size":90.0,"tip":"round"}]})");
  const json::Value full = run(s, "brush.presets.list", R"({"full": true})");
  // With "full" set to true each entry also carries its whole brush, in the same JSON as
  // "brush.get".
  EXPECT_EQ(*full.find("presets")->as_array()[1].find("brush"),
            corvanthel_paint::brush::brush_to_json(edit_menu_cmds::presets_of(s).brushes[1].brush));
  // A "full" that is not a boolean counts as left out and is not refused.
  EXPECT_EQ(run(s, "brush.presets.list", R"({"full": 1})"), run(s, "brush.presets.list"));

  // Two presets that differ only in case go together.
  give_presets(s, {preset("Ink", 5), preset("Chalk", 60), preset("INK", 6)});
  // The count is of the presets that remain: three less the two that match gives 1.
  EXPECT_EQ(json::write_compact(run(s, "brush.presets.delete", R"({"name": "ink"})")),
            R"({"count":1})");
  EXPECT_EQ(preset_names(s), (std::vector<std::string>{"Chalk"}));

  // Taken after the last successful change, so that the refusals below can be shown to leave the
  // revision alone.
  const std::uint64_t now = s.tool.presets_revision;
  // "Ink" is no longer in the list by now. A name that is blank or not a string is treated like
  // one not given.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"name": "Ink"})", "no brush preset named `Ink`"},
      {R"({"name": "   "})", "missing `name`"},
      {R"({"name": 5})", "missing `name`"},
      {"{}", "missing `name`"},
  };
  for (const auto& [params, message] : refused)
    EXPECT_THAT(run_error(s, "brush.presets.delete", params), HasSubstr(message)) << params;
  EXPECT_THAT(run_error(s, "brush.presets.save", R"({"name": "x", "brush": {"size": "big"}})"),
              HasSubstr("invalid brush: "));
  EXPECT_EQ(s.tool.presets_revision, now);
  EXPECT_EQ(preset_names(s), (std::vector<std::string>{"Chalk"}));
}

// A session holding a white 40 × 30 document whose "Layer 1" has black paint over (10, 5)-(14, 8)
// and grey over (14, 5)-(16, 8).
struct Defining {
  // The paint and the selections are put straight into the session, without running commands.
  Session s;
  Defining() {
    Document doc = small_document(40, 30);
    Surface px(kRgba8);
    // Rectangles run from left and top up to, but not including, right and bottom. Black covers 14
    // - 10 = 4 columns and grey 16 - 14 = 2, over 8 - 5 = 3 rows, so the paint as a whole is 6 ×
    // 3.
    px.fill_rect({10, 5, 14, 8}, std::vector<float>{0, 0, 0, 1});
    px.fill_rect({14, 5, 16, 8}, std::vector<float>{0.5f, 0.5f, 0.5f, 1});
    doc.layer_mut(doc.layers[1].id)->content = LayerContent::raster(std::move(px));
    s.add_document(std::move(doc), std::nullopt);
  }
  // Sets the selection to `r`, replacing any earlier one. `r` may reach past the canvas, since the
  // mask is not clipped here.
  void select(const Rect& r) {
    Surface mask(corvanthel_color::PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    mask.fill_rect(r, std::vector<float>{1});
    // The document is copied, changed and swapped in, so whoever still holds the old pointer keeps
    // the old document. No history step is recorded.
    auto doc = std::make_shared<Document>(*s.active_doc()->doc);
    doc->selection = std::move(mask);
    s.active_doc()->doc = std::move(doc);
  }
};

TEST(BrushStateTest, DefineFromSelectionCutsTheTip) {
  Defining d;
  // The selection is the whole canvas, yet the tip comes out as 6 × 3: it is cut to the paint
  // inside the selection, not to the selection.
  d.select({0, 0, 40, 30});
  const std::size_t steps = d.s.active_doc()->history.entries().size();
  EXPECT_EQ(json::write_compact(run(d.s, "brush.defineFromSelection", R"({"name": "Stamp"})")),
            R"({"height":3,"name":"Stamp","width":6})");
  const BrushSettings& b = brush_of(d.s);
  // This check has to come first, because `std::get` throws when the tip is of another kind.
  ASSERT_TRUE(std::holds_alternative<GrayTile>(b.tip));
  const GrayTile& tip = std::get<GrayTile>(b.tip);
  EXPECT_EQ(tip.width, 6u);
  EXPECT_EQ(tip.height, 3u);
  // Black is full coverage; the grey 0.5 is stored as 128 / 255, leaving 127 / 255 of full
  // coverage: 127 × 257 in 16 bits.
  EXPECT_EQ(tip.samples[0], 65535);
  // Samples run along the row from the paint's left edge at 10, so index 4 is column 14, the first
  // grey one.
  EXPECT_EQ(tip.samples[4], 127 * 257);
  // The size follows the tip, whose longer side is 6 pixels.
  EXPECT_EQ(b.size, 6.0f);
  EXPECT_EQ(b.spacing, 0.25f);
  EXPECT_EQ(b.mixer.wet, 0.5f);
  ASSERT_EQ(preset_names(d.s), (std::vector<std::string>{"Stamp"}));
  // The new brush becomes the current one and is also added at the end of the presets, the two
  // being equal.
  EXPECT_EQ(edit_menu_cmds::presets_of(d.s).brushes.back().brush, b);
  EXPECT_THAT(json::write_compact(run(d.s, "brush.presets.list")),
              HasSubstr(R"("name":"Stamp","size":6.0,"tip":"sampled")"));
  // The document is read, never edited.
  EXPECT_EQ(d.s.active_doc()->history.entries().size(), steps);
}

TEST(BrushStateTest, DefineBrushPresetNamesAndForwards) {
  Defining d;
  // Nothing is selected yet, so this command refuses with a message of its own, unlike the "no
  // selection" of the function tested below.
  EXPECT_THAT(run_error(d.s, "edit.defineBrushPreset", "{}"),
              HasSubstr("select pixels to define a brush from"));
  // One selection serves all three calls, as defining a brush does not use it up.
  d.select({0, 0, 40, 30});
  EXPECT_EQ(json::write_compact(run(d.s, "edit.defineBrushPreset", "{}")),
            R"({"height":3,"name":"Sampled Brush 1","width":6})");
  // A blank name counts as none and takes the next number, while " Mine " is trimmed and used.
  EXPECT_EQ(json::write_compact(run(d.s, "edit.defineBrushPreset", R"({"name": " "})")),
            R"({"height":3,"name":"Sampled Brush 2","width":6})");
  EXPECT_EQ(json::write_compact(run(d.s, "edit.defineBrushPreset", R"({"name": " Mine "})")),
            R"({"height":3,"name":"Mine","width":6})");
  EXPECT_EQ(preset_names(d.s),
            (std::vector<std::string>{"Sampled Brush 1", "Sampled Brush 2", "Mine"}));
}

TEST(BrushStateTest, DefineFromSelectionRefusals) {
  {
    // A session with no document, in a scope of its own to keep it apart from `d`.
    Session none;
    EXPECT_EQ(error_text(brush_cmds::define_from_selection(none, parse(R"({"name": "x"})"), {})),
              to_string(EngineError::no_document()));
  }
  Defining d;
  // `d` is captured by reference, so each call sees the selection and active layer set just before
  // it.
  const auto refused = [&d](std::string_view params) {
    return error_text(brush_cmds::define_from_selection(d.s, parse(params), {}));
  };
  // There is no selection yet either, so this also fixes the order of the checks: the name comes
  // first.
  EXPECT_THAT(refused(R"({"name": " "})"), HasSubstr("missing `name`"));
  EXPECT_THAT(refused(R"({"name": "x"})"), HasSubstr("no selection"));
  // Over white background only (the paint is elsewhere): no paint.
  d.select({20, 20, 30, 30});
  EXPECT_THAT(refused(R"({"name": "x"})"),
              HasSubstr("the selected pixels contain no paint (all white or transparent)"));
  // With the white background as the one selected layer the answer is the same, since white gives
  // no coverage.
  d.s.active_doc()->select_only(d.s.active_doc()->doc->layers[0].id);
  EXPECT_THAT(refused(R"({"name": "x"})"),
              HasSubstr("the selected pixels contain no paint (all white or transparent)"));
  // A selection wholly outside the canvas is clipped to nothing.
  d.select({50, 50, 60, 60});
  EXPECT_THAT(refused(R"({"name": "x"})"), HasSubstr("the selection is empty"));
  // None of the refusals has left a preset behind.
  EXPECT_TRUE(preset_names(d.s).empty());
}

TEST(BrushStateTest, DefineFromSelectionTooLarge) {
  Session s;
  Document doc = small_document(3000, 4);
  Surface px(kRgba8);
  // Two full rows of black, 1 and 2, in a canvas four rows high.
  px.fill_rect({0, 1, 3000, 3}, std::vector<float>{0, 0, 0, 1});
  doc.layer_mut(doc.layers[1].id)->content = LayerContent::raster(std::move(px));
  Surface mask(corvanthel_color::PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  // The mask reaches past the canvas on every side. The message still says 3000×2, the size of the
  // paint within the canvas, and the width of 3000 is what exceeds 2500.
  mask.fill_rect({-100, -5, 3100, 10}, std::vector<float>{1});
  doc.selection = std::move(mask);
  s.add_document(std::move(doc), std::nullopt);
  EXPECT_THAT(run_error(s, "brush.defineFromSelection", R"({"name": "Line"})"),
              HasSubstr("selection too large for a brush tip (3000×2; max 2500 px)"));
  EXPECT_TRUE(preset_names(s).empty());
}

TEST(BrushStateTest, BracketKeysStepSizeAndHardness) {
  struct Case {
    const char* id;
    float from;
    float to;
  };
  // Steps widen with the size: 5 goes to 6, but 6 goes to 8. Increasing stops at 5000. Decreasing
  // never goes below 1, lifts 0.5 to 1 and leaves 2 where it is.
  const Case sizes[] = {
      {"tools.increaseBrushSize", 1, 2},       {"tools.increaseBrushSize", 2, 3},
      {"tools.increaseBrushSize", 5, 6},       {"tools.increaseBrushSize", 6, 8},
      {"tools.increaseBrushSize", 8, 10},      {"tools.increaseBrushSize", 4999, 5000},
      {"tools.increaseBrushSize", 5000, 5000}, {"tools.decreaseBrushSize", 1, 1},
      {"tools.decreaseBrushSize", 0.5f, 1},    {"tools.decreaseBrushSize", 2, 2},
      {"tools.decreaseBrushSize", 3, 2},       {"tools.decreaseBrushSize", 10, 8},
  };
  for (const Case& c : sizes) {
    SCOPED_TRACE(std::string(c.id) + " from " + std::to_string(c.from));
    Session s;
    BrushSettings b;
    b.size = c.from;
    s.brush = std::make_shared<const BrushSettings>(b);
    const json::Value answer = run(s, c.id, "{}");
    EXPECT_EQ(brush_of(s).size, c.to);
    // The answer reports the new size, so a caller needs no second command to read it.
    EXPECT_EQ(*answer.find("size"), json::Value(double(c.to)));
  }
  // The results are those of rounding to the nearest quarter and then stepping by 0.25 within 0 to
  // 1: 0.6 becomes 0.5, then 0.75 or 0.25, and 0.3 becomes 0.25, then 0.5.
  const Case hardness[] = {
      {"tools.increaseBrushHardness", 0.6f, 0.75f}, {"tools.decreaseBrushHardness", 0.6f, 0.25f},
      {"tools.increaseBrushHardness", 1, 1},        {"tools.decreaseBrushHardness", 0, 0},
      {"tools.decreaseBrushHardness", 0.125f, 0},   {"tools.increaseBrushHardness", 0.3f, 0.5f},
  };
  for (const Case& c : hardness) {
    SCOPED_TRACE(std::string(c.id) + " from " + std::to_string(c.from));
    Session s;
    BrushSettings b;
    b.hardness = c.from;
    s.brush = std::make_shared<const BrushSettings>(b);
    run(s, c.id, "{}");
    // Exact comparison works here, as multiples of a quarter have exact float values.
    EXPECT_EQ(brush_of(s).hardness, c.to);
  }
  // Each press is journaled as the command it is.
  Session s;
  run(s, "tools.increaseBrushSize", "{}");
  run(s, "tools.increaseBrushSize", "{}");
  // Two presses make two entries; they are not joined as calls sharing a "coalesce" key are.
  ASSERT_EQ(s.journal.size(), 2u);
  EXPECT_EQ(s.journal[0].first, "tools.increaseBrushSize");
}

TEST(BrushStateTest, SymmetryFromPath) {
  using corvanthel_vector::Knot;
  using corvanthel_vector::Path;
  using corvanthel_vector::Subpath;
  // A path of one subpath with two corner knots, which gives the single segment the answers below
  // report.
  const auto line = [](double x0, double y0, double x1, double y1) {
    Path p;
    Subpath sub;
    sub.knots = {Knot::corner({x0, y0}), Knot::corner({x1, y1})};
    p.subpaths.push_back(sub);
    return p;
  };
  Session s;
  // The refusals come in the order of what is missing: first a document, then a work path.
  // Disabling is refused as well while no axis is set.
  EXPECT_THAT(run_error(s, "paint.symmetryFromPath", "{}"), HasSubstr("no document open"));
  s.add_document(small_document(), std::nullopt);
  EXPECT_THAT(run_error(s, "paint.symmetryFromPath", "{}"), HasSubstr("no work path"));
  EXPECT_THAT(run_error(s, "paint.symmetryDisable", "{}"), HasSubstr("no active symmetry path"));
  {
    auto doc = std::make_shared<Document>(*s.active_doc()->doc);
    // The work path runs down from y = 0 and the saved path "Work" runs across at y = 8, so the y
    // of an axis's first point tells which of them it came from.
    doc->work_path = line(16, 0, 16, 32);
    doc->paths.push_back({"Work", line(0, 8, 32, 8), {}});
    s.active_doc()->doc = std::move(doc);
  }
  // Reads the active document anew on each call, so it shows the axis as it is at that moment.
  const auto axis = [&s] { return s.active_doc()->symmetry; };
  struct Case {
    const char* params;
    const char* source;
    double y0;  // where the axis starts
  };
  // A name that is not a string counts as none and gives the work path. Case matters here: "work"
  // means the work path, "Work" the saved path of that name.
  const Case chosen[] = {
      {"{}", "work", 0},
      {R"({"name": 5})", "work", 0},
      {R"({"name": "work"})", "work", 0},
      {R"({"name": "Work"})", "Work", 8},
  };
  for (const Case& c : chosen) {
    SCOPED_TRACE(c.params);
    const json::Value answer = run(s, "paint.symmetryFromPath", c.params);
    EXPECT_EQ(json::write_compact(answer),
              std::string(R"({"enabled":true,"segments":1,"source":")") + c.source + "\"}");
    ASSERT_TRUE(axis());
    EXPECT_EQ(axis()->source, c.source);
    EXPECT_EQ(axis()->segments.at(0)[1], c.y0);
  }
  // A failure keeps the axis there is.
  const auto kept = axis();
  // Path names are not trimmed, so the trailing blank makes "work " an unknown name. "layer" asks
  // for the active layer's own path, which this pixel layer does not have.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"name": "work "})", "no path named `work `"},
      {R"({"name": "layer"})", "active layer has no vector path"},
  };
  for (const auto& [params, message] : refused) {
    EXPECT_THAT(run_error(s, "paint.symmetryFromPath", params), HasSubstr(message)) << params;
    EXPECT_EQ(axis(), kept);
  }
  // The axis is a copy: moving the path afterwards leaves it.
  {
    auto doc = std::make_shared<Document>(*s.active_doc()->doc);
    // The source path moves from y = 8 to 20, and the axis is expected to stay at 8.
    doc->paths[0].path = line(0, 20, 32, 20);
    s.active_doc()->doc = std::move(doc);
  }
  EXPECT_EQ(axis()->segments.at(0)[1], 8.0);
  EXPECT_EQ(json::write_compact(run(s, "paint.symmetryDisable", "{}")), R"({"enabled":false})");
  // Disabling removes the axis altogether, which is why a second call is refused.
  EXPECT_FALSE(axis());
  EXPECT_THAT(run_error(s, "paint.symmetryDisable", "{}"), HasSubstr("no active symmetry path"));
}

}  // namespace
}  // namespace paint_brush_state_test
}  // namespace corvanthel_engine
