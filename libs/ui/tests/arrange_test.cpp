// The view commands: switches, snapping, screen modes, zoom presets and panel tabs; Window >
// Arrange: layouts, tabs, extra windows, matching views; and the enabled and check states of
// their menu rows.
#include "arrange.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_ui/menus.hpp"

namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

CommandResult run(Harness& h, std::string_view id) {
  return menus::invoke(h.app, h.backend.ctx(), id, json::Object{});
}
std::string error_of(const CommandResult& r) { return r ? "ok" : r.error().message; }

// Three documents with views of their own, the second active.
struct Three : Harness {
  Three() {
    for (const char* n : {"a", "b", "c"}) add_document(n);
    for (std::size_t i = 0; i < 3; ++i) {
      View& v = app.ui_state.views[i];
      v.zoom = float(i + 1);
      v.center = {float(10 * i), float(20 * i)};
      v.fit_pending = true;
    }
    app.engine.active = 1;
  }
};

TEST(Arrange, LayoutsAndTabs) {
  Three h;
  EXPECT_EQ(*run(h, "window.arrange.tile"), parse(R"({"arrange": "tile"})"));
  EXPECT_EQ(h.app.ui_state.view_options.arrangement, "tile");
  for (const View& v : h.app.ui_state.views) EXPECT_TRUE(v.fit_pending);
  EXPECT_EQ(menus::checked(h.app, "window.arrange.tile"), true);
  EXPECT_EQ(menus::checked(h.app, "window.arrange.fourUp"), false);
  EXPECT_EQ(menus::checked(h.app, "window.arrange.cascade"), std::nullopt);
  // Cascade makes one window per document with consecutive ids and keeps the layout.
  const CommandResult windows = run(h, "window.arrange.cascade");
  ASSERT_TRUE(windows);
  const json::Array& ids = windows->as_object().find("windows")->as_array();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[1].as_uint(), ids[0].as_uint() + 1);
  EXPECT_EQ(ids[2].as_uint(), ids[0].as_uint() + 2);
  EXPECT_EQ(h.app.ui_state.windows[2].document, 2u);
  EXPECT_EQ(h.app.ui_state.windows[2].view, h.app.ui_state.views[2]);
  EXPECT_EQ(h.app.ui_state.view_options.arrangement, "tile");
  EXPECT_EQ(*run(h, "window.arrange.consolidateAllToTabs"), parse(R"({"arrange": "tabs"})"));
  EXPECT_TRUE(h.app.ui_state.windows.empty());
  EXPECT_EQ(h.app.ui_state.view_options.arrangement, "tabs");
  const CommandResult one = run(h, "window.arrange.floatInWindow");
  ASSERT_TRUE(one);
  EXPECT_EQ(h.app.ui_state.windows.back().document, 1u);
  EXPECT_EQ(error_of(view_cmds::arrange(h.app, "sevenUp")), "unknown arrangement sevenUp");
}

TEST(Arrange, MatchCopiesTheActiveView) {
  struct Case {
    const char* id;
    bool zoom, center;
  };
  for (const Case c :
       {Case{"window.arrange.matchAll", true, true}, Case{"window.arrange.matchZoom", true, false},
        Case{"window.arrange.matchLocation", false, true},
        Case{"window.arrange.matchRotation", false, false}}) {
    Three h;
    ASSERT_TRUE(run(h, "window.arrange.floatInWindow"));
    h.app.ui_state.windows[0].view = View{5.0f, {7.0f, 8.0f}, {}, true};
    EXPECT_EQ(*run(h, c.id), parse(R"({"zoom": 2.0, "center": [10.0, 20.0], "rotation": 0})"))
        << c.id;
    const auto check = [&](const View& v, float zoom, std::array<float, 2> center) {
      EXPECT_EQ(v.zoom, c.zoom ? 2.0f : zoom) << c.id;
      const std::array<float, 2> active_center = {10.0f, 20.0f};
      EXPECT_EQ(v.center, c.center ? active_center : center) << c.id;
      EXPECT_FALSE(v.fit_pending) << c.id;
    };
    check(h.app.ui_state.views[0], 1.0f, {0.0f, 0.0f});
    check(h.app.ui_state.views[2], 3.0f, {20.0f, 40.0f});
    check(h.app.ui_state.windows[0].view, 5.0f, {7.0f, 8.0f});
  }
}

