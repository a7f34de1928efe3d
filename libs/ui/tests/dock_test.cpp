// The dock's arrangement: the normalised column order, the column heights worked out by hand,
// the splitter, moves, the icon rail, the layout's JSON form and the stored "panelLayout".
#include "corvanthel_ui/dock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app_fixture.hpp"
#include "corvanthel_ui/state.hpp"

namespace dock_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::parse;
using dock::DockLayout;
using dock::Group;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

constexpr Group C = Group::Color, P = Group::Properties, Ch = Group::Character,
                N = Group::Navigator, H = Group::History, L = Group::Layers;
using Groups = std::vector<Group>;
using Heights = std::vector<dock::GroupHeight>;

TEST(DockGroups, KeysAndHeights) {
  for (const dock::GroupRow& r : dock::GROUPS) {
    EXPECT_EQ(dock::from_key(r.key), r.group);
    EXPECT_EQ(dock::name(r.group), r.key);
  }
  EXPECT_EQ(dock::from_key("Layers"), std::nullopt);
  EXPECT_EQ(dock::from_key("tools"), std::nullopt);
  EXPECT_EQ(dock::row(L).hard_min, 140.0f);
  EXPECT_EQ(dock::row(Ch).default_height, 270.0f);
}

TEST(DockLayoutOrder, RepeatsDropAndMissingGroupsFollowTheirPredecessors) {
  struct Case {
    Groups order, column;
  };
  const Case cases[] = {
      {{}, {C, P, Ch, N, H, L}},        {{L}, {L, C, P, Ch, N, H}},
      {{H, H, C}, {H, C, P, Ch, N, L}}, {{H, C}, {H, C, P, Ch, N, L}},
      {{L, L, C}, {L, C, P, Ch, N, H}}, {{N, L, C}, {N, L, C, P, Ch, H}},
      {{Ch, C}, {Ch, C, P, N, H, L}},
  };
  for (const Case& c : cases) {
    DockLayout d;
    d.order = c.order;
    EXPECT_EQ(d.column_order(), c.column) << c.order.size();
  }
}

TEST(DockLayoutHeights, TheDefaultColumnAtThreeHeights) {
  const DockLayout d;
  const Groups shown = {C, L};
  EXPECT_EQ(d.heights_for(shown, 800.0f, 28.0f), (Heights{{C, 190.0f}, {L, 604.0f}}));
  // 500 + 6 + 190 = 696 asked of 600: Color gives 60 to reach its compact minimum.
  EXPECT_EQ(d.heights_for(shown, 600.0f, 28.0f), (Heights{{C, 130.0f}, {L, 464.0f}}));
  // Color goes to 130, then to 80; Layers keeps its hard minimum though 114 remain.
  EXPECT_EQ(d.heights_for(shown, 200.0f, 28.0f), (Heights{{C, 80.0f}, {L, 140.0f}}));
  // Negative and non-finite room counts as none.
  EXPECT_EQ(d.heights_for(shown, -5.0f, 28.0f), (Heights{{C, 80.0f}, {L, 140.0f}}));
  EXPECT_EQ(d.heights_for(shown, std::numeric_limits<float>::quiet_NaN(), 28.0f),
            (Heights{{C, 80.0f}, {L, 140.0f}}));
  EXPECT_EQ(d.heights_for({}, 800.0f, 28.0f), Heights{});
}

TEST(DockLayoutHeights, StoredCollapsedAndUserSizedGroups) {
  DockLayout d;
  d.collapsed = {C, L};
  // Every group collapsed: headers only, nothing shrinks.
  EXPECT_EQ(d.heights_for(Groups{C, L}, 100.0f, 28.0f), (Heights{{C, 28.0f}, {L, 28.0f}}));
  d.collapsed.clear();
  d.heights = {{C, 5000.0f}, {N, 10.0f}, {L, 999.0f}};
  // Stored heights are bounded; the fill group's is not used.
  EXPECT_EQ(d.heights_for(Groups{C, N, L}, 10000.0f, 28.0f),
            (Heights{{C, 4000.0f}, {N, 80.0f}, {L, 10000.0f - 4080.0f - 12.0f}}));
  // A user-sized group keeps its height while an unsized one shrinks to its compact minimum,
  // and gives way only in the second pass. Room 700: first pass needs 500 + 12 + 300 + 210.
  d.heights = {{C, 300.0f}};
  EXPECT_EQ(d.heights_for(Groups{C, N, L}, 700.0f, 28.0f),
            (Heights{{C, 300.0f}, {N, 140.0f}, {L, 700.0f - 440.0f - 12.0f}}));
  // Room 300: second pass needs 140 + 12 + 300 + 140 = 592; Navigator (nearest) goes to 80,
  // then Color gives 232 of its 220 spare: to 80.
  EXPECT_EQ(d.heights_for(Groups{C, N, L}, 300.0f, 28.0f),
            (Heights{{C, 80.0f}, {N, 80.0f}, {L, 140.0f}}));
  // A collapsed group below the last expanded one stays a header; the fill is above it.
  d.heights.clear();
  d.collapsed = {L};
  EXPECT_EQ(d.heights_for(Groups{C, L}, 800.0f, 28.0f),
            (Heights{{C, 800.0f - 28.0f - 6.0f}, {L, 28.0f}}));
}

