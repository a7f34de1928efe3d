// The view commands: switches, snapping, screen modes, zoom presets and panel tabs; Window >
// Arrange: layouts, tabs, extra windows, matching views; and the enabled and check states of
// their menu rows.
#include "menus/arrange.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/menus.hpp"

namespace arrange_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// The parameters are an empty object, so a switch sent through here toggles instead of being set;
// tests that need parameters call menus::invoke themselves.
CommandResult run(Harness& h, std::string_view id) {
  return menus::invoke(h.app, h.backend.ctx(), id, json::Object{});
}
// Success becomes "ok", so one string comparison fails both when a command succeeds against
// expectation and when it fails with another message.
std::string error_of(const CommandResult& r) { return r ? "ok" : r.error().message; }

// Three documents with views of their own, the second active.
struct Three : Harness {
  // The views are made to differ in both zoom and centre, so a copied value can be told from an
  // untouched one: they get zoom 1, 2, 3 and centres (0, 0), (10, 20), (20, 40).
  Three() {
    for (const char* n : {"a", "b", "c"}) add_document(n);
    for (std::size_t i = 0; i < 3; ++i) {
      View& v = app.ui_state.views[i];
      v.zoom = float(i + 1);
      v.center = {float(10 * i), float(20 * i)};
      // Set on each view so that a test can see whether a command leaves the flag on, as tiling
      // does, or clears it, as matching does.
      v.fit_pending = true;
    }
    // The middle document is active, so a command that wrongly took the first or the last one
    // would give other values.
    app.engine.active = 1;
  }
};

TEST(Arrange, LayoutsAndTabs) {
  Three h;
  EXPECT_EQ(*run(h, "window.arrange.tile"), parse(R"({"arrange": "tile"})"));
  EXPECT_EQ(h.app.ui_state.view_options.arrangement, "tile");
  // The flag was already on in the fixture; tiling must not clear it.
  for (const View& v : h.app.ui_state.views) EXPECT_TRUE(v.fit_pending);
  EXPECT_EQ(menus::checked(h.app, "window.arrange.tile"), true);
  EXPECT_EQ(menus::checked(h.app, "window.arrange.fourUp"), false);
  // Cascade is an action, not a lasting layout, so its row has no check state at all. The fourUp
  // row above is a layout that is not chosen, and gives false.
  EXPECT_EQ(menus::checked(h.app, "window.arrange.cascade"), std::nullopt);
  // Cascade makes one window per document with consecutive ids and keeps the layout.
  const CommandResult windows = run(h, "window.arrange.cascade");
  // The lines below dereference the result, so a failure has to stop the test here.
  ASSERT_TRUE(windows);
  const json::Array& ids = windows->as_object().find("windows")->as_array();
  ASSERT_EQ(ids.size(), 3u);
  // Ids are compared with the first one, so the test does not depend on the number the engine or
  // the interface starts from.
  EXPECT_EQ(ids[1].as_uint(), ids[0].as_uint() + 1);
  EXPECT_EQ(ids[2].as_uint(), ids[0].as_uint() + 2);
  EXPECT_EQ(h.app.ui_state.windows[2].document, 2u);
  // The window starts with the same view as its document: zoom 3 and centre (20, 40) for the third
  // one.
  EXPECT_EQ(h.app.ui_state.windows[2].view, h.app.ui_state.views[2]);
  EXPECT_EQ(h.app.ui_state.view_options.arrangement, "tile");
  // Consolidating does two things: it closes the three cascaded windows and replaces the "tile"
  // layout by "tabs".
  EXPECT_EQ(*run(h, "window.arrange.consolidateAllToTabs"), parse(R"({"arrange": "tabs"})"));
  EXPECT_TRUE(h.app.ui_state.windows.empty());
  EXPECT_EQ(h.app.ui_state.view_options.arrangement, "tabs");
  const CommandResult one = run(h, "window.arrange.floatInWindow");
  ASSERT_TRUE(one);
  // The window shows the active document, index 1. The list was emptied just before, so back() is
  // the window this command made.
  EXPECT_EQ(h.app.ui_state.windows.back().document, 1u);
  // Called directly with the bare layout name, because this message comes from view_cmds::arrange
  // and the menu has no live row for such a name.
  EXPECT_EQ(error_of(view_cmds::arrange(h.app, "sevenUp")), "unknown arrangement sevenUp");
}

