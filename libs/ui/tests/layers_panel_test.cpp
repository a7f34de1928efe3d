// The Layers panel: its tables, the row's widths, drop positions, click modes and mask hit test,
// the visibility sweep's rule (also over 10,000 rows in one frame), and the panel in the whole
// window driven by synthetic pointer events: sweeps undone in one step, drops into groups,
// loading transparency, renames, reveals, the Opacity field, the mask button and the filter.
#include "corvanthel_ui/layers_panel.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/layer_row_ui.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/state.hpp"
#include "widget_fixture.hpp"

namespace layers_panel_test {
namespace {

using namespace corvanthel_ui;
using namespace corvanthel_ui::panels;
namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerList;

TEST(LayersPanelTables, FilterLockFooterAndMenus) {
  using Row = std::tuple<std::string_view, std::string_view, std::string_view>;
  // Flattens a table to plain tuples so that one comparison covers its length, its order and the
  // three texts of each row.
  const auto rows = [](std::span<const ToggleRow> t) {
    std::vector<Row> out;
    for (const ToggleRow& r : t) out.emplace_back(r.key, r.icon, r.tooltip);
    return out;
  };
  EXPECT_EQ(rows(kind_filters()),
            (std::vector<Row>{{"pixel", "image", "Filter for pixel layers"},
                              {"adjustment", "contrast", "Filter for adjustment layers"},
                              {"type", "type", "Filter for type layers"},
                              {"shape", "square", "Filter for shape layers"},
                              {"smart", "app-window", "Filter for smart objects"}}));
  EXPECT_EQ(rows(lock_buttons()),
            (std::vector<Row>{
                {"transparency", "tools-grid-4x4", "Lock transparent pixels"},
                {"pixels", "tools-brush", "Lock image pixels"},
                {"position", "tools-move", "Lock position"},
                {"artboard", "scan", "Prevent auto-nesting in and out of Artboards and Frames"},
                {"all", "lrs-lock", "Lock all"}}));
  // Only icon and tooltip are compared here. The order matters to the window tests below, which
  // pick a footer button by its index, and the mask tooltip is compared with its {key} marker
  // still unfilled.
  std::vector<std::pair<std::string_view, std::string_view>> footer;
  for (const ToggleRow& r : footer_buttons()) footer.emplace_back(r.icon, r.tooltip);
  EXPECT_EQ(footer, (std::vector<std::pair<std::string_view, std::string_view>>{
                        {"lrs-bin", "Delete layer"},
                        {"lrs-newlayer", "Create a new layer"},
                        {"lrs-folder", "Create a new group"},
                        {"lrs-adj", "Create new fill or adjustment layer"},
                        {"lrs-mask", "Add a mask  (from the selection; {key} inverts)"},
                        {"lrs-fx", "Add a layer style"},
                        {"lrs-link", "Link layers"}}));

  // The fill-or-adjustment menu from the engine's table: 16 adjustments, then two fills.
  const std::vector<std::pair<std::string_view, std::string>> adjustments = {
      {"brightnessContrast", "Brightness/Contrast"},
      {"levels", "Levels"},
      {"curves", "Curves"},
      {"exposure", "Exposure"},
      {"vibrance", "Vibrance"},
      {"hueSaturation", "Hue/Saturation"},
      {"colorBalance", "Color Balance"},
      {"blackWhite", "Black & White"},
      {"photoFilter", "Photo Filter"},
      {"channelMixer", "Channel Mixer"},
      {"invert", "Invert"},
      {"posterize", "Posterize"},
      {"threshold", "Threshold"},
      {"gradientMap", "Gradient Map"},
      {"selectiveColor", "Selective Color"},
      {"colorLookup", "Color Lookup"}};
  const auto entries = fill_adjustment_entries();
  // This must stop the test on failure: the loop and the two checks after it index up to entry 17,
  // which exists only if there are 16 + 2 entries.
  ASSERT_EQ(entries.size(), adjustments.size() + 2);
  for (std::size_t i = 0; i < adjustments.size(); ++i) {
    // The command id is a fixed prefix plus the adjustment's key, for example
    // "layer.newAdjustmentLayer.levels".
    EXPECT_EQ(entries[i].first, "layer.newAdjustmentLayer." + std::string(adjustments[i].first));
    EXPECT_EQ(entries[i].second, adjustments[i].second);
  }
  EXPECT_EQ(entries[16], (std::pair<std::string_view, std::string>{"layer.newFillLayer.solidColor",
                                                                   "Solid Color…"}));
  EXPECT_EQ(entries[17],
            (std::pair<std::string_view, std::string>{"layer.newFillLayer.gradient", "Gradient…"}));

  const std::vector<std::pair<std::string_view, std::string_view>> styles = {
      {"bevelEmboss", "Bevel & Emboss…"},
      {"stroke", "Stroke…"},
      {"innerShadow", "Inner Shadow…"},
      {"innerGlow", "Inner Glow…"},
      {"satin", "Satin…"},
      {"colorOverlay", "Color Overlay…"},
      {"gradientOverlay", "Gradient Overlay…"},
      {"patternOverlay", "Pattern Overlay…"},
      {"outerGlow", "Outer Glow…"},
      {"dropShadow", "Drop Shadow…"}};
  const auto got = style_entries();
  EXPECT_EQ(std::vector(got.begin(), got.end()), styles);

  // The flag adds one choice. Normal sits at index 28 − 27 = 1 of the blend table, so exactly one
  // mode stands before it, which matches the difference between the two counts.
  EXPECT_EQ(blend_choices(true), 28u);
  EXPECT_EQ(blend_choices(false), 27u);
  EXPECT_EQ(corvanthel_color::blend::label(corvanthel_color::blend::kBlendModes[28 - 27]),
            "Normal");
  struct Mask {
    bool alt, selection;
    std::string_view command;
  };
  // The two inputs act independently: Alt turns reveal into hide, and a selection turns All into
  // Selection.
  for (const Mask m : {Mask{false, false, "layer.layerMask.revealAll"},
                       Mask{true, false, "layer.layerMask.hideAll"},
                       Mask{false, true, "layer.layerMask.revealSelection"},
                       Mask{true, true, "layer.layerMask.hideSelection"}})
    EXPECT_EQ(mask_command(m.alt, m.selection), m.command);
}

TEST(LayersPanelRows, ThumbnailsShrinkToFourteenAndIndentingStopsBeforeTheName) {
  struct Case {
    float width;
    std::size_t depth, masks;
    float reserve;
    float thumb, indent;
  };
  // The figures fit a full-size row needing 44 reserved + 24 thumbnail + 6 + 64 for the name = 138
  // points, and 42 more for each mask. A shortage is split evenly over the layer's thumbnail and
  // its masks: 120 points with two masks lack 222 − 120 = 102, so each of the three would lose 34
  // and stops at 14. Indentation is 14 points a level, cut to whatever room is left and never
  // negative.
  const Case cases[] = {
      {300, 3, 0, 44, 24, 42},   // room for everything
      {200, 10, 0, 44, 24, 62},  // 200 − (44 + 24 + 6) − 64: the name keeps 64 points
      {120, 0, 2, 44, 14, 0},    // 102 points short with two masks: 24 − 34, kept at 14
      {170, 0, 1, 44, 19, 0},    // 10 points short with one mask: 24 − 10 ÷ 2
      {100, 5, 0, 44, 14, 0},    // no room: no indentation
  };
  for (const Case& c : cases) {
    const RowWidths w = row_widths(c.width, c.depth, c.masks, c.reserve);
    // The expected values are whole numbers that a float holds exactly, so plain equality is
    // enough.
    EXPECT_EQ(w.thumb, c.thumb) << c.width;
    EXPECT_EQ(w.indent, c.indent) << c.width;
  }
}

TEST(LayersPanelRows, DropsClickModesAndMaskTargets) {
  struct Drop {
    bool group;
    float f;
    std::string_view position;
  };
  // A boundary belongs to the part below it: on a group 0.3 is already "into" and 0.7 already
  // "below", and on other layers 0.5 is "below". The 0.35 case shows that a layer without contents
  // has no "into" zone, where a group would give one.
  for (const Drop d :
       {Drop{true, 0.29f, "above"}, Drop{true, 0.3f, "into"}, Drop{true, 0.69f, "into"},
        Drop{true, 0.7f, "below"}, Drop{false, 0.35f, "above"}, Drop{false, 0.49f, "above"},
        Drop{false, 0.5f, "below"}})
    EXPECT_EQ(drop_position(d.group, d.f), d.position) << d.group << " " << d.f;
  EXPECT_EQ(click_mode(true, true), "toggle");  // Command wins over Shift
  EXPECT_EQ(click_mode(true, false), "toggle");
  EXPECT_EQ(click_mode(false, true), "range");
  EXPECT_EQ(click_mode(false, false), "replace");
  // The first argument is Shift and the second Alt; together they mean intersect, and neither wins
  // over the other.
  EXPECT_EQ(load_operation(false, false), "new");
  EXPECT_EQ(load_operation(true, false), "add");
  EXPECT_EQ(load_operation(false, true), "subtract");
  EXPECT_EQ(load_operation(true, true), "intersect");
  // The rectangles are 4 points apart and each is grown a little before the test. At x = 32 both
  // contain the point, at 32.5 only the second does, so the growth is at least 2 and less than 2.5
  // points.
  const MaskTarget targets[] = {{0, {{10, 10}, {30, 30}}}, {1, {{34, 10}, {54, 30}}}};
  EXPECT_EQ(mask_target_at(targets, {31.5f, 20}), 0);
  EXPECT_EQ(mask_target_at(targets, {32.0f, 20}), 0);  // both grown rectangles: the first wins
  EXPECT_EQ(mask_target_at(targets, {32.5f, 20}), 1);
  // A point outside both grown rectangles gives 2, an index that neither target has.
  EXPECT_EQ(mask_target_at(targets, {60.0f, 20}), 2);
}

TEST(LayersPanelSweep, OneFrameAcross10000RowsQueuesOneCommandPerChangedLayer) {
  uik::NullBackend b;
  constexpr std::size_t kRows = 10000;
  std::vector<bool> visible(kRows);
  // Every third row is hidden, from row 0 to row 9999. The array is never updated from the queued
  // commands, so the rows look unchanged to the sweep for the whole test.
  for (std::size_t i = 0; i < kRows; ++i) visible[i] = i % 3 != 0;  // row 0 hidden
  PanelActions actions;
  bool press = false;
  // The actions are cleared at the start of a run, so after a frame they hold what that frame
  // queued and nothing older.
  const auto fn = [&](uik::Context& ctx) {
    actions.clear();
    for (std::size_t i = 0; i < kRows; ++i) {
      const uik::Rect row{{0, 32.0f * float(i)}, {300, 32.0f * float(i + 1)}};
      // Layer ids are i + 1, so row 0 is layer 1. The press is reported to row 0 alone, as it
      // would be by the one eye under the pointer; the other rows can join only through the sweep.
      eye_sweep(ctx, i + 1, visible[i], press && i == 0, row, actions);
    }
  };
  b.move_to({10, 16});
  b.frame(fn);
  b.press();
  press = true;
  b.frame(fn);
  // The press starts the sweep: row 0 is hidden, so every row is to be shown.
  ASSERT_EQ(actions.size(), 1u);
  // These are copies, not references: the next frame clears the actions, and the key is still
  // needed to compare with the later commands.
  const auto [id0, p0] = actions[0];
  const std::string key = p0.as_object().find("coalesce")->as_string();
  // The key is made from the number of the frame in which the press came. That frame has ended and
  // the counter has moved on by one, hence the − 1.
  EXPECT_EQ(actions[0], sweep_command(1, true, b.ctx().frame_nr() - 1));
  EXPECT_TRUE(key.starts_with("layer-eye-sweep:"));
  press = false;
  // At y = 319,999 the pointer is inside the last row, which spans 319,968 to 320,000. Rows have
  // to be caught by the path between two pointer positions, since the pointer itself is over one
  // row only.
  b.move_to({10, 32.0f * kRows - 1.0f});  // past every row in one frame
  b.frame(fn);
  std::size_t hidden = 0;
  // The count starts at 1 because row 0 already had its command in the press frame. Of the 3,334
  // hidden rows 3,333 remain, and rows already visible must queue nothing.
  for (std::size_t i = 1; i < kRows; ++i) hidden += visible[i] ? 0 : 1;
  ASSERT_EQ(actions.size(), hidden);
  for (const auto& [id, params] : actions) {
    EXPECT_EQ(id, "layer.setProps");
    EXPECT_EQ(*params.as_object().find("coalesce"), json::Value(key));
    EXPECT_EQ(*params.as_object().find("visible"), json::Value(true));
  }
  // Back over the same rows: every one was visited, nothing more.
  b.move_to({10, 16});
  // The hidden rows still read as hidden here, so an empty list shows that the sweep remembers
  // which rows it has visited and does not rely on their state.
  b.frame(fn);
  EXPECT_TRUE(actions.empty());
  // The release ends the sweep.
  b.release();
  b.frame(fn);
  // This is row 9 (288 to 320), a hidden one, so a sweep still running would queue it. The button
  // goes down, but no eye reports a press, and that alone must not start a new sweep.
  b.move_to({10, 300});
  b.press();
  b.frame(fn);
  EXPECT_TRUE(actions.empty());
}

// ---- the panel in the window ----

corvanthel_raster::Surface pixels() {
  // A surface with a format and no pixels: these tests look at rows and commands, not at image
  // content.
  return corvanthel_raster::Surface(corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
}

Layer raster(std::string name) { return Layer(std::move(name), LayerContent::raster(pixels())); }

// Takes the children bottom first, the order in which a layer list stores them, so the last child
// is the top row inside the group.
Layer group(std::string name, std::vector<Layer> children, bool expanded) {
  LayerList list;
  for (Layer& l : children) list.emplace_back(std::move(l));
  Layer g(std::move(name), LayerContent::group(std::move(list)));
  g.content.as_group()->expanded = expanded;
  return g;
}

// The window with the Layers group alone in the dock.
struct Panel {
  // The harness owns the app, the engine and the backend whose last output the lookups below read.
  // Nothing here is updated by itself: a change shows in those lookups only after another frame.
  app_fixture::Harness h;
  // Every command the app reports through its hook, in order. Tests clear it before an action when
  // they want its front to be that action's command.
  std::vector<std::pair<std::string, json::Value>> ran;
  // The layers come bottom first. The hook set up here keeps a pointer to this object, so a panel
  // must stay at the address where it was built; tests that need several hold them by unique_ptr.
  explicit Panel(std::vector<Layer> layers) {
    h.app.ui_state.panels.color = false;
    h.app.ui_state.panels.properties = false;
    Document doc = Document::with_background(
        "doc", 64, 48, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
        corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
    // The document already holds Background at index 0, so the given layers lie above it and the
    // last one is the top row.
    for (Layer& l : layers) doc.layers.emplace_back(std::move(l));
    h.app.engine.add_document(std::move(doc), std::nullopt);
    h.app.sync_views();
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), p);
    };
    // The lookups read the last drawn output, so frames have to be drawn before a test can ask
    // where a row is.
    h.frame();
    h.frame();
  }
  // Clicks and drags of the backend draw frames themselves and need a function to do so. It runs
  // logic before ui, and it captures this object, so it must not outlive the panel.
  uik::NullBackend::UiFn draw() {
    return [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    };
  }
  const Document& doc() const { return *h.app.engine.active_doc()->doc; }
  // Searches the whole tree, collapsed groups included, and does not stop at the first hit: with
  // duplicate names the last one visited is returned. A missing name throws, which ends the test
  // at once instead of handing out a null pointer.
  const Layer& layer(std::string_view name) const {
    const Layer* found = nullptr;
    std::function<void(const LayerList&)> walk = [&](const LayerList& list) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].name == name) found = &list[i];
        if (const auto* c = list[i].children()) walk(*c);
      }
    };
    walk(doc().layers);
    if (!found) throw std::runtime_error("no layer " + std::string(name));
    return *found;
  }
  // Where the row of `name` drew its name: the row's left edge and centre height.
  std::optional<uik::Vec2> row_of(std::string_view name, std::size_t depth = 0,
                                  bool is_group = false) const {
    // Works back from the drawn name to the row: the name starts 64 points from the row's left
    // edge, 14 more for each level and 14 more after a group's disclosure, so a group at depth 0
    // gives x − 78. Adding 7 goes from the top of the text to its middle. Only text right of x =
    // 500 counts, which keeps to the dock. The depth and group arguments shift the result and do
    // not choose the row.
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == name && pos.x > 500.0f)
        return uik::Vec2{pos.x - 64.0f - 14.0f * float(depth) - (is_group ? 14.0f : 0.0f),
                         pos.y + 7.0f};
    // No result means that the name was not drawn, so tests also use this to check that a row is
    // filtered out, collapsed or scrolled out of view.
    return std::nullopt;
  }
  void click(uik::Vec2 at) {
    // The extra frame after the click draws the window with the result of the click, so that a
    // following lookup sees an opened menu or a changed row.
    h.backend.click(at, draw());
    h.frame();
  }
  // The footer's buttons, right to left: the footer's icons are the lowest in the panel.
  std::vector<uik::Rect> footer_icons() const {
    // Icons are found as meshes with a texture other than the font's. Each one's rectangle is
    // built up from its vertices, and only those beyond 500 in both x and y are kept.
    std::vector<uik::Rect> icons;
    for (const auto& c : h.backend.last_output().shapes)
      if (const auto* m = std::get_if<uik::shape::MeshShape>(&c.shape.v);
          m && m->mesh->texture_id != uik::kFontTexture && !m->mesh->vertices.empty()) {
        // Starting from the first vertex keeps the origin out of the rectangle; a default one at
        // zero could stretch every icon's bounds to the window's corner.
        uik::Rect r{m->mesh->vertices.front().pos, m->mesh->vertices.front().pos};
        for (const auto& v : m->mesh->vertices) r = r.union_with({v.pos, v.pos});
        if (r.min.x > 500.0f && r.min.y > 500.0f) icons.push_back(r);
      }
    // Sorted by left edge, largest first, so the index matches the order of footer_buttons(): 0 is
    // the bin, 4 the mask button, 5 the layer styles and 6 the link button.
    std::ranges::sort(icons, std::greater{}, [](const uik::Rect& r) { return r.min.x; });
    return icons;
  }
  // Gives the first exact match anywhere in the window, so it suits texts that occur once, such as
  // a menu entry.
  std::optional<uik::Vec2> text_at(std::string_view text) const {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  }
};

