// The brush preset picker's picks applied through the engine, the commit of an edited brush
// against the current one gesture by gesture, preset grouping and naming, and the section list.
#include "corvanthel_ui/brush_panel.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app_fixture.hpp"
#include "widget_fixture.hpp"
#include "corvanthel_paint/brush.hpp"

namespace brush_panel_test {
namespace {

using namespace corvanthel_ui;
namespace json = corvanthel_base::json;
using corvanthel_paint::brush::BrushSettings;
namespace uik = corvanthel_uikit;

struct PickRig {
  app_fixture::Harness h;
  // The id and compact parameters of each command run through the application, in order.
  std::vector<std::pair<std::string, std::string>> ran;
  PickRig() {
    // The hook keeps a pointer to this rig, so the rig must stay where it was built.
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), json::write_compact(p));
    };
  }
  // Refers to the engine's own brush once there is one, so what it shows changes with the next
  // command. Callers that need the earlier state take a copy.
  const BrushSettings& brush() const {
    // Static, so that the returned reference stays valid while the engine has no brush set.
    static const BrushSettings fallback{};
    return h.app.engine.brush ? *h.app.engine.brush : fallback;
  }
  std::size_t preset_count() {
    // Goes straight to the engine and past the hook, so counting the presets does not add to the
    // recorded commands.
    auto listed = h.app.engine.execute("brush.presets.list", json::Object{});
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value; the next line
    // deals with the failure itself.
    EXPECT_TRUE(listed);
    return listed ? listed->find("presets")->as_array().size() : 0;
  }
};

// The brush is saved at size 33, changed to 5 and then picked again, so a size of 33 proves that
// the preset was really applied. The recorded commands are compared at the end as one list.
TEST(BrushPicker, APickChoosesAPresetOrSavesTheBrushAndAFailureReachesTheStatusLine) {
  PickRig r;
  ToolMenuContext c(r.h.app);
  uik::Context& ctx = r.h.backend.ctx();
  const auto set_size = [&](double size) {
    ASSERT_TRUE(
        r.h.app.run("tools.setBrush", json::Object{{"brush", json::Object{{"size", size}}}}));
  };
  set_size(33.0);
  const std::size_t before = r.preset_count();
  brush_picker::apply(c, ctx, brush_picker::SaveNew{});
  EXPECT_EQ(r.preset_count(), before + 1);
  set_size(5.0);
  brush_picker::apply(c, ctx, brush_picker::Preset{"Brush 1"});
  EXPECT_EQ(r.brush().size, 33.0f);
  EXPECT_FALSE(r.h.app.ui_state.status_error);
  // No pick runs no command, which the list below confirms by having no entry between the two
  // presets.
  brush_picker::apply(c, ctx, std::nullopt);

  // The picker has nowhere to return an error, so a failed pick must be seen in the status text
  // and its error flag.
  brush_picker::apply(c, ctx, brush_picker::Preset{"No Such Brush"});
  EXPECT_TRUE(r.h.app.ui_state.status_error);
  EXPECT_EQ(r.h.app.ui_state.status,
            "invalid parameters for `tools.setBrush`: no brush preset named `No Such Brush`");
  using Ran = std::vector<std::pair<std::string, std::string>>;
  // The refused preset is listed as well: the hook sees a command whether or not it succeeds.
  EXPECT_EQ(r.ran, (Ran{{"tools.setBrush", R"({"brush":{"size":33.0}})"},
                        {"brush.presets.save", R"({"name":"Brush 1"})"},
                        {"tools.setBrush", R"({"brush":{"size":5.0}})"},
                        {"tools.setBrush", R"({"preset":"Brush 1"})"},
                        {"tools.setBrush", R"({"preset":"No Such Brush"})"}}));

  // Opening the settings: the window opens on its Brush Settings tab; while it is open on the
  // Brushes tab, the pick switches the tab and leaves it open.
  r.h.app.ui_state.panels.brush_settings = false;
  // Tab 1 is Brushes and tab 0 is Brush Settings, so both the closed window and the wrong tab have
  // to be put right by one pick.
  r.h.app.ui_state.brush_tab = 1;
  brush_picker::apply(c, ctx, brush_picker::OpenSettings{});
  EXPECT_TRUE(r.h.app.ui_state.panels.brush_settings);
  EXPECT_EQ(r.h.app.ui_state.brush_tab, 0u);
  r.h.app.ui_state.brush_tab = 1;
  brush_picker::apply(c, ctx, brush_picker::OpenSettings{});
  EXPECT_TRUE(r.h.app.ui_state.panels.brush_settings);
  EXPECT_EQ(r.h.app.ui_state.brush_tab, 0u);
}