// The source is the active view with zoom 2 and centre (10, 20). With matchZoom the first view
// goes from zoom 1 to 2 and keeps its centre (0, 0); with matchLocation it keeps zoom 1 and moves
// to (10, 20). Floating windows are targets just like the documents' views.
TEST(Arrange, MatchCopiesTheActiveView) {
  struct Case {
    const char* id;
    // Which parts of the active view the command copies. matchRotation copies neither of these
    // two.
    bool zoom, center;
  };
  for (const Case c :
       {Case{"window.arrange.matchAll", true, true}, Case{"window.arrange.matchZoom", true, false},
        Case{"window.arrange.matchLocation", false, true},
        Case{"window.arrange.matchRotation", false, false}}) {
    // A fresh fixture for each command, since the previous one has overwritten the views.
    Three h;
    ASSERT_TRUE(run(h, "window.arrange.floatInWindow"));
    // The floated window is given values that no document's view has, so a match that skipped
    // windows would show up as zoom 5 or centre (7, 8).
    h.app.ui_state.windows[0].view = View{5.0f, {7.0f, 8.0f}, {}, true};
    // The answer describes the whole active view whichever part was copied, so the expected text
    // is the same for all four commands.
    EXPECT_EQ(*run(h, c.id), parse(R"({"zoom": 2.0, "center": [10.0, 20.0], "rotation": 0})"))
        << c.id;
    // The zoom and centre passed in are the view's own values from before the command; they are
    // expected back where the matching flag is off.
    const auto check = [&](const View& v, float zoom, std::array<float, 2> center) {
      EXPECT_EQ(v.zoom, c.zoom ? 2.0f : zoom) << c.id;
      // A named array is needed because a braced list cannot be an operand of the conditional
      // operator.
      const std::array<float, 2> active_center = {10.0f, 20.0f};
      EXPECT_EQ(v.center, c.center ? active_center : center) << c.id;
      // The pending fit is dropped in all four cases, even by matchRotation, which changes neither
      // zoom nor centre here.
      EXPECT_FALSE(v.fit_pending) << c.id;
    };
    // View 1 is left out because it is the source of the match.
    check(h.app.ui_state.views[0], 1.0f, {0.0f, 0.0f});
    check(h.app.ui_state.views[2], 3.0f, {20.0f, 40.0f});
    check(h.app.ui_state.windows[0].view, 5.0f, {7.0f, 8.0f});
  }
}

// Commands that act on the active document fail with a message when there is none, while cascade
// goes over the documents and simply makes no windows.
TEST(Arrange, WhatNeedsADocument) {
  Harness h;
  for (const char* id : {"window.arrange.floatInWindow", "window.arrange.newWindowForDocument",
                         "window.arrange.matchAll", "window.arrange.matchRotation"})
    EXPECT_EQ(error_of(run(h, id)), "no document") << id;
  EXPECT_EQ(*run(h, "window.arrange.cascade"), parse(R"({"windows": []})"));
}