TEST(LayersPanelRoads, ASweepOverFourEyesHidesFourLayersAndOneUndoShowsThem) {
  Panel p({raster("D"), raster("C"), raster("B"), raster("A")});  // A on top
  const auto a = p.row_of("A"), d = p.row_of("D");
  ASSERT_TRUE(a && d);
  // The eye is 17 points from the row's left edge. The pointer rests on it for a frame before the
  // press, so the press arrives at a place already hovered.
  p.h.backend.move_to({a->x + 17.0f, a->y});
  p.h.frame();
  p.h.backend.press();
  p.h.frame();
  // Away from the eyes' column: only the height matters.
  for (int i = 1; i <= 6; ++i) {
    // Six steps cover the three rows from A to D, half a row each, while x drifts up to 60 points
    // to the right. The last step ends exactly at D's centre, so Background, the next row down,
    // must stay visible.
    p.h.backend.move_to({a->x + 17.0f + 10.0f * float(i), a->y + (d->y - a->y) * float(i) / 6.0f});
    p.h.frame();
  }
  p.h.backend.release();
  p.h.frame();
  for (const char* name : {"A", "B", "C", "D"}) EXPECT_FALSE(p.layer(name).visible) << name;
  EXPECT_TRUE(p.layer("Background").visible);
  // The sweep sent one command per layer, and a single undo must bring back all four: commands
  // with the same coalesce key have to end up in one history step.
  ASSERT_TRUE(p.h.app.run("edit.undo", json::Object{}));
  for (const char* name : {"A", "B", "C", "D"}) EXPECT_TRUE(p.layer(name).visible) << name;
}