TEST(DockResize, TheSplitterTradesHeightBetweenNeighbours) {
  // 200 + 150 points above the fill group, neither of them Layers.
  DockLayout d;
  const Heights items = {{C, 200.0f}, {H, 150.0f}, {L, 400.0f}};
  dock::resize(d, items, 0, 1000.0f);
  EXPECT_EQ(d.heights, (std::map<Group, float>{{C, 270.0f}, {H, 80.0f}}));
  // Above the fill group only the upper group's height is stored.
  DockLayout e;
  dock::resize(e, items, 1, -30.0f);
  EXPECT_EQ(e.heights, (std::map<Group, float>{{C, 200.0f}, {H, 120.0f}}));
  // Nothing for no drag, a drag that is not a number, an index past the end, or no expanded
  // group below.
  for (const float delta :
       {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    DockLayout f;
    dock::resize(f, items, 0, delta);
    EXPECT_TRUE(f.heights.empty());
  }
  DockLayout g;
  dock::resize(g, items, 3, 10.0f);
  dock::resize(g, items, 2, 10.0f);
  g.collapsed = {H, L};
  dock::resize(g, items, 0, 10.0f);
  EXPECT_TRUE(g.heights.empty());
}

TEST(DockMoves, MoveGroupRailAndReveal) {
  DockLayout d;
  d.move_group(L, L);
  EXPECT_TRUE(d.order.empty());
  d.move_group(C, std::nullopt);
  EXPECT_EQ(d.order, (Groups{P, Ch, N, H, L, C}));
  d.move_group(L, P);
  EXPECT_EQ(d.order, (Groups{L, P, Ch, N, H, C}));

  UiState ui;
  ui.panels.history = false;
  ui.dock.floating = {P, H};
  // A floating group's window shows or hides; `collapsed` is not touched.
  ui.dock.collapsed = {H};
  dock::rail_click(ui, H);
  EXPECT_TRUE(ui.panels.history);
  EXPECT_EQ(ui.dock.collapsed, Groups{H});
  // A hidden docked group comes back expanded.
  ui.panels.navigator = false;
  ui.dock.collapsed = {N, N};
  dock::rail_click(ui, N);
  EXPECT_TRUE(ui.panels.navigator);
  EXPECT_TRUE(ui.dock.collapsed.empty());
  // A shown docked group collapses, then expands.
  dock::rail_click(ui, N);
  EXPECT_EQ(ui.dock.collapsed, Groups{N});
  dock::rail_click(ui, N);
  EXPECT_TRUE(ui.dock.collapsed.empty());
  ui.panels.character = false;
  ui.dock.collapsed = {Ch};
  dock::reveal(ui, Ch);
  EXPECT_TRUE(ui.panels.character);
  EXPECT_TRUE(ui.dock.collapsed.empty());
}

TEST(DockLayoutJson, WritesAndReads) {
  EXPECT_EQ(DockLayout{}.to_value(),
            parse(R"({"collapsed": [], "floating": [], "heights": {}, "order": []})"));
  DockLayout d;
  d.order = {L, L};
  d.heights = {{L, 300.0f}, {C, std::numeric_limits<float>::infinity()}};
  d.floating = {P, H};
  EXPECT_EQ(d.to_value(), parse(R"({"collapsed": [], "floating": ["properties", "history"],
                                    "heights": {"color": null, "layers": 300.0},
                                    "order": ["layers", "layers"]})"));
  struct Case {
    const char* text;
    const char* error;  // empty: it reads
  };
  const Case cases[] = {
      {R"({})", ""},
      {R"({"order": ["layers", "layers", "color"]})", ""},
      {R"({"heights": {"layers": 300, "color": 120.5}})", ""},
      {R"({"dockWidth": 320})", ""},
      {R"([["history"], {}, ["color"]])", ""},
      {R"({"order": ["layers", "tools"]})",
       "unknown variant `tools`, expected one of `color`, `properties`, `character`, "
       "`navigator`, `history`, `layers`"},
      {R"({"heights": {"tools": 3}})",
       "unknown variant `tools`, expected one of `color`, `properties`, `character`, "
       "`navigator`, `history`, `layers`"},
      {R"({"heights": {"layers": null}})", "invalid type: null, expected f32"},
      {R"({"floating": "layers"})", "invalid type: string \"layers\", expected a sequence"},
      {R"([[], {}, [], [], []])", "invalid length 5, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct DockLayout"},
  };
  for (const Case& c : cases) {
    const auto read = DockLayout::deserialize(parse(c.text));
    if (*c.error == '\0') {
      EXPECT_TRUE(read) << c.text << ": " << read.error().message;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().message, c.error) << c.text;
    }
  }
  // What was read, exactly: repeats kept, a missing "floating" floats nothing.
  EXPECT_EQ(DockLayout::deserialize(parse("{}"))->floating, Groups{});
  EXPECT_EQ(DockLayout::deserialize(parse(R"({"order": ["layers", "layers", "color"]})"))->order,
            (Groups{L, L, C}));
  EXPECT_EQ(
      DockLayout::deserialize(parse(R"({"heights": {"layers": 300, "color": 120.5}})"))->heights,
      (std::map<Group, float>{{L, 300.0f}, {C, 120.5f}}));
  // A height past the float range is none: the group keeps its default, and the layout written
  // reads back the same.
  const auto far = DockLayout::deserialize(parse(R"([[], {"layers": 3E40, "color": 120}, []])"));
  ASSERT_TRUE(far);
  EXPECT_EQ(far->heights, (std::map<Group, float>{{C, 120.0f}}));
  EXPECT_EQ(DockLayout::deserialize(far->to_value()), *far);
  const auto array = DockLayout::deserialize(parse(R"([["history"], {}, ["color"]])"));
  EXPECT_EQ(array->order, Groups{H});
  EXPECT_EQ(array->collapsed, Groups{C});
  EXPECT_EQ(array->floating, Groups{});
  // A written layout reads back.
  DockLayout e;
  e.order = {N, C};
  e.heights = {{N, 150.5f}};
  e.collapsed = {C};
  EXPECT_EQ(DockLayout::deserialize(e.to_value()), e);
}