TEST(BrushPanel, AnEqualBrushSendsNothingAndAChangedOneOnlyItsChangedKeys) {
  PickRig r;
  EditContext c(r.h.app);
  r.h.frame();
  uik::Context& ctx = r.h.backend.ctx();
  // A copy, because brush() may refer to the engine's brush, which the second commit changes.
  const BrushSettings current = r.brush();
  // Comparing a brush with itself finds no difference, so no command goes out.
  brush_picker::commit_gesture(c, ctx, current, current);
  EXPECT_TRUE(r.ran.empty());
  BrushSettings edited = current;
  edited.opacity = 0.5f;
  // A change inside a nested part is narrowed down too: only "load" is sent, not the whole mixer.
  edited.mixer.load = 0.75f;
  brush_picker::commit_gesture(c, ctx, current, edited);
  ASSERT_EQ(r.ran.size(), 1u);
  const json::Value sent = app_fixture::parse(r.ran[0].second);
  EXPECT_EQ(json::write_compact(*sent.find("brush")), R"({"mixer":{"load":0.75},"opacity":0.5})");
  EXPECT_TRUE(sent.find("coalesce")->as_string().starts_with("brush-ui:"));
  // Sending only the changed keys must still leave the engine with the complete edited brush.
  EXPECT_EQ(r.brush(), edited);
}

// The "coalesce" key of a recorded "tools.setBrush".
std::string key_of(const std::string& params) {
  return app_fixture::parse(params).find("coalesce")->as_string();
}

// All changes made while the button is held share one "coalesce" key, so they can be joined into
// one step. The key has to change with the next press, or two separate drags would be joined.
TEST(BrushPanel, OneDragIsOneGestureAndTheNextPressStartsAnother) {
  PickRig r;
  EditContext c(r.h.app);
  r.h.frame();
  uik::NullBackend& b = r.h.backend;
  const auto grow = [&](uik::Context& ctx) {
    // Copied before the commit, so that the old and the new brush stay distinct while the command
    // changes the engine's brush.
    const BrushSettings before = r.brush();
    BrushSettings after = before;
    after.size += 1.0f;
    brush_picker::commit_gesture(c, ctx, before, after);
  };
  b.move_to({100.0f, 100.0f});
  (void)b.frame([](uik::Context&) {});
  b.press();
  // Each frame grows the brush by one, so each one sends a command; the button stays down
  // throughout.
  for (int i = 0; i < 30; ++i) {
    (void)b.frame(grow);
    b.move_to({100.0f + float(i), 100.0f});
  }
  ASSERT_EQ(r.ran.size(), 30u);
  const std::string first = key_of(r.ran.front().second);
  for (const auto& [id, params] : r.ran) {
    EXPECT_EQ(id, "tools.setBrush");
    EXPECT_EQ(key_of(params), first);
  }
  // The brush starts at 20, and thirty steps of 1 bring it to 50, so no step was lost or applied
  // twice.
  EXPECT_EQ(r.brush().size, 50.0f);
  // Releasing sends nothing more when nothing changed; the next press edits under a new key.
  b.release();
  (void)b.frame(
      [&](uik::Context& ctx) { brush_picker::commit_gesture(c, ctx, r.brush(), r.brush()); });
  EXPECT_EQ(r.ran.size(), 30u);
  b.press();
  (void)b.frame(grow);
  ASSERT_EQ(r.ran.size(), 31u);
  // Skips the nine characters of "brush-ui:" and reads the number behind them.
  const auto number = [](const std::string& key) { return std::stoull(key.substr(9)); };
  // The numbers grow, so a later gesture cannot take up the key of an earlier one.
  EXPECT_GT(number(key_of(r.ran.back().second)), number(first));
  // A change made with no button held (a typed value) ends its gesture: the next one differs.
  b.release();
  (void)b.frame(grow);
  (void)b.frame(grow);
  // These are the two frames drawn after the release, entries 31 and 32.
  ASSERT_EQ(r.ran.size(), 33u);
  EXPECT_NE(key_of(r.ran[31].second), key_of(r.ran[32].second));
}