// The rows are checked against a number of documents and extra windows. Matching needs two views
// in all, from either source: one document alone is not enough, but one document with one window
// is, and so are two documents.
TEST(Arrange, EnabledByDocumentsAndWindows) {
  struct Case {
    // How many documents to open, then how many windows to float from the active one.
    std::size_t documents;
    std::size_t windows;
    const char* id;
    bool enabled;
  };
  // The multi-pane layouts depend on having more than one document, not on filling their panes:
  // fourUp is off with one document, yet sixUp is on with two. Consolidating stays enabled even
  // with nothing open.
  const Case cases[] = {
      {0, 0, "window.arrange.fourUp", false},
      {0, 0, "window.arrange.tile", false},
      {0, 0, "window.arrange.consolidateAllToTabs", true},
      {0, 0, "window.arrange.floatInWindow", false},
      {1, 0, "window.arrange.fourUp", false},
      {1, 0, "window.arrange.tile", true},
      {1, 0, "window.arrange.cascade", true},
      {1, 0, "window.arrange.tileAllHorizontally", true},
      {1, 0, "window.arrange.matchZoom", false},
      {1, 1, "window.arrange.matchZoom", true},
      {1, 0, "window.arrange.newWindowForDocument", true},
      {2, 0, "window.arrange.sixUp", true},
      {2, 0, "window.arrange.matchLocation", true},
  };
  for (const Case& c : cases) {
    Harness h;
    // Documents come before windows, because floating a window fails while no document is open.
    for (std::size_t i = 0; i < c.documents; ++i) h.add_document("d");
    for (std::size_t i = 0; i < c.windows; ++i) ASSERT_TRUE(run(h, "window.arrange.floatInWindow"));
    EXPECT_EQ(menus::is_enabled(h.app, c.id), c.enabled) << c.id << " " << c.documents;
    // Being live belongs to the id alone: it holds for disabled rows as well, such as fourUp with
    // no documents.
    EXPECT_TRUE(menus::is_live(c.id)) << c.id;
  }
  EXPECT_FALSE(menus::is_live("window.arrange.sevenUp"));
}

// The calls share one harness and build on each other, so their order matters: each toggle's
// expected answer follows from the state the calls before it left.
TEST(ViewCommands, SwitchesSetOrToggle) {
  Harness h;
  const json::Value on = parse(R"({"on": true})");
  // Dereferences the result at once, so it is meant for commands that are expected to succeed.
  const auto call = [&](std::string_view id, const json::Value& params) {
    return *menus::invoke(h.app, h.backend.ctx(), id, params);
  };
  EXPECT_EQ(call("view.show.mesh", on), json::Value(true));
  // An explicit "on" sets the switch, so repeating it keeps true where a toggle would have gone
  // back to false.
  EXPECT_EQ(call("view.show.mesh", on), json::Value(true));
  EXPECT_EQ(menus::checked(h.app, "view.show.mesh"), true);
  // Without "on" the switch flips, here from true to false. The next call therefore starts from
  // off.
  EXPECT_EQ(call("view.show.mesh", json::Object{}), json::Value(false));
  EXPECT_EQ(call("view.show.mesh", parse(R"({"on": 1})")), json::Value(true));
  // Choosing none answers false even though "on" is true: it clears all five snap targets and is
  // not a switch of its own.
  EXPECT_EQ(call("view.snapTo.none", on), json::Value(false));
  EXPECT_EQ(h.app.ui_state.view_options.snap,
            view_cmds::SnapTargets(false, false, false, false, false));
  // The target was cleared just above, so this toggle turns it on.
  EXPECT_EQ(call("view.snapTo.documentBounds", json::Object{}), json::Value(true));
  EXPECT_EQ(menus::checked(h.app, "view.snapTo.documentBounds"), true);
  // The none row carries no check mark state, unlike the rows of the single targets.
  EXPECT_EQ(menus::checked(h.app, "view.snapTo.none"), std::nullopt);
  // Two flags kept in different places are switched off first, to see that the command reaches
  // both.
  h.app.ui_state.view_options.extras = false;
  h.app.ui_state.grid = false;
  // Showing all ignores an "on" of false: it can only turn things on, and it answers true.
  EXPECT_EQ(call("view.show.all", parse(R"({"on": false})")), json::Value(true));
  EXPECT_TRUE(h.app.ui_state.view_options.extras && h.app.ui_state.grid);
  EXPECT_TRUE(h.app.ui_state.view_options.show.layer_edges);
  EXPECT_EQ(call("view.flipHorizontal", json::Object{}), json::Value(true));
  // An option chosen from a set answers with its own name rather than a boolean, and its row then
  // shows as checked.
  EXPECT_EQ(call("type.languageOptions.eastAsianFeatures", json::Object{}),
            json::Value("eastAsianFeatures"));
  EXPECT_EQ(menus::checked(h.app, "type.languageOptions.eastAsianFeatures"), true);
  // The ratio is kept as a float, so 1.33 comes back as the nearest float written out as a double.
  EXPECT_EQ(call("view.pixelAspectRatio.hdv1080", json::Object{}),
            parse(R"({"pixelAspectRatio": 1.3300000429153442})"));
  // A custom ratio is written as "custom:", the number, a colon and a name; the middle part is
  // what counts.
  EXPECT_EQ(view_cmds::pixel_aspect_ratio("custom:1.25:Mine"), 1.25f);
  // A middle part that is not a number falls back to square pixels, 1.0.
  EXPECT_EQ(view_cmds::pixel_aspect_ratio("custom:wide:Mine"), 1.0f);
  EXPECT_EQ(view_cmds::pixel_aspect_ratio("d1DvPal"), 1.09f);
  for (const char* id : {"view.snapTo.documentBounds", "view.show.all", "view.screenMode.cycle",
                         "type.panels.paragraph", "window.arrange.sixUp"})
    EXPECT_TRUE(view_cmds::handles(id)) << id;
  // Ids are matched exactly, including case, so "documentbounds" is refused. The others look like
  // view commands but are not taken by this group, such as view.show.grid and view.zoomIn.
  for (const char* id : {"view.snapTo.documentbounds", "view.show.grid", "view.show.guides",
                         "view.pixelAspectRatio.custom", "view.zoomIn"})
    EXPECT_FALSE(view_cmds::handles(id)) << id;
}