TEST(LayersPanelRoads, APlainEyeClickTogglesWithoutACoalesceKey) {
  Panel p({raster("A")});
  const auto a = p.row_of("A");
  ASSERT_TRUE(a);
  p.click({a->x + 17.0f, a->y});
  EXPECT_FALSE(p.layer("A").visible);
  ASSERT_FALSE(p.ran.empty());
  // The whole parameter object is compared, so an added "coalesce" entry would fail the test.
  // Without a key, separate clicks are not tied together as the rows of one sweep are.
  EXPECT_EQ(p.ran.back(), (std::pair<std::string, json::Value>{
                              "layer.setProps",
                              json::Object{{"layer", p.layer("A").id.value}, {"visible", false}}}));
}

TEST(LayersPanelRoads, ARowDroppedOnTheMiddleOfACollapsedGroupIsNested) {
  Panel p({raster("A"), group("G", {raster("Inner")}, false)});  // G above A
  const auto a = p.row_of("A"), g = p.row_of("G", 0, true);
  ASSERT_TRUE(a && g);
  // The drop ends at half the height of G's row, inside the 0.3 to 0.7 zone that means "into". The
  // x offset of 120 keeps the pointer clear of the eye, the thumbnail and the start of the name.
  p.h.backend.drag({a->x + 120.0f, a->y}, {g->x + 120.0f, g->y}, p.draw(), 6);
  p.h.frame();
  const auto path = p.doc().path_of(p.layer("A").id);
  ASSERT_TRUE(path);
  // A path has one index per level: A began with a path of length 1, and inside G it has 2. The
  // first index is then resolved to make sure that the parent really is G.
  EXPECT_EQ(path->size(), 2u);  // inside the group
  const Layer* parent = p.doc().layer_at({(*path)[0]});
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->name, "G");
}