TEST(DockStored, ApplyPersistAndRestore) {
  app_fixture::Harness h;
  UiState& ui = h.app.ui_state;
  // Each key on its own; what does not read leaves its part alone.
  ui.dock.order = {L};
  const Panels panels = ui.panels;
  dock::apply(ui, parse(R"({"dock": {"order": ["layers", "tools"]}, "panels": {"layers": true}})"));
  EXPECT_EQ(ui.dock.order, Groups{L});
  EXPECT_EQ(ui.panels, panels);
  dock::apply(ui, parse(R"({"dock": {}, "dockTabs": {"layers": 2}})"));
  EXPECT_EQ(ui.dock, DockLayout::deserialize(parse("{}")).value());
  EXPECT_EQ(ui.dock_tabs.layers, 2u);
  dock::apply(ui, json::Value());

  auto& prefs = h.app.engine.prefs;
  prefs.panel_layout = json::Value();
  const auto revision = h.app.engine.prefs_revision;
  uik::NullBackend& b = h.backend;
  // A held button writes nothing; the release frame writes once; nothing changed, nothing more.
  b.move_to({5.0f, 5.0f});
  b.press();
  b.frame([&](uik::Context& ctx) { dock::persist(h.app, ctx); });
  EXPECT_TRUE(prefs.panel_layout.is_null());
  b.release();
  for (int i = 0; i < 2; ++i) b.frame([&](uik::Context& ctx) { dock::persist(h.app, ctx); });
  EXPECT_EQ(h.app.engine.prefs_revision, revision + 1);
  EXPECT_EQ(prefs.panel_layout, dock::stored_form(ui));
  EXPECT_EQ(*prefs.panel_layout.as_object().find("dockTabs")->as_object().find("layers"),
            json::Value(2u));
  // Without remembering, nothing is written nor restored.
  prefs.workspace.remember_workspace_changes = false;
  ui.dock_tabs.layers = 1;
  b.frame([&](uik::Context& ctx) { dock::persist(h.app, ctx); });
  EXPECT_EQ(h.app.engine.prefs_revision, revision + 1);
  dock::restore(h.app);
  EXPECT_EQ(ui.dock_tabs.layers, 1u);
  prefs.workspace.remember_workspace_changes = true;
  json::Object stored = prefs.panel_layout.as_object();
  stored.insert_or_assign("workspace", "Painting");
  prefs.panel_layout = stored;
  dock::restore(h.app);
  EXPECT_EQ(ui.dock_tabs.layers, 2u);
  EXPECT_EQ(ui.workspace, "Painting");
}