// Cycling runs from standard to fullScreenWithMenuBar to fullScreen and back to standard.
// Presentation is not part of the circle; cycling from it enters at fullScreenWithMenuBar.
TEST(ViewCommands, ScreenModesAskTheWindow) {
  struct Case {
    const char* from;
    const char* id;
    const char* to;
  };
  const Case cases[] = {
      {"standard", "view.screenMode.cycle", "fullScreenWithMenuBar"},
      {"fullScreenWithMenuBar", "view.screenMode.cycle", "fullScreen"},
      {"fullScreen", "view.screenMode.cycle", "standard"},
      {"presentation", "view.screenMode.cycle", "fullScreenWithMenuBar"},
      {"fullScreen", "view.screenMode.standard", "standard"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.app.ui_state.view_options.screen_mode = c.from;
    // Starts as false, so a change to standard passes with a Fullscreen command whose flag is
    // false or with none at all, while the other modes need one whose flag is true.
    bool full = false;
    // The command runs inside a frame so that what it asks of the window is part of that frame's
    // output, which is read below.
    h.backend.frame([&](uik::Context& ctx) {
      EXPECT_EQ(*menus::invoke(h.app, ctx, c.id, json::Object{}),
                (json::Value(json::Object{{"screenMode", c.to}})))
          << c.from;
    });
    // If there are several Fullscreen commands, the last one decides.
    for (const uik::ViewportCommand& v : h.backend.last_output().viewport_commands)
      if (v.kind == uik::ViewportCommand::Kind::Fullscreen) full = v.flag;
    EXPECT_EQ(h.app.ui_state.view_options.screen_mode, c.to);
    // Both full-screen modes ask for a full-screen window, whether or not the menu bar stays.
    EXPECT_EQ(full, std::string_view(c.to) != "standard") << c.from;
  }
}

// Print size is 72 divided by the resolution, limited to 64. 300 gives 0.24 and 72 gives 1; a
// resolution of 1 would give 72 and 0.5 would give 144, so both end at 64.
TEST(ViewCommands, ZoomPresets) {
  struct Case {
    float ppi, zoom;
  };
  for (const Case c :
       {Case{300.0f, 0.24f}, Case{72.0f, 1.0f}, Case{1.0f, 64.0f}, Case{0.5f, 64.0f}}) {
    Harness h;
    h.add_document("a");
    auto& state = *h.app.engine.active_doc();
    // The document is held by a shared pointer, so a copy is edited and then put in its place;
    // other holders of the old one see no change.
    auto copy = std::make_shared<corvanthel_doc::Document>(*state.doc);
    copy->resolution_dpi = c.ppi;
    state.doc = copy;
    const CommandResult r = run(h, "view.printSize");
    ASSERT_TRUE(r) << c.ppi;
    // The answer and the view must agree, so the same value is checked in both.
    EXPECT_FLOAT_EQ(float(r->as_object().find("zoom")->as_float()), c.zoom) << c.ppi;
    EXPECT_FLOAT_EQ(h.app.ui_state.views[0].zoom, c.zoom) << c.ppi;
  }
  Harness none;
  EXPECT_EQ(error_of(run(none, "view.printSize")), "no document");
  // A fixed percentage needs a document just as print size does.
  EXPECT_EQ(error_of(run(none, "view.twoHundredPercent")), "no document");
  EXPECT_EQ(menus::is_enabled(none.app, "view.printSize"), false);
}

// One panel id does different things depending on the state: it hides the tab that is in front,
// expands a collapsed group, or brings another tab of a visible group to the front. The steps
// share one state and run in order.
TEST(ViewCommands, PanelTabsShowHideAndExpand) {
  Harness h;
  // A reference into the application, so the checks below see what the commands changed.
  UiState& ui = h.app.ui_state;
  ui.panels.color = true;
  ui.dock_tabs.color = 0;
  // The colour tab is in front and visible, so choosing it again hides the panel.
  EXPECT_EQ(*run(h, "window.panel.color"),
            parse(R"({"panel": "color", "tab": 0, "visible": false})"));
  EXPECT_FALSE(ui.panels.color);
  // Collapsed: expanded and kept visible.
  ui.panels.color = true;
  // The panel counts as visible but only its collapsed group is shown, so the same id that hid it
  // above must open it now.
  ui.dock.collapsed = {dock::Group::Color};
  EXPECT_EQ(*run(h, "window.panel.color"),
            parse(R"({"panel": "color", "tab": 0, "visible": true})"));
  EXPECT_TRUE(ui.dock.collapsed.empty());
  // Another tab of a shown group: switched to it.
  EXPECT_EQ(*run(h, "window.panel.swatches"),
            parse(R"({"panel": "color", "tab": 1, "visible": true})"));
  // Only the tab in front is checked, although both tabs belong to a visible panel.
  EXPECT_EQ(menus::checked(h.app, "window.panel.swatches"), true);
  EXPECT_EQ(menus::checked(h.app, "window.panel.color"), false);
  // The Type menu's panel ids never hide a panel.
  ui.panels.character = true;
  // Tab 1, the one this id asks for, is already in front. With a window.panel id this state would
  // hide the panel.
  ui.dock_tabs.character = 1;
  EXPECT_EQ(*run(h, "type.panels.paragraph"),
            parse(R"({"panel": "character", "tab": 1, "visible": true})"));
}

}  // namespace