// A preset still counts as the current one after changes that a user makes while painting with it,
// such as size or colour, but not once the tip or the stroke itself differs.
TEST(BrushPanel, IsCurrentIgnoresSizeColoursSmoothingAndLocksOnly) {
  const BrushSettings base;
  struct Case {
    const char* what;
    void (*edit)(BrushSettings&);
    bool current;
  };
  // Each row changes one field of a default brush, so a wrong answer points to that field.
  const Case cases[] = {
      {"same", [](BrushSettings&) {}, true},
      {"size", [](BrushSettings& b) { b.size = 300.0f; }, true},
      {"colour", [](BrushSettings& b) { b.color = {1, 0, 0, 1}; }, true},
      {"background", [](BrushSettings& b) { b.background = {0, 1, 0, 1}; }, true},
      {"smoothing", [](BrushSettings& b) { b.smoothing.amount = 0.5f; }, true},
      {"locks", [](BrushSettings& b) { b.locks.texture = true; }, true},
      {"hardness", [](BrushSettings& b) { b.hardness = 0.5f; }, false},
      {"spacing", [](BrushSettings& b) { b.spacing = 0.5f; }, false},
      {"opacity", [](BrushSettings& b) { b.opacity = 0.5f; }, false},
      {"sampled tip",
       [](BrushSettings& b) { b.tip = corvanthel_paint::brush::GrayTile{1, 1, {7}}; }, false},
  };
  for (const Case& k : cases) {
    BrushSettings candidate = base;
    k.edit(candidate);
    EXPECT_EQ(brush_picker::is_current(candidate, base), k.current) << k.what;
  }
  BrushSettings a = base, b = base;
  // Same dimensions and a different last value: sampled tips are compared by their pixels, not
  // just by their size.
  a.tip = corvanthel_paint::brush::GrayTile{1, 2, {7, 8}};
  b.tip = corvanthel_paint::brush::GrayTile{1, 2, {7, 9}};
  EXPECT_FALSE(brush_picker::is_current(a, b));
  EXPECT_TRUE(brush_picker::is_current(a, a));
}

TEST(BrushPanel, PresetGroupsAndNewPresetNames) {
  using corvanthel_paint::brush::BrushPreset;
  const auto preset = [](std::string name, std::string group) {
    return BrushPreset{std::move(name), std::move(group), {}, false};
  };
  // Presets without a group belong to "My Brushes", together with those that name it: indices 0, 2
  // and 3, in their original order.
  const std::vector<BrushPreset> four{preset("a", ""), preset("b", "Soft"), preset("c", ""),
                                      preset("d", "My Brushes")};
  using Groups = std::vector<std::pair<std::string, std::vector<std::size_t>>>;
  EXPECT_EQ(brush_picker::grouped_presets(four),
            (Groups{{"My Brushes", {0, 2, 3}}, {"Soft", {1}}}));
  EXPECT_TRUE(brush_picker::grouped_presets({}).empty());

  struct Case {
    std::vector<BrushPreset> presets;
    std::string name;
  };
  // The name takes the lowest free number, compared without regard to case and across all groups.
  // "Brush 1" and "Brush 3" leave 2 free; "BRUSH 1", "Brush 2" and "Brush 10" leave 3.
  const Case cases[] = {
      {{}, "Brush 1"},
      {{preset("Brush 1", ""), preset("Brush 3", "")}, "Brush 2"},
      {{preset("brush 1", "Soft")}, "Brush 2"},
      {{preset("BRUSH 1", ""), preset("Brush 2", "x"), preset("Brush 10", "")}, "Brush 3"},
  };
  for (const Case& k : cases) EXPECT_EQ(brush_picker::new_preset_name(k.presets), k.name);
}