TEST(DockStored, UiSetReadsTheLayout) {
  app_fixture::Harness h;
  EXPECT_EQ(h.call("ui.set", parse(R"({"dock": {"order": ["layers"], "collapsed": ["color"]}})")),
            app_fixture::ok(json::Value()));
  EXPECT_EQ(h.app.ui_state.dock.order, Groups{L});
  EXPECT_EQ(h.app.ui_state.dock.floating, Groups{});
  EXPECT_EQ(h.call("ui.set", parse(R"({"dock": {"order": ["tools"]}})")),
            app_fixture::error("unknown variant `tools`, expected one of `color`, `properties`, "
                               "`character`, `navigator`, `history`, `layers`"));
  EXPECT_EQ(h.app.ui_state.dock.order, Groups{L});
}

TEST(DockStored, WidthRequestsAreKeptInRangeAndTakenOnce) {
  app_fixture::Harness h;
  uik::Context& ctx = h.backend.ctx();
  struct Case {
    float asked, taken;
  };
  for (const Case c : {Case{100.0f, 250.0f}, Case{1000.0f, 520.0f}, Case{300.5f, 300.5f},
                       Case{std::numeric_limits<float>::quiet_NaN(), 250.0f},
                       Case{-std::numeric_limits<float>::infinity(), 250.0f}}) {
    panels::request_dock_width(ctx, c.asked);
    EXPECT_EQ(panels::take_dock_width(ctx), c.taken) << c.asked;
    EXPECT_EQ(panels::take_dock_width(ctx), std::nullopt) << c.asked;
  }
  // Through "ui.set": the request waits for the dock column.
  EXPECT_EQ(h.call("ui.set", parse(R"({"dockWidth": 1e9})")), app_fixture::ok(json::Value()));
  EXPECT_EQ(panels::take_dock_width(ctx), 520.0f);
}

}  // namespace

namespace {

// A stored arrangement as a hostile or broken preferences file could hold it: a million order
// entries and heights that are not a number or far beyond any screen.
TEST(DockStored, AHostilePanelLayoutReadsIntoASaneColumn) {
  app_fixture::Harness h;
  json::Array order;
  order.reserve(1'000'000);
  for (std::size_t i = 0; i < 1'000'000; ++i) order.emplace_back(i % 2 == 0 ? "layers" : "history");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  h.app.engine.prefs.panel_layout = json::Object{
      {"dock", json::Object{{"order", std::move(order)},
                            {"heights",
                             json::Object{{"layers", nan}, {"history", 1e38}, {"color", -1e38}}}}}};
  h.app.engine.prefs.workspace.remember_workspace_changes = true;
  dock::restore(h.app);
  const DockLayout& layout = h.app.ui_state.dock;
  EXPECT_EQ(layout.order.size(), 1'000'000u);  // the reader keeps what it read
  const Groups column = layout.column_order();
  EXPECT_EQ(column.size(), 6u);
  EXPECT_EQ(column.front(), L);
  const Heights heights = layout.heights_for(column, 600.0f, 28.0f);
  ASSERT_EQ(heights.size(), 6u);
  for (const auto& [group, height] : heights) {
    EXPECT_TRUE(std::isfinite(height)) << dock::name(group);
    EXPECT_GE(height, 0.0f) << dock::name(group);
    EXPECT_LE(height, dock::kMaxHeight) << dock::name(group);
  }
  // Written back, the height that is not a number goes as null.
  EXPECT_TRUE(layout.to_value().find("heights")->find("layers")->is_null());
}

}  // namespace
}  // namespace dock_test