namespace {

namespace doc = corvanthel_doc;

// A document of 64 × 48 whose layers above the Background are given as rectangles of opaque
// pixels (an empty one for a layer without any), then a group; the view's canvas is
// `canvas` points wide and 440 high.
struct FitDocument : Harness {
  // One id for each rectangle, in the same order; the Background and the group are not in this
  // list.
  std::vector<doc::LayerId> ids;
  doc::LayerId group;
  FitDocument(std::vector<corvanthel_geom::Rect> rects, float canvas) {
    add_document("a");
    auto& state = app.engine.documents[0];
    // Edited as a copy and handed over by replace_doc below, which also makes the group the active
    // layer.
    auto d = std::make_shared<doc::Document>(*state.doc);
    for (const corvanthel_geom::Rect& r : rects) {
      corvanthel_raster::Surface pixels(
          corvanthel_color::PixelFormat{doc::ColorMode::Rgb, doc::SampleType::U8, true});
      // An empty rectangle still gets its layer, but with no pixels, which is the case where a
      // layer has no bounds to add.
      if (!r.is_empty()) pixels.fill_rect(r, std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f});
      d->layers.push_back(doc::Layer("l", doc::LayerContent::raster(std::move(pixels))));
      ids.push_back(d->layers.back().id);
    }
    // Added last, so the group is the topmost layer.
    d->layers.push_back(doc::Layer("g", doc::LayerContent::group()));
    group = d->layers.back().id;
    state.replace_doc(d, group);
    // The height is fixed at 440, so the tests change only the width. The canvas starts 30 points
    // down, which must not affect the room that is left.
    app.canvas_rect = uik::Rect::from_min_size({0.0f, 30.0f}, {canvas, 440.0f});
  }
  void select(std::vector<doc::LayerId> layers) {
    // The first id becomes the active layer, so the list must not be empty.
    app.engine.documents[0].set_layer_selection(layers.front(), layers);
  }
};

}  // namespace