TEST(LayersPanelRoads, CommandClicksOnTheThumbnailLoadTransparency) {
  struct Case {
    bool shift, alt;
    std::string_view operation;
  };
  for (const Case c : {Case{false, false, "new"}, Case{true, false, "add"},
                       Case{false, true, "subtract"}, Case{true, true, "intersect"}}) {
    Panel p({raster("A")});
    const auto a = p.row_of("A");
    ASSERT_TRUE(a);
    // Cleared so that the front of the list is the command of the click below.
    p.ran.clear();
    p.h.backend.set_modifiers({.alt = c.alt, .ctrl = true, .shift = c.shift, .command = true});
    // The thumbnail begins 34 points from the row's left edge and is 24 wide, so + 12 hits its
    // middle. It ends at 58, and after a gap of 6 the name begins at 64, the offset that row_of
    // uses.
    p.click({a->x + 34.0f + 12.0f, a->y});
    p.h.backend.set_modifiers({});
    ASSERT_FALSE(p.ran.empty()) << c.operation;
    EXPECT_EQ(p.ran.front(),
              (std::pair<std::string, json::Value>{
                  "select.loadSelection", json::Object{{"channel", "transparency"},
                                                       {"layer", p.layer("A").id.value},
                                                       {"operation", std::string(c.operation)}}}));
    // The thumbnail's click must not reach the row beneath as well, or loading a selection would
    // also change which layers are selected.
    for (const auto& [id, params] : p.ran) EXPECT_NE(id, "layer.select") << c.operation;
  }
}