TEST(Arrange, WhatNeedsADocument) {
  Harness h;
  for (const char* id : {"window.arrange.floatInWindow", "window.arrange.newWindowForDocument",
                         "window.arrange.matchAll", "window.arrange.matchRotation"})
    EXPECT_EQ(error_of(run(h, id)), "no document") << id;
  EXPECT_EQ(*run(h, "window.arrange.cascade"), parse(R"({"windows": []})"));
}

TEST(Arrange, EnabledByDocumentsAndWindows) {
  struct Case {
    std::size_t documents;
    std::size_t windows;
    const char* id;
    bool enabled;
  };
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
    for (std::size_t i = 0; i < c.documents; ++i) h.add_document("d");
    for (std::size_t i = 0; i < c.windows; ++i) ASSERT_TRUE(run(h, "window.arrange.floatInWindow"));
    EXPECT_EQ(menus::is_enabled(h.app, c.id), c.enabled) << c.id << " " << c.documents;
    EXPECT_TRUE(menus::is_live(c.id)) << c.id;
  }
  EXPECT_FALSE(menus::is_live("window.arrange.sevenUp"));
}

TEST(ViewCommands, SwitchesSetOrToggle) {
  Harness h;
  const json::Value on = parse(R"({"on": true})");
  const auto call = [&](std::string_view id, const json::Value& params) {
    return *menus::invoke(h.app, h.backend.ctx(), id, params);
  };
  EXPECT_EQ(call("view.show.mesh", on), json::Value(true));
  EXPECT_EQ(call("view.show.mesh", on), json::Value(true));
  EXPECT_EQ(menus::checked(h.app, "view.show.mesh"), true);
  EXPECT_EQ(call("view.show.mesh", json::Object{}), json::Value(false));
  EXPECT_EQ(call("view.show.mesh", parse(R"({"on": 1})")), json::Value(true));
  EXPECT_EQ(call("view.snapTo.none", on), json::Value(false));
  EXPECT_EQ(h.app.ui_state.view_options.snap,
            view_cmds::SnapTargets(false, false, false, false, false));
  EXPECT_EQ(call("view.snapTo.documentBounds", json::Object{}), json::Value(true));
  EXPECT_EQ(menus::checked(h.app, "view.snapTo.documentBounds"), true);
  EXPECT_EQ(menus::checked(h.app, "view.snapTo.none"), std::nullopt);
  h.app.ui_state.view_options.extras = false;
  h.app.ui_state.grid = false;
  EXPECT_EQ(call("view.show.all", parse(R"({"on": false})")), json::Value(true));
  EXPECT_TRUE(h.app.ui_state.view_options.extras && h.app.ui_state.grid);
  EXPECT_TRUE(h.app.ui_state.view_options.show.layer_edges);
  EXPECT_EQ(call("view.flipHorizontal", json::Object{}), json::Value(true));
  EXPECT_EQ(call("type.languageOptions.eastAsianFeatures", json::Object{}),
            json::Value("eastAsianFeatures"));
  EXPECT_EQ(menus::checked(h.app, "type.languageOptions.eastAsianFeatures"), true);
  EXPECT_EQ(call("view.pixelAspectRatio.hdv1080", json::Object{}),
            parse(R"({"pixelAspectRatio": 1.3300000429153442})"));
  EXPECT_EQ(view_cmds::pixel_aspect_ratio("custom:1.25:Mine"), 1.25f);
  EXPECT_EQ(view_cmds::pixel_aspect_ratio("custom:wide:Mine"), 1.0f);
  EXPECT_EQ(view_cmds::pixel_aspect_ratio("d1DvPal"), 1.09f);
  for (const char* id : {"view.snapTo.documentBounds", "view.show.all", "view.screenMode.cycle",
                         "type.panels.paragraph", "window.arrange.sixUp"})
    EXPECT_TRUE(view_cmds::handles(id)) << id;
  for (const char* id : {"view.snapTo.documentbounds", "view.show.grid", "view.show.guides",
                         "view.pixelAspectRatio.custom", "view.zoomIn"})
    EXPECT_FALSE(view_cmds::handles(id)) << id;
}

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
    bool full = false;
    h.backend.frame([&](uik::Context& ctx) {
      EXPECT_EQ(*menus::invoke(h.app, ctx, c.id, json::Object{}),
                (json::Value(json::Object{{"screenMode", c.to}})))
          << c.from;
    });
    for (const uik::ViewportCommand& v : h.backend.last_output().viewport_commands)
      if (v.kind == uik::ViewportCommand::Kind::Fullscreen) full = v.flag;
    EXPECT_EQ(h.app.ui_state.view_options.screen_mode, c.to);
    EXPECT_EQ(full, std::string_view(c.to) != "standard") << c.from;
  }
}