// The zooms are worked out here from the room the canvas leaves (its size less 40 points each
// way, or 1160 × 760 before it was laid out) and the bounds of the selected layers' pixels.
TEST(ViewCommands, FitLayersOnScreen) {
  struct Case {
    const char* name;
    std::vector<std::size_t> selected;  // indices into the layers; 9 for the group
    float canvas;
    // Left, top, right and bottom of the area expected to be fitted.
    std::array<std::int64_t, 4> bounds;
    float zoom;
  };
  // Layer 1 has no pixels, and layer 3 has a single one, which would need a zoom far above the
  // limit.
  const std::vector<corvanthel_geom::Rect> rects = {
      {10, 5, 30, 25}, {}, {40, 30, 60, 44}, {3, 4, 4, 5}};
  // A canvas 540 wide leaves 500 × 400. Layer 0 is 20 × 20, so its zoom is the smaller of 25 and
  // 20. Layers 0 to 2 span (10, 5) to (60, 44), 50 × 39, and the width decides with 10. A canvas
  // 40 wide leaves no room, so 1160 × 760 is used and gives 38.
  const Case cases[] = {
      {"one layer", {0}, 540.0f, {10, 5, 30, 25}, std::min(500.0f / 20, 400.0f / 20)},
      {"an empty layer adds nothing", {0, 1, 2}, 540.0f, {10, 5, 60, 44},
       std::min(500.0f / 50, 400.0f / 39)},
      {"only a group: the canvas", {9}, 540.0f, {0, 0, 64, 48}, std::min(500.0f / 64, 400.0f / 48)},
      {"only an empty layer: the canvas", {1}, 540.0f, {0, 0, 64, 48},
       std::min(500.0f / 64, 400.0f / 48)},
      {"a canvas not laid out", {0}, 40.0f, {10, 5, 30, 25}, std::min(1160.0f / 20, 760.0f / 20)},
      {"one pixel, kept to 64", {3}, 540.0f, {3, 4, 4, 5}, 64.0f},
  };
  for (const Case& c : cases) {
    FitDocument h(rects, c.canvas);
    std::vector<doc::LayerId> chosen;
    // The 9 stands for the group because it is no index of a rectangle's layer.
    for (std::size_t i : c.selected) chosen.push_back(i == 9 ? h.group : h.ids[i]);
    h.select(chosen);
    const CommandResult r = run(h, "view.fitLayersOnScreen");
    ASSERT_TRUE(r) << c.name << ": " << error_of(r);
    json::Array bounds;
    for (std::int64_t v : c.bounds) bounds.emplace_back(v);
    EXPECT_EQ(*r->as_object().find("bounds"), json::Value(bounds)) << c.name;
    EXPECT_FLOAT_EQ(float(r->as_object().find("zoom")->as_float()), c.zoom) << c.name;
    const View& v = h.app.ui_state.views[0];
    EXPECT_FLOAT_EQ(v.zoom, c.zoom) << c.name;
    // The view is centred on the middle of the fitted bounds: (20, 15) for layer 0.
    EXPECT_EQ(v.center, (std::array<float, 2>{float(c.bounds[0] + c.bounds[2]) / 2,
                                              float(c.bounds[1] + c.bounds[3]) / 2}))
        << c.name;
    // An explicit fit settles the view, so no automatic fit may stay pending.
    EXPECT_FALSE(v.fit_pending) << c.name;
  }
  Harness none;
  EXPECT_EQ(error_of(run(none, "view.fitLayersOnScreen")), "no document");
  EXPECT_EQ(menus::is_enabled(none.app, "view.fitLayersOnScreen"), false);
}