TEST(LayersPanelRoads, ARenameIsCommittedWhenItsRowScrollsAway) {
  std::vector<Layer> many;
  // Counting down puts L30 just above Background and L1 on top, because the vector is bottom
  // first.
  for (int i = 30; i >= 1; --i) many.push_back(raster("L" + std::to_string(i)));
  Panel p(std::move(many));  // L1 on top
  const auto top = p.row_of("L1");
  ASSERT_TRUE(top);
  p.h.backend.click({top->x + 70.0f, top->y}, p.draw());
  p.h.backend.click({top->x + 70.0f, top->y}, p.draw());  // a double click on the name
  p.h.frame();
  p.h.frame();  // the field has the focus
  // Selects the old name in the field, so that the typed text replaces it and is not added to it.
  p.h.backend.key(uik::Key::A, {.ctrl = true, .command = true});
  p.h.backend.text("Renamed");
  p.h.frame();
  p.h.frame();
  EXPECT_EQ(p.layer("L1").name, "L1");  // nothing while typing
  // The wheel goes to whatever lies under the pointer, so the pointer is first placed over the
  // list and off the edited row.
  p.h.backend.move_to({top->x + 120.0f, top->y + 100.0f});
  p.h.backend.scroll({0.0f, -2000.0f});
  for (int i = 0; i < 4; ++i) p.h.frame();
  // The row is out of view and no longer drawn, yet the layer has the new name: the edit must be
  // committed although its field is gone, without Enter or a click elsewhere.
  EXPECT_FALSE(p.row_of("Renamed"));
  EXPECT_EQ(p.h.app.engine.active_doc()->doc->layers.back().name, "Renamed");
}

// Thirty layers, L1 on top: more than the list shows, so that only the rows in view are built.
std::vector<Layer> thirty() {
  std::vector<Layer> many;
  for (int i = 30; i >= 1; --i) many.push_back(raster("L" + std::to_string(i)));
  return many;
}

TEST(LayersPanelRoads, ASweepReachesRowsPastTheViewOnItsPathAndRowsThatScrollIn) {
  {
    // One frame's path from L1's eye down twenty rows: rows 0..20 meet it, L1 to L21, most of
    // them below the list's view.
    Panel p(thirty());
    const auto a = p.row_of("L1");
    ASSERT_TRUE(a);
    ASSERT_FALSE(p.row_of("L21"));  // not in view
    p.h.backend.move_to({a->x + 17.0f, a->y});
    p.h.frame();
    p.h.backend.press();
    p.h.frame();
    // One jump of twenty row heights in a single frame. Rows that were never built have no widget
    // to report the pointer, so the sweep has to work them out from the row height.
    p.h.backend.move_to({a->x + 17.0f, a->y + 20.0f * kLayerRowHeight});
    p.h.frame();
    p.h.backend.release();
    p.h.frame();
    // L1 to L21 are hidden, that is 21 rows for a jump of 20, since both ends count. L22 and the
    // layers below it stay visible.
    for (int i = 1; i <= 30; ++i) EXPECT_EQ(p.layer("L" + std::to_string(i)).visible, i > 21) << i;
  }
  {
    // The wheel brings the bottom rows in while the button stays down; then the pointer goes
    // down to L30. The rows from the one that came under the resting pointer to L30 join.
    Panel p(thirty());
    const auto a = p.row_of("L1");
    ASSERT_TRUE(a);
    // Eight points below L1's centre: far enough for the press to turn into a sweep, and still
    // within the same row.
    const float rest = a->y + 8.0f;
    p.h.backend.move_to({a->x + 17.0f, a->y});
    p.h.frame();
    p.h.backend.press();
    p.h.frame();
    p.h.backend.move_to({a->x + 17.0f, rest});  // the sweep begins
    p.h.frame();
    p.h.backend.scroll({0.0f, -2000.0f});
    p.h.frame();
    p.h.frame();
    // Finds the row now under the resting pointer: the one whose centre is less than half a row
    // from it. The number is measured and not fixed, because it depends on the height of the list.
    int under = 0;
    for (int i = 1; i <= 30; ++i)
      if (const auto r = p.row_of("L" + std::to_string(i));
          r && std::abs(r->y - rest) < kLayerRowHeight / 2.0f)
        under = i;
    // Makes sure that the list really scrolled and that at least L2 lies between the two swept
    // parts; otherwise the check at the end could not tell them apart.
    ASSERT_GT(under, 2);
    const auto l30 = p.row_of("L30");
    ASSERT_TRUE(l30);
    p.h.backend.move_to({l30->x + 17.0f, l30->y});
    p.h.frame();
    p.h.backend.release();
    p.h.frame();
    // L1 was swept before the scroll, and the rows from the one under the pointer to L30 after it.
    // Those between passed by with the wheel and were not crossed by the pointer, so they stay
    // visible.
    for (int i = 1; i <= 30; ++i)
      EXPECT_EQ(p.layer("L" + std::to_string(i)).visible, i > 1 && i < under) << i;
  }
}

TEST(LayersPanelRoads, ARowDraggedOntoARowThatScrolledInIsDroppedThere) {
  Panel p(thirty());
  const auto a = p.row_of("L1");
  ASSERT_TRUE(a);
  p.h.backend.move_to({a->x + 120.0f, a->y});
  p.h.frame();
  p.h.backend.press();
  p.h.frame();
  // The small move while the button is down turns the press into a drag before the wheel turns.
  p.h.backend.move_to({a->x + 120.0f, a->y + 8.0f});
  p.h.frame();
  p.h.backend.scroll({0.0f, -2000.0f});
  p.h.frame();
  p.h.frame();
  const auto l30 = p.row_of("L30");
  ASSERT_TRUE(l30);
  // 0.3 of a row below the centre is 0.8 of the row's height. For a layer that is not a group this
  // means "below", so L1 must land between Background and L30.
  p.h.backend.move_to({l30->x + 120.0f, l30->y + 0.3f * kLayerRowHeight});  // its lower half
  p.h.frame();
  p.h.backend.release();
  p.h.frame();
  p.h.frame();
  const auto& layers = p.doc().layers;  // bottom first: Background, L1, L30, ...
  ASSERT_GE(layers.size(), 3u);
  EXPECT_EQ(layers[1].name, "L1");
  EXPECT_EQ(layers[2].name, "L30");
}