// A row has up to three parts that react differently: the box switches, the lock locks, and the
// rest selects and may switch on. The clicks work on one shared state, so each case expects what
// the earlier ones left.
TEST(BrushPanel, SectionRowsSelectSwitchOnAndLockAsTheirPartsAreClicked) {
  widget_fixture::Backend backend;
  std::uint64_t selected = 0;
  BrushSettings brush;
  // Switched on beforehand, so one row can show its box turning a section off.
  brush.shape_dynamics.enabled = true;
  const auto draw = widget_fixture::in_region(uik::Rect::from_min_size({10, 10}, {200, 420}),
                                              [&](uik::Ui& ui) {
                                                brush_panel::section_list(ui, selected, brush);
                                              });
  (void)backend.frame(draw);
  // The rows as the frame described them.
  std::map<std::string, uik::Rect> rows;
  // Keyed by label, so the clicks follow the positions the list really drew instead of fixed
  // coordinates.
  for (const auto& n : backend.last_output().platform_output.access_nodes) rows[n.label] = n.rect;
  ASSERT_TRUE(rows.contains("Texture") && rows.contains("Enable Shape Dynamics"));
  struct Case {
    std::string row;
    float x;  // from the row's left edge; negative from its right edge
    // The state expected after the click, including the parts the click must not touch.
    std::uint64_t selected;
    bool shape, scatter, texture, texture_lock;
  };
  const Case cases[] = {
      // The lock flips, the row is neither selected nor switched on.
      {"Texture", -11.0f, 0, true, false, false, true},
      // The label area selects a switched-off row and switches it on.
      {"Scattering", 60.0f, 2, true, true, false, true},
      // The box of a switched-on row switches it off.
      {"Shape Dynamics", 12.0f, 1, false, true, false, true},
      // The lock again: unlocked, still not selected.
      {"Texture", -11.0f, 1, false, true, false, false},
      // The right end outside the lock selects without switching on.
      {"Texture", -21.0f, 3, false, true, false, false},
      // A row without a box only selects.
      {"Smoothing", 60.0f, 11, false, true, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.row + " at " + std::to_string(k.x));
    const uik::Rect r = rows.at(k.row);
    // An offset of -11 therefore lands 11 points inside the right edge, on the lock, and -21 lands
    // just left of it.
    const float x = k.x >= 0 ? r.min.x + k.x : r.max.x + k.x;
    backend.click({x, r.center().y}, draw);
    EXPECT_EQ(selected, k.selected);
    EXPECT_EQ(brush.shape_dynamics.enabled, k.shape);
    EXPECT_EQ(brush.scattering.enabled, k.scatter);
    EXPECT_EQ(brush.texture.enabled, k.texture);
    EXPECT_EQ(brush.locks.texture, k.texture_lock);
  }
}

}  // namespace

namespace {

using corvanthel_paint::brush::BrushPreset;

// The accessible names a frame of the picker's body described.
std::vector<std::string> picker_names(widget_fixture::Backend& backend, BrushSettings& brush,
                                      const std::vector<BrushPreset>& presets) {
  (void)backend.frame(widget_fixture::in_region(
      uik::Rect::from_min_size({0, 0}, {320, 560}),
      [&](uik::Ui& ui) { (void)brush_picker::body(ui, brush, presets); }));
  // Read from the accessibility nodes, so a tile counts as shown only if the frame described it.
  std::vector<std::string> names;
  for (const auto& n : backend.last_output().platform_output.access_nodes) names.push_back(n.label);
  return names;
}

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// The filter and the set of collapsed groups are kept in the interface context, not in one picker.
// Each part below sets them first and then draws the body again to see what remains.
TEST(BrushPicker, TheFilterFindsNamesAndCollapsedGroupsAreSharedByEveryPicker) {
  // The filter text is trimmed and put in lower case, for letters outside ASCII as well.
  EXPECT_EQ(brush_picker::filter_text("  SOFT \t"), "soft");
  EXPECT_EQ(brush_picker::filter_text("\u00c9CRU"), "\u00e9cru");
  // A small tip is drawn larger than its own 4 points so that it stays visible, and tips larger
  // than the tile are held at its side of 32.
  EXPECT_FLOAT_EQ(brush_picker::thumb_side(4.0f, 32.0f), 9.6f);
  EXPECT_FLOAT_EQ(brush_picker::thumb_side(40.0f, 32.0f), 32.0f);
  EXPECT_FLOAT_EQ(brush_picker::thumb_side(400.0f, 32.0f), 32.0f);

  widget_fixture::Backend backend;
  uik::Context& ctx = backend.ctx();
  BrushSettings brush;
  // "Soft Pastel" has no group, so it is expected under "My Brushes".
  const std::vector<BrushPreset> presets{{"Soft Pastel", "", {}, false},
                                         {"Hard Round", "Hard", {}, false},
                                         {"Soft Round", "Hard", {}, false},
                                         {"Chalk", "Dry", {}, false}};
  // The filter and a collapsed "Hard" are set together to see which one wins.
  brush_picker::set_view(ctx, {" SOFT ", {"Hard"}});
  auto names = picker_names(backend, brush, presets);
  // Matching groups show open even while collapsed; groups without a match disappear.
  EXPECT_TRUE(has(names, "My Brushes") && has(names, "Hard"));
  EXPECT_FALSE(has(names, "Dry"));
  EXPECT_TRUE(has(names, "Soft Pastel") && has(names, "Soft Round"));
  EXPECT_FALSE(has(names, "Hard Round") || has(names, "Chalk"));
  const auto texts = widget_fixture::texts(backend.last_output());
  // "Hard" holds two presets, but only "Soft Round" matches, so no header may show a 2.
  EXPECT_EQ(std::ranges::count_if(texts, [](const auto& t) { return t.first == "2"; }), 0)
      << "each group counts its one match";

  // Without a filter the collapsed group keeps its tiles hidden, in every picker of the
  // context, until its header is clicked.
  brush_picker::set_view(ctx, {"", {"Hard"}});
  names = picker_names(backend, brush, presets);
  EXPECT_TRUE(has(names, "Chalk") && has(names, "Soft Pastel"));
  EXPECT_FALSE(has(names, "Soft Round"));
  // Drawing with a filter opened the group only for display; the stored set still has it
  // collapsed.
  EXPECT_EQ(brush_picker::view(ctx).collapsed, std::set<std::string>{"Hard"});

  // An empty list says so; a filter that matches nothing shows nothing at all.
  (void)picker_names(backend, brush, {});
  EXPECT_TRUE(std::ranges::any_of(widget_fixture::texts(backend.last_output()),
                                  [](const auto& t) { return t.first == "No brush presets"; }));
  // The message belongs to an empty preset list, so a filter without a match must not bring it up.
  brush_picker::set_view(ctx, {"zzz", {}});
  names = picker_names(backend, brush, presets);
  EXPECT_FALSE(has(names, "My Brushes"));
  EXPECT_FALSE(std::ranges::any_of(widget_fixture::texts(backend.last_output()),
                                   [](const auto& t) { return t.first == "No brush presets"; }));
}

}  // namespace