// The artboard holding the active layer is fitted, else the topmost one, into the canvas less
// 60 × 80 points (1140 × 720 before the canvas was laid out).
TEST(ViewCommands, FitArtboardOnScreen) {
  // A canvas of 460 × 440 leaves 400 × 360 here. For the 40 × 20 board that is 10 across and 18
  // down, so the zoom is 10.
  FitDocument h({{0, 0, 8, 8}}, 460.0f);
  // With no artboard the command fails with a message, and its row is disabled for the same
  // document.
  EXPECT_EQ(error_of(run(h, "view.fitArtboardOnScreen")), "the document has no artboards");
  EXPECT_EQ(menus::is_enabled(h.app, "view.fitArtboardOnScreen"), false);
  auto& state = h.app.engine.documents[0];
  auto d = std::make_shared<doc::Document>(*state.doc);
  doc::LayerId boards[2];
  const corvanthel_geom::Rect rects[2] = {{0, 0, 40, 20}, {100, 0, 101, 1}};
  for (int i = 0; i < 2; ++i) {
    doc::Layer board("board", doc::LayerContent::group());
    // A group becomes an artboard by having this field set; there is no separate kind of layer for
    // it.
    board.content.as_group()->artboard = doc::comps::Artboard{rects[i], {}, ""};
    // The child lets the test make a layer inside the board active, so the command has to find the
    // board that encloses it.
    board.content.as_group()->children.push_back(
        doc::Layer("inside", doc::LayerContent::group()));
    // Taken before the layer is moved into the document.
    boards[i] = board.id;
    d->layers.push_back(std::move(board));
  }
  // The two boards were appended last, so the first of them is the last but one.
  const doc::LayerId inside_first = d->layers[d->layers.size() - 2].content.as_group()->children[0].id;
  // The active layer lies in the first board, which must win although the second board is above
  // it.
  state.replace_doc(d, inside_first);
  EXPECT_EQ(menus::is_enabled(h.app, "view.fitArtboardOnScreen"), true);
  CommandResult r = run(h, "view.fitArtboardOnScreen");
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(*r, parse(R"({"zoom": 10.0, "artboard": )" + std::to_string(boards[0].value) +
                      R"(, "bounds": [0, 0, 40, 20]})"));
  EXPECT_EQ(h.app.ui_state.views[0].center, (std::array<float, 2>{20.0f, 10.0f}));
  // Outside every artboard: the topmost, one pixel, zoomed to 64 at most.
  state.set_layer_selection(h.ids[0], {h.ids[0]});
  r = run(h, "view.fitArtboardOnScreen");
  ASSERT_TRUE(r) << error_of(r);
  // The second board was added last and is therefore the topmost. It is one pixel in size, so its
  // zoom meets the limit of 64.
  EXPECT_EQ(*r->as_object().find("artboard"), json::Value(boards[1].value));
  EXPECT_FLOAT_EQ(float(r->as_object().find("zoom")->as_float()), 64.0f);
  // Without a canvas rectangle the fallback room is used: 1140 / 40 is 28.5 and 720 / 20 is 36, so
  // 28.5 is expected.
  h.app.canvas_rect.reset();
  state.set_layer_selection(inside_first, {inside_first});
  r = run(h, "view.fitArtboardOnScreen");
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_FLOAT_EQ(float(r->as_object().find("zoom")->as_float()), std::min(1140.0f / 40, 720.0f / 20));
}