TEST(LayersPanelRoads, ALayerChosenInsideTwoCollapsedGroupsOpensBothOuterFirst) {
  std::vector<Layer> many;
  for (int i = 20; i >= 1; --i) many.push_back(raster("L" + std::to_string(i)));
  // Inserted at the front, so Outer lies directly above Background and under all twenty layers.
  // Its row starts out of view, and Deep is hidden by two closed groups as well.
  many.insert(many.begin(), group("Outer", {group("Inner", {raster("Deep")}, false)}, false));
  Panel p(std::move(many));  // Outer at the bottom of the list, below twenty rows
  EXPECT_FALSE(p.row_of("Deep", 2));
  std::vector<std::uint64_t> opened;
  // The engine consults this callback with a command's id and parameters, which makes it a place
  // to record the order in which groups are opened. Returning no error lets the command go on.
  p.h.app.engine.authorize =
      [&](std::string_view id,
          const json::Value& params) -> std::optional<corvanthel_engine::EngineError> {
    if (id == "layer.setExpanded") opened.push_back(params.as_object().find("layer")->as_uint());
    return std::nullopt;
  };
  // The layer is chosen by command and not by a click on its row, since it has no row yet. The
  // panel has to notice the new active layer by itself in the frames that follow.
  ASSERT_TRUE(p.h.app.run("layer.select",
                          json::Object{{"layer", p.layer("Deep").id.value}, {"mode", "replace"}}));
  p.h.frame();
  p.h.frame();
  EXPECT_TRUE(p.layer("Outer").content.as_group()->expanded);
  EXPECT_TRUE(p.layer("Inner").content.as_group()->expanded);
  // Exactly one command for each group, the outer one first. Opening Inner first would still end
  // in the same state, so only the recorded order shows the difference.
  EXPECT_EQ(opened,
            (std::vector<std::uint64_t>{p.layer("Outer").id.value, p.layer("Inner").id.value}));
  EXPECT_TRUE(p.row_of("Deep", 2));  // scrolled into view
}

TEST(LayersPanelRoads, TypingInOpacitySendsTheFractionAndAltClickingTheMaskButtonHides) {
  Panel p({raster("A")});
  std::optional<uik::Vec2> field;
  for (const auto& [t, pos] : widget_fixture::texts(p.h.backend.last_output()))
    // The Opacity field comes before Fill; the status bar's zoom field is at the window's left
    // and the options bar's fields above the panels.
    if (t == "100" && pos.x > 500.0f && pos.y > 68.0f && !field) field = pos;
  ASSERT_TRUE(field);
  // The text's position is its top left corner; the small offset puts the click inside the field.
  p.click({field->x + 4.0f, field->y + 6.0f});
  p.h.backend.key(uik::Key::A, {.ctrl = true, .command = true});
  p.h.backend.text("55");
  p.h.frame();
  p.h.backend.key(uik::Key::Enter);
  p.h.frame();
  p.h.frame();
  const std::uint64_t id = p.layer("A").id.value;
  // The field shows percent and the layer stores a fraction: 55 becomes 0.55. The command is
  // compared with the float 0.55f as well, because the double 0.55 is a slightly different number.
  EXPECT_EQ(p.layer("A").opacity, 0.55f);
  const auto sent = std::ranges::find(p.ran, std::string("layer.setProps"),
                                      [](const auto& r) { return r.first; });
  ASSERT_NE(sent, p.ran.end());
  EXPECT_EQ(sent->second, json::Value(json::Object{{"layer", id}, {"opacity", 0.55f}}));

  // The mask button with a selection and Alt held.
  ASSERT_TRUE(p.h.app.run("select.all", json::Object{}));
  p.h.frame();
  p.ran.clear();
  p.h.backend.set_modifiers({.alt = true});
  // The footer's fifth button from the right.
  const std::vector<uik::Rect> icons = p.footer_icons();
  ASSERT_EQ(icons.size(), 7u);
  const uik::Vec2 mask = icons[4].center();
  p.click(mask);
  p.h.backend.set_modifiers({});
  ASSERT_FALSE(p.ran.empty());
  EXPECT_EQ(p.ran.front().first, "layer.layerMask.hideSelection");
  EXPECT_TRUE(p.layer("A").mask.has_value());
}

TEST(LayersPanelRoads, TheLayerStyleMenuOpensTheDialogOnTheChosenPage) {
  struct Case {
    std::string_view entry, page;
  };
  // "Blending Options…" is not one of style_entries(), so the menu adds it itself; the other three
  // come from that table. A fresh window for each case keeps an earlier dialog from being taken
  // for the new one.
  for (const Case c :
       {Case{"Blending Options…", "blendingOptions"}, Case{"Drop Shadow…", "dropShadow"},
        Case{"Bevel & Emboss…", "bevelEmboss"}, Case{"Pattern Overlay…", "patternOverlay"}}) {
    Panel p({raster("A")});
    const std::vector<uik::Rect> icons = p.footer_icons();
    ASSERT_EQ(icons.size(), 7u);
    p.click(icons[5].center());  // the sixth from the right
    const auto entry = p.text_at(c.entry);
    ASSERT_TRUE(entry) << c.entry;
    p.click({entry->x + 4.0f, entry->y + 6.0f});
    ASSERT_FALSE(p.h.app.ui_state.dialogs.empty()) << c.entry;
    const Dialog& d = p.h.app.ui_state.dialogs.back();
    EXPECT_EQ(d.kind, DialogKind::LayerStyle) << c.entry;
    // Checked with ASSERT because the lines after it dereference the found fields.
    ASSERT_TRUE(d.fields.contains("selected") && d.fields.contains("layer")) << c.entry;
    EXPECT_EQ(*d.fields.find("selected"), json::Value(c.page)) << c.entry;
    EXPECT_EQ(*d.fields.find("layer"), json::Value(p.layer("A").id.value)) << c.entry;
    // This entry belongs to the open menu whichever entry was chosen, so its absence shows that
    // the menu has closed.
    EXPECT_FALSE(p.text_at("Drop Shadow…")) << c.entry;  // the menu closed
  }
}