TEST(ViewCommands, ZoomPresets) {
  struct Case {
    float ppi, zoom;
  };
  for (const Case c :
       {Case{300.0f, 0.24f}, Case{72.0f, 1.0f}, Case{1.0f, 64.0f}, Case{0.5f, 64.0f}}) {
    Harness h;
    h.add_document("a");
    auto& state = *h.app.engine.active_doc();
    auto copy = std::make_shared<corvanthel_doc::Document>(*state.doc);
    copy->resolution_dpi = c.ppi;
    state.doc = copy;
    const CommandResult r = run(h, "view.printSize");
    ASSERT_TRUE(r) << c.ppi;
    EXPECT_FLOAT_EQ(float(r->as_object().find("zoom")->as_float()), c.zoom) << c.ppi;
    EXPECT_FLOAT_EQ(h.app.ui_state.views[0].zoom, c.zoom) << c.ppi;
  }
  Harness none;
  EXPECT_EQ(error_of(run(none, "view.printSize")), "no document");
  EXPECT_EQ(error_of(run(none, "view.twoHundredPercent")), "no document");
  EXPECT_EQ(menus::is_enabled(none.app, "view.printSize"), false);
}

TEST(ViewCommands, PanelTabsShowHideAndExpand) {
  Harness h;
  UiState& ui = h.app.ui_state;
  ui.panels.color = true;
  ui.dock_tabs.color = 0;
  EXPECT_EQ(*run(h, "window.panel.color"),
            parse(R"({"panel": "color", "tab": 0, "visible": false})"));
  EXPECT_FALSE(ui.panels.color);
  // Collapsed: expanded and kept visible.
  ui.panels.color = true;
  ui.dock.collapsed = {dock::Group::Color};
  EXPECT_EQ(*run(h, "window.panel.color"),
            parse(R"({"panel": "color", "tab": 0, "visible": true})"));
  EXPECT_TRUE(ui.dock.collapsed.empty());
  // Another tab of a shown group: switched to it.
  EXPECT_EQ(*run(h, "window.panel.swatches"),
            parse(R"({"panel": "color", "tab": 1, "visible": true})"));
  EXPECT_EQ(menus::checked(h.app, "window.panel.swatches"), true);
  EXPECT_EQ(menus::checked(h.app, "window.panel.color"), false);
  // The Type menu's panel ids never hide a panel.
  ui.panels.character = true;
  ui.dock_tabs.character = 1;
  EXPECT_EQ(*run(h, "type.panels.paragraph"),
            parse(R"({"panel": "character", "tab": 1, "visible": true})"));
}

}  // namespace