// The Type menu's anti-alias, orientation and OpenType rows show the active text layer's state;
// other layers and other ids have no check state here.
TEST(ViewCommands, TypeRowsFollowTheTextLayer) {
  FitDocument h({{0, 0, 8, 8}}, 460.0f);
  // The active layer is still the fixture's group, so even a known text row has no state to show.
  EXPECT_EQ(view_cmds::checked(h.app, "type.antiAlias.sharp"), std::nullopt);
  auto& state = h.app.engine.documents[0];
  auto d = std::make_shared<doc::Document>(*state.doc);
  // The same object is used for both layers, so they share anti-aliasing and orientation; only the
  // runs added before the second use make them differ.
  doc::text::TextLayer text;
  text.text = "ab";
  text.antialias = doc::text::AntiAlias::WindowsLcd;
  text.orientation = doc::text::Orientation::Vertical;
  d->layers.push_back(doc::Layer("t", doc::LayerContent{text}));
  const doc::LayerId bare = d->layers.back().id;
  doc::text::TextRun run_one{2, {}};
  // The styled run covers three cases: ligatures switched off, one feature at 1 and one listed at
  // 0.
  run_one.style.ligatures = false;
  run_one.style.features = {{"salt", 1}, {"frac", 0}};
  text.runs = {run_one};
  d->layers.push_back(doc::Layer("t", doc::LayerContent{text}));
  const doc::LayerId styled = d->layers.back().id;
  state.replace_doc(d, bare);
  struct Case {
    const char* id;
    std::optional<bool> bare, styled;
  };
  // Known rows give true or false for either text layer. The layer without runs shows false for
  // the three OpenType rows, and "salt" at 1 is what checks stylisticAlternates on the other. An
  // unknown OpenType id or another Type command gives no state rather than false.
  const Case cases[] = {
      {"type.antiAlias.windowsLcd", true, true},
      {"type.antiAlias.windows", false, false},
      {"type.antiAlias.none", false, false},
      {"type.orientation.vertical", true, true},
      {"type.orientation.horizontal", false, false},
      {"type.openType.stylisticAlternates", false, true},
      {"type.openType.fractions", false, false},  // a feature at 0 is off
      {"type.openType.standardLigatures", false, false},
      {"type.openType.unknown", std::nullopt, std::nullopt},
      {"type.warpText", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Both layers are in one document, so moving the selection is enough to change what the rows
    // show.
    state.set_layer_selection(bare, {bare});
    EXPECT_EQ(view_cmds::checked(h.app, c.id), c.bare) << c.id;
    state.set_layer_selection(styled, {styled});
    EXPECT_EQ(view_cmds::checked(h.app, c.id), c.styled) << c.id;
  }
}

// The wrapped ids are none of the ids the view commands take, and those need no document
// unless the engine says so.
TEST(ViewCommands, WrappedIds) {
  // The count is pinned, so adding or removing a wrapped id must change this number too.
  EXPECT_EQ(view_cmds::WRAPPED_IDS.size(), 31u);
  for (std::string_view id : view_cmds::WRAPPED_IDS) {
    EXPECT_TRUE(view_cmds::wraps(id)) << id;
    // The two sets of ids must stay apart: an id that is wrapped is not also taken as a view
    // command.
    EXPECT_FALSE(view_cmds::handles(id)) << id;
  }
  // Neither a command of another group, a wrong case nor an empty id is wrapped.
  for (std::string_view id : {"file.close", "view.show.mesh", "file.openas", ""})
    EXPECT_FALSE(view_cmds::wraps(id)) << id;
  Harness none;
  // The expected value is asked of the engine, so the test holds whatever its rule for this
  // command is.
  EXPECT_EQ(view_cmds::is_enabled(none.app, "view.newGuideLayout"),
            !none.app.engine.disabled_reason_with("view.newGuideLayout", {}).has_value());
  // No value means that this function has no say about the id, which differs from saying that it
  // is disabled.
  EXPECT_EQ(view_cmds::is_enabled(none.app, "file.close"), std::nullopt);
  // A form follows its command's enabled rule ("file.package" needs a document); one whose
  // command the engine does not know yet is offered all the same.
  EXPECT_EQ(view_cmds::is_enabled(none.app, "file.package"), false);
  for (std::string_view id : view_cmds::WRAPPED_IDS) {
    // Checked id by id against the engine's own table, so an id drops out of this rule once the
    // engine knows its command.
    if (corvanthel_engine::commands::find(id) == nullptr) {
      EXPECT_EQ(view_cmds::is_enabled(none.app, id), true) << id;
    }
  }
}

}  // namespace arrange_test