TEST(LayersPanelRoads, AKindFilterShowsMatchingLayersInsideCollapsedGroupsAndNoGroups) {
  Panel p({raster("A"), group("G", {raster("Hidden")}, false)});
  EXPECT_FALSE(p.row_of("Hidden", 1));
  // Set directly in the interface state, without a command and without a change to the document;
  // the list must still be built anew in the next frame.
  p.h.app.ui_state.layer_filter = {"pixel"};
  p.h.frame();
  EXPECT_TRUE(p.row_of("Hidden", 1));  // at its nesting depth
  EXPECT_TRUE(p.row_of("A"));
  EXPECT_FALSE(p.row_of("G", 0, true));
}

TEST(LayersPanelRoads, IsolatingLayersShowsOnlyThemAndEndingItShowsAllAgain) {
  // Isolation changes no document snapshot: the list must follow it all the same.
  Panel p({raster("A"), raster("B")});
  // A is made the only selected layer first, because isolation applies to the selection.
  // Background and B then have to disappear although neither was hidden.
  ASSERT_TRUE(p.h.app.run("layer.select",
                          json::Object{{"layer", p.layer("A").id.value}, {"mode", "replace"}}));
  p.h.frame();
  ASSERT_TRUE(p.row_of("B"));
  ASSERT_TRUE(p.h.app.run("select.isolateLayers", json::Object{{"on", true}}));
  p.h.frame();
  EXPECT_TRUE(p.row_of("A"));
  EXPECT_FALSE(p.row_of("B"));
  EXPECT_FALSE(p.row_of("Background"));
  ASSERT_TRUE(p.h.app.run("select.isolateLayers", json::Object{{"on", false}}));
  p.h.frame();
  EXPECT_TRUE(p.row_of("B"));
  EXPECT_TRUE(p.row_of("Background"));
}

TEST(LayersPanelRoads, TenThousandLayersAndGroupsNestedAHundredDeepDraw) {
  std::vector<Layer> layers;
  layers.reserve(10000);
  for (int i = 0; i < 10000; ++i) layers.push_back(raster("L" + std::to_string(i)));
  Layer nested = raster("Deepest");
  // Each round wraps the layer so far in a new open group, so G0 holds Deepest and G99 is the
  // outermost. It is added last and is therefore the top row.
  for (int d = 0; d < 100; ++d) {
    std::vector<Layer> one;
    one.push_back(std::move(nested));
    nested = group("G" + std::to_string(d), std::move(one), true);
  }
  layers.push_back(std::move(nested));
  Panel p(std::move(layers));
  EXPECT_TRUE(p.row_of("G99", 0, true));
  // All groups are open, so every layer has a row: 10,000 plain layers, 100 groups, Deepest and
  // Background make 10,202.
  EXPECT_EQ(display_rows(p.doc(), false).size(), 10000u + 100u + 1u + 1u);
}

}  // namespace

namespace {

TEST(LayersPanelRoads, RenameLayerWithoutANameRenamesInPlaceAndKeysStayInTheField) {
  Panel p({raster("A")});
  ASSERT_TRUE(p.h.app.run("layer.select",
                          json::Object{{"layer", p.layer("A").id.value}, {"mode", "replace"}}));
  // Remembered so that the check after typing can show that the letters went to the name field
  // alone and did not switch tools.
  const Tool before = p.h.app.ui_state.tool;
  uik::Context ctx = p.h.backend.ctx();
  // The command is invoked through the menu with no name in its parameters, so there is nothing to
  // rename to yet. It must open the field in the row, and the layer changes only after Enter.
  ASSERT_TRUE(menus::invoke(p.h.app, ctx, "layer.renameLayer", json::Object{}));
  p.h.frame();
  p.h.frame();  // the field has the focus
  p.h.backend.key(uik::Key::A, {.ctrl = true, .command = true});
  p.h.backend.text("bv");  // letters that are tool shortcuts elsewhere
  p.h.frame();
  EXPECT_EQ(p.h.app.ui_state.tool, before);
  p.h.backend.key(uik::Key::Enter);
  p.h.frame();
  p.h.frame();
  EXPECT_EQ(p.h.app.engine.active_doc()->doc->layers.back().name, "bv");
  EXPECT_TRUE(p.row_of("bv"));
}

}  // namespace

