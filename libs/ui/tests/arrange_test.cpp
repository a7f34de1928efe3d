// Window > Arrange: layouts, tabs, extra windows, matching views, and the enabled and check
// states of the menu rows.
#include "arrange.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_ui/menus.hpp"

namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;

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

}  // namespace