namespace {

TEST(BrushSettingsWindow, TheCloseButtonClosesTheWindow) {
  // The screen is large enough for the window and the dock to lie side by side, which the search
  // below relies on.
  app_fixture::Harness h({1280.0f, 800.0f});
  h.app.ui_state.panels.brush_settings = true;
  // No floating dock group over the window.
  h.app.ui_state.dock.floating.clear();
  h.frame();
  h.frame();
  // Looks at the frame last drawn and draws none itself, so a frame has to come first.
  const auto text_at = [&](std::string_view text) -> std::optional<uik::Vec2> {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  };
  // The close button is the rightmost icon on the row of the tabs, inside the window (which
  // is 540 points wide; the dock's rail lies beyond it).
  const auto tab = text_at("Brushes");
  ASSERT_TRUE(tab);
  std::optional<uik::Rect> x;
  // Keeps the image furthest to the right whose centre is within 10 points of the middle of the
  // tab row and which ends less than 460 points from the tab's text. The limit keeps the dock's
  // icons out.
  for (const uik::Rect& r : widget_fixture::image_rects(h.backend.last_output()))
    if (std::abs(r.center().y - (tab->y + 7.0f)) < 10.0f && r.min.x > tab->x &&
        r.max.x < tab->x + 460.0f && (!x || r.min.x > x->min.x))
      x = r;
  ASSERT_TRUE(x);
  // The click drives whole application frames, logic before drawing, so the window handles it as
  // it would in use.
  h.backend.click(x->center(), [&](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  });
  h.frame();
  EXPECT_FALSE(h.app.ui_state.panels.brush_settings);
}

// The drag goes through the real window. It sends several commands, and the engine must join them
// by their common key into a single journal entry.
TEST(BrushSettingsWindow, ASliderDragIsOneJournalEntry) {
  app_fixture::Harness h({1280.0f, 800.0f});
  h.app.ui_state.panels.brush_settings = true;
  h.frame();
  h.frame();
  const auto text_at = [&](std::string_view text) -> std::optional<uik::Vec2> {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  };
  const auto label = text_at("Hardness");
  ASSERT_TRUE(label);
  std::vector<std::string> keys;
  h.app.command_hook = [&](std::string_view id, const json::Value& p) {
    // Reads the key without a check, so each of these commands has to carry one.
    if (id == "tools.setBrush") keys.push_back(p.find("coalesce")->as_string());
  };
  const std::size_t journal = h.app.engine.journal.size();
  // The slider lies under its label: press at its right end and drag left for twenty frames.
  const uik::Vec2 from{label->x + 300.0f, label->y + 30.0f};
  // The pointer rests on the slider for a frame before the button goes down there.
  h.backend.move_to(from);
  h.frame();
  h.backend.press();
  h.frame();
  for (int step = 1; step <= 20; ++step) {
    // Twelve points a step, 240 in all, which keeps the pointer within the slider's row.
    h.backend.move_to({from.x - 12.0f * float(step), from.y});
    h.frame();
  }
  h.backend.release();
  h.frame();
  // With a single command the comparison of keys below would prove nothing.
  ASSERT_GE(keys.size(), 2u);
  EXPECT_TRUE(std::ranges::all_of(keys, [&](const std::string& k) { return k == keys[0]; }));
  ASSERT_TRUE(h.app.engine.brush);
  EXPECT_LT(h.app.engine.brush->hardness, 1.0f);
  // Counted against the length before the drag, since earlier entries may already be there.
  EXPECT_EQ(h.app.engine.journal.size(), journal + 1);
  EXPECT_EQ(h.app.engine.journal.back().first, "tools.setBrush");

  // The page of a section above 12 is the last one, with no row highlighted.
  h.app.ui_state.brush_section = 40;
  h.frame();
  // The page is recognised by its explanatory text, because no highlighted row can name it.
  EXPECT_TRUE(text_at("Keeps the current pattern and scale when you switch to another textured "
                      "brush preset."));

}

}  // namespace