namespace {

// Changes made to a panel's document without input, for the kept regions' tests: a command, a
// layer's properties, a layer selection.
using Change = std::function<void(Panel&)>;
// The id and parameters are captured by value because the change runs later and on more than one
// window. A failed ASSERT leaves only this function, so the test goes on with its comparisons.
Change by_command(std::string id, json::Value params) {
  return [id, params](Panel& p) { ASSERT_TRUE(p.h.app.run(id, params)) << id; };
}
// The name is copied into a string, as a view could outlive its text. The layer is looked up on
// every run, in the window given, since each window has its own document; the parameters are
// copied for the same reason.
Change with_props(std::string_view name, json::Object set) {
  return [name = std::string(name), set](Panel& p) {
    json::Object params = set;
    params["layer"] = p.layer(name).id.value;
    ASSERT_TRUE(p.h.app.run("layer.setProps", params));
  };
}
// The lookup by name happens when the change runs, so a name given here may be one that an earlier
// change in the table has just created.
Change selecting(std::string_view name, std::string_view mode) {
  return [name = std::string(name), mode = std::string(mode)](Panel& p) {
    ASSERT_TRUE(p.h.app.run("layer.select",
                            json::Object{{"layer", p.layer(name).id.value}, {"mode", mode}}));
  };
}

// The panel's controls (the kind filter, blend, opacity, lock and fill rows) and its footer are
// drawn again from their kept output while nothing they show changed: after each change made
// without input the window draws as the same window whose pointer rests on the "Kind" chip,
// which builds the controls every frame, and as one whose pointer rests on the footer left of
// its buttons, which builds the footer every frame.
TEST(LayersPanelRoads, KeptControlsAndFooterFollowEveryChangeMadeWithoutInput) {
  const auto panel = [] {
    return std::make_unique<Panel>(
        std::vector<Layer>{raster("A"), raster("B"), group("G", {raster("C")}, true)});
  };
  // Three windows with equal content. The first gets no pointer input at all, so it is free to
  // reuse kept output; the other two are compared with it.
  std::unique_ptr<Panel> kept = panel(), controls = panel(), footer = panel();
  const std::optional<uik::Vec2> kind = controls->text_at("Kind");
  ASSERT_TRUE(kind);
  const std::vector<uik::Rect> icons = footer->footer_icons();
  ASSERT_EQ(icons.size(), 7u);
  // 24 points left of the leftmost button and at its height: on the footer, but over no button, so
  // no button is drawn as hovered.
  const uik::Vec2 below{icons.back().min.x - 24.0f, icons.back().center().y};
  // The changes add up: each one is made on top of those before it, so their order matters.
  // "nothing" comes first and shows that the resting pointers alone make no difference to the
  // picture.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](Panel&) {}},
      {"another layer active", selecting("A", "replace")},
      {"its blend mode", with_props("A", {{"blend", "Multiply"}})},
      {"its opacity", with_props("A", {{"opacity", 0.5}})},
      {"its fill", with_props("A", {{"fill", 0.25}})},
      {"its locks", with_props("A", {{"locks", json::Object{{"pixels", true}}}})},
      {"a second layer selected", selecting("B", "add")},
      {"a group active", selecting("G", "replace")},
      {"the background active", selecting("Background", "replace")},
      {"no layer active", by_command("select.deselectLayers", json::Object{})},
      {"a kind filter", [](Panel& p) { p.h.app.ui_state.layer_filter = {"pixel"}; }},
      {"the new layer's shortcut",
       [](Panel& p) { p.h.app.engine.prefs.shortcuts["layer.new.layer"] = "Cmd+Alt+F9"; }},
      {"the theme",
       [](Panel& p) { p.h.app.set_theme(p.h.backend.ctx(), corvanthel_ui::ThemeKind::Pearl); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // All three windows get the same change before any of them draws, so a difference can only
    // come from what was kept.
    for (Panel* p : {kept.get(), controls.get(), footer.get()}) change(*p);
    // The frame of the change, and one after it.
    for (int i = 0; i < 2; ++i) {
      controls->h.backend.move_to(*kind);
      footer->h.backend.move_to(below);
      for (Panel* p : {kept.get(), controls.get(), footer.get()}) p->h.frame();
      for (Panel* built : {controls.get(), footer.get()}) {
        // Compares everything that was drawn. The first frame would show output kept too long, the
        // second a wrong result that was stored while drawing the first.
        EXPECT_TRUE(widget_fixture::same_primitives(kept->h.backend.last_primitives(),
                                                    built->h.backend.last_primitives()))
            << "frame " << i << (built == controls.get() ? ", controls built" : ", footer built");
        // The accessibility nodes are compared separately: a kept region could look right and
        // still announce an old value, or none.
        EXPECT_EQ(kept->h.backend.last_output().platform_output.access_nodes,
                  built->h.backend.last_output().platform_output.access_nodes)
            << "frame " << i;
      }
    }
  }
}

// The rows in sight are drawn again from their kept output, with the records of where their
// names lie, while nothing they show changed: after each change made without input the window
// draws and records as the same window whose pointer rests on the list's empty space below the
// rows, which builds the rows every frame.
TEST(LayersPanelRoads, KeptRowsFollowEveryChangeMadeWithoutInput) {
  const auto panel = [] {
    return std::make_unique<Panel>(
        std::vector<Layer>{raster("A"), raster("B"), group("G", {raster("C")}, true)});
  };
  std::unique_ptr<Panel> kept = panel(), built = panel();
  const std::vector<uik::Rect> icons = built->footer_icons();
  ASSERT_EQ(icons.size(), 7u);
  // Level with the leftmost footer button and 40 points above its top, which lies in the empty
  // part of the list because five rows do not fill it.
  const uik::Vec2 below_rows{icons.back().min.x, icons.back().min.y - 40.0f};
  // Pairs each recorded name rectangle with the layer's name and not its id, since the ids of two
  // separately built documents need not agree. A record of a layer no longer in the document shows
  // up as "?".
  const auto records = [](Panel& p) {
    uik::Context ctx = p.h.backend.ctx();
    std::vector<std::pair<std::string, uik::Rect>> out;
    for (const layer_row_ui::RowRects& r : layer_row_ui::recorded(ctx)) {
      const Layer* layer = p.doc().layer(r.layer);
      out.emplace_back(layer != nullptr ? layer->name : "?", r.name);
    }
    return out;
  };
  // Applied one after another to the same two windows. "A renamed" is found because the rename
  // comes earlier, and the mask has to be added before it can be the target.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](Panel&) {}},
      {"a layer hidden", with_props("B", {{"visible", false}})},
      {"a layer renamed", with_props("A", {{"name", "A renamed"}})},
      {"another layer active", selecting("B", "replace")},
      {"a second layer selected", selecting("A renamed", "add")},
      {"a group collapsed",
       by_command("layer.setExpanded", json::Object{{"all", true}, {"expanded", false}})},
      {"a new layer", by_command("layer.new.layer", json::Object{})},
      {"a mask added", by_command("layer.layerMask.revealAll", json::Object{})},
      {"the mask as the target", [](Panel& p) { p.h.app.ui_state.mask_target = true; }},
      {"a kind filter", [](Panel& p) { p.h.app.ui_state.layer_filter = {"group"}; }},
      {"no kind filter", [](Panel& p) { p.h.app.ui_state.layer_filter.clear(); }},
      {"the theme",
       [](Panel& p) { p.h.app.set_theme(p.h.backend.ctx(), corvanthel_ui::ThemeKind::Pearl); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(*kept);
    change(*built);
    // The frame of the change, and one after it.
    for (int i = 0; i < 2; ++i) {
      built->h.backend.move_to(below_rows);
      kept->h.frame();
      built->h.frame();
      EXPECT_TRUE(widget_fixture::same_primitives(kept->h.backend.last_primitives(),
                                                  built->h.backend.last_primitives()))
          << "frame " << i;
      // Rows drawn from kept output must leave the same records as rows built anew; otherwise code
      // that looks up where a name lies would find old places or nothing, although the picture is
      // right.
      EXPECT_EQ(records(*kept), records(*built)) << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace layers_panel_test