namespace {

// The popup is open as long as brush_popup_at holds a position. Folding a group must keep it, and
// picking a brush must clear it.
TEST(BrushPicker, TheCanvasPopupFoldsGroupsForEveryPickerAndClosesOnAPick) {
  app_fixture::Harness h({1280.0f, 800.0f});
  // Leaves only the two presets saved below, so the labels looked up later are theirs.
  app_fixture::without_builtin_brushes(h.app);
  h.add_document("Canvas", 200, 120);
  for (const auto& [name, group] : {std::pair{"Soft", ""}, std::pair{"Chalk", "Dry"}}) {
    ASSERT_TRUE(h.app.run("brush.presets.save", json::Object{{"name", name}}));
    // An empty group name means that the preset stays ungrouped, so only "Chalk" is moved.
    if (*group) {
      ASSERT_TRUE(
          h.app.run("brush.presets.move", json::Object{{"name", name}, {"group", group}}));
    }
  }
  // Nothing may float above the popup and catch the clicks.
  h.app.ui_state.dock.floating.clear();
  h.app.ui_state.tool = Tool::Brush;
  h.app.ui_state.brush_popup_at = std::array<float, 2>{300.0f, 200.0f};
  h.frame();
  h.frame();
  // Read again after each change, because folding a group removes tiles and can move the others.
  const auto nodes = [&] {
    std::map<std::string, uik::Rect> out;
    for (const auto& n : h.backend.last_output().platform_output.access_nodes)
      out[n.label] = n.rect;
    return out;
  };
  const auto draw = [&](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  };
  auto shown = nodes();
  ASSERT_TRUE(shown.contains("Dry") && shown.contains("Chalk"));
  h.backend.click(shown.at("Dry").center(), draw);
  h.frame();
  // The fold is stored in the shared context, which is what lets other pickers see it.
  EXPECT_EQ(brush_picker::view(h.backend.ctx()).collapsed, std::set<std::string>{"Dry"});
  ASSERT_TRUE(h.app.ui_state.brush_popup_at);
  shown = nodes();
  EXPECT_FALSE(shown.contains("Chalk"));
  std::vector<std::string> ran;
  // Installed only now, so the commands that saved and moved the presets are not recorded.
  h.app.command_hook = [&](std::string_view id, const json::Value& p) {
    ran.push_back(std::string(id) + " " + json::write_compact(p));
  };
  ASSERT_TRUE(shown.contains("Soft"));
  h.backend.click(shown.at("Soft").center(), draw);
  // One pick must send exactly one command, by preset name, with nothing left over from folding
  // the group.
  EXPECT_EQ(ran, std::vector<std::string>{R"(tools.setBrush {"preset":"Soft"})"});
  EXPECT_FALSE(h.app.ui_state.brush_popup_at);
}

}  // namespace
}  // namespace brush_panel_test
