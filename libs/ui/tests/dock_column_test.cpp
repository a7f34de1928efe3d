// The dock as drawn: its tab labels, the rail, the drop targets, the queued actions, the floating
// windows' places and grips, and the column driven by synthetic pointer events in the whole
// window: splitters, the menu's Float and the Dock button, the stored arrangement and a width
// asked for by automation.
#include "corvanthel_ui/dock_column.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app_fixture.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_uikit/panel.hpp"
#include "widget_fixture.hpp"

namespace dock_column_test {
namespace {

using namespace corvanthel_ui;
using dock::Group;
namespace uik = corvanthel_uikit;
using Groups = std::vector<Group>;

TEST(DockColumnTables, EveryGroupsTabsAndTheRail) {
  using L = std::vector<std::string_view>;
  const std::pair<Group, L> rows[] = {
      {Group::Color, {"Color", "Swatches", "Gradients", "Patterns"}},
      {Group::Properties, {"Properties", "Adjustments"}},
      {Group::Character, {"Character", "Paragraph"}},
      {Group::Navigator, {"Navigator", "Histogram", "Info"}},
      {Group::History, {"History", "Actions", "Layer Comps"}},
      {Group::Layers, {"Layers", "Channels", "Paths"}},
  };
  for (const auto& [g, labels] : rows) {
    const auto got = dock::tab_labels(g);
    EXPECT_EQ(L(got.begin(), got.end()), labels) << dock::name(g);
    EXPECT_EQ(dock::title(g), labels.front());
  }
  const auto rail = panels::rail_groups();
  EXPECT_EQ(
      Groups(rail.begin(), rail.end()),
      (Groups{Group::Properties, Group::Navigator, Group::Color, Group::Layers, Group::History}));
}

TEST(DockColumnTables, TheDefaultArrangementDocksEveryShownGroupAndTheRailShowsThree) {
  // Nothing floats at first start: Properties stands between Color and Layers, and History,
  // once shown, above Layers.
  UiState ui;
  EXPECT_TRUE(ui.dock.floating.empty());
  EXPECT_EQ(panels::docked_groups(ui.panels, ui.dock),
            (Groups{Group::Color, Group::Properties, Group::Layers}));
  ui.panels.history = true;
  EXPECT_EQ(panels::docked_groups(ui.panels, ui.dock),
            (Groups{Group::Color, Group::Properties, Group::History, Group::Layers}));
  ui.panels.history = false;
  std::vector<Group> selected;
  for (const Group g : panels::rail_groups())
    if (panels::rail_selected(ui.panels, ui.dock, g)) selected.push_back(g);
  EXPECT_EQ(selected, (Groups{Group::Properties, Group::Color, Group::Layers}));
  // A collapsed group's button is not selected.
  dock::DockLayout collapsed = ui.dock;
  collapsed.collapsed = {Group::Layers};
  EXPECT_FALSE(panels::rail_selected(ui.panels, collapsed, Group::Layers));
}

TEST(DockColumnDrops, TargetsByTheCentresBelowThePointer) {
  const Groups shown = {Group::Color, Group::Navigator, Group::Layers};  // A, B, C
  const float centres[] = {50.0f, 150.0f, 250.0f};                       // each 100 high
  struct Case {
    float y;
    std::optional<Group> target;
  };
  const Case cases[] = {
      {10.0f, Group::Color},    // above A's centre: A itself, nothing changes
      {120.0f, Group::Color},   // the upper half of B: directly after A, nothing changes
      {220.0f, Group::Layers},  // the upper half of C: B, A, C
      {260.0f, std::nullopt},   // below C's centre: the end, B, C, A
      {150.0f, std::nullopt},   // on B's centre exactly: C's centre is the first below
  };
  for (const Case& c : cases) {
    const auto t = dock::drop_target(shown, centres, Group::Color, c.y);
    if (c.y == 150.0f) {
      EXPECT_EQ(t, Group::Layers);
      continue;
    }
    EXPECT_EQ(t, c.target) << c.y;
  }
  // Applied, the drops give the orders the user sees.
  const std::pair<std::optional<Group>, Groups> results[] = {
      {Group::Layers, {Group::Navigator, Group::Color, Group::Layers}},
      {std::nullopt, {Group::Navigator, Group::Layers, Group::Color}},
  };
  for (const auto& [target, order] : results) {
    UiState ui;
    ui.dock.order = shown;
    const dock::Action a = dock::MoveBefore{Group::Color, target};
    dock::apply_actions(ui, std::span(&a, 1));
    Groups column;
    for (const Group g : ui.dock.column_order())
      if (std::ranges::find(shown, g) != shown.end()) column.push_back(g);
    EXPECT_EQ(column, order);
  }
}

TEST(DockColumnActions, ToggleTwiceRestoresCloseHidesAndAMoveOntoItselfStays) {
  UiState ui;
  const Groups before = ui.dock.column_order();
  const dock::Action actions[] = {dock::ToggleCollapsed{Group::Layers},
                                  dock::MoveBefore{Group::Color, Group::Color}};
  dock::apply_actions(ui, actions);
  EXPECT_EQ(ui.dock.collapsed, Groups{Group::Layers});
  EXPECT_EQ(ui.dock.column_order(), before);
  dock::apply_actions(ui, std::span(actions, 1));
  EXPECT_TRUE(ui.dock.collapsed.empty());
  const dock::Action close = dock::CloseGroup{Group::Color};
  dock::apply_actions(ui, std::span(&close, 1));
  EXPECT_FALSE(ui.panels.color);
}

TEST(DockWindows, FirstPlacesCascadeAndKeepInsideTheContent) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const uik::Rect content{{40.0f, 68.0f}, {1244.0f, 800.0f}};
  struct Case {
    uik::Rect canvas, content;
    std::size_t cascade;
    panels::WindowPlace place;
  };
  const Case cases[] = {
      // canvas right − 332, canvas top + 44, and 24 further for the second.
      {{{40, 94}, {954, 800}}, content, 0, {622, 138}},
      {{{40, 94}, {954, 800}}, content, 1, {646, 162}},
      // So far left that the window would start left of the content: content right − 340.
      {{{40, 94}, {300, 800}}, content, 0, {904, 138}},
      // A content area narrower than 348: its left edge + 8 wins.
      {{{40, 94}, {300, 800}}, {{40, 68}, {300, 800}}, 0, {48, 138}},
      // Too low: content bottom − 200, but never above content top + 8.
      {{{40, 700}, {954, 800}}, content, 0, {622, 600}},
      {{{40, 700}, {954, 800}}, {{40, 68}, {1244, 200}}, 0, {622, 76}},
      // No canvas yet: the fall-backs.
      {{{nan, nan}, {nan, nan}}, content, 0, {904, 76}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(panels::first_place(c.canvas, c.content, c.cascade), c.place)
        << c.canvas.max.x << " " << c.canvas.min.y << " " << c.cascade;
}

// With the default preferences no panel stands over the canvas (or over the home screen where
// the canvas will be) at first start, after a new document, or after History is shown: points
// of the canvas every 8 points are covered by no window's layer but the home screen's own.
TEST(DockWindows, NothingCoversTheCanvasAtFirstStart) {
  for (const uik::Vec2 size : {uik::Vec2{1440.0f, 900.0f}, uik::Vec2{1024.0f, 700.0f}}) {
    SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
    app_fixture::Harness h(size);
    const auto covered = [&](const char* when) {
      for (int i = 0; i < 4; ++i) h.frame();
      const std::optional<uik::Rect> canvas = h.app.canvas_rect ? h.app.canvas_rect
                                                                : h.app.central_rect;
      ASSERT_TRUE(canvas) << when;
      ASSERT_GT(canvas->width(), 300.0f) << when;
      std::size_t over = 0;
      for (float y = canvas->min.y + 1.0f; y < canvas->max.y; y += 8.0f)
        for (float x = canvas->min.x + 1.0f; x < canvas->max.x; x += 8.0f) {
          const auto layer = h.backend.ctx().layer_id_at({x, y});
          // The home screen is a layer of its own over the central area.
          const uik::LayerId home{uik::Order::Middle, uik::Id::from("home")};
          if (layer && layer->order != uik::Order::Background && *layer != home) ++over;
        }
      EXPECT_EQ(over, 0u) << when;
    };
    covered("at first start");
    ASSERT_TRUE(h.app.run("file.new", corvanthel_base::json::Object{{"width", 800},
                                                                     {"height", 600}}));
    covered("after a new document");
    ASSERT_TRUE(menus::invoke(h.app, h.backend.ctx(), "window.toggle.history",
                              corvanthel_base::json::Object{}));
    ASSERT_TRUE(h.app.ui_state.panels.history);
    covered("with History shown");
  }
}

TEST(DockWindows, TheGripKeepsTheHeightWithinItsLimits) {
  EXPECT_EQ(panels::grown_height(520.0f, 1000.0f), 900.0f);
  EXPECT_EQ(panels::grown_height(520.0f, -1000.0f), 260.0f);
  EXPECT_EQ(panels::grown_height(520.0f, 30.0f), 550.0f);
}

// The whole window with one document.
struct Window {
  app_fixture::Harness h;
  // Properties and History float in windows of their own, Color and Layers stand in the column.
  explicit Window(bool document = true) {
    h.app.ui_state.dock.floating = {Group::Properties, Group::History};
    if (document) h.add_document("doc", 64, 48);
    h.frame();
    h.frame();
  }
  uik::NullBackend::UiFn draw() {
    return [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    };
  }
  std::optional<uik::Vec2> text_at(std::string_view text) const {
    std::optional<uik::Vec2> at;
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) at = pos;
    return at;
  }
  // The dock column's content rectangle: at the window's right edge, right of the rail that
  // stands beside the canvas, 2 points in.
  uik::Rect column() const {
    return uik::Rect::from_min_max(
        {h.app.canvas_rect->max.x + panels::kRailWidth + 2.0f, 32.0f + 36.0f + 2.0f},
        {798.0f, 598.0f});
  }
};

TEST(DockColumnRoads, ASplitterDragStoresTheArrangementOnceAfterTheReleaseAndARestartKeepsIt) {
  Window w;
  const uik::Rect col = w.column();
  const auto heights = w.h.app.ui_state.dock.heights_for(Groups{Group::Color, Group::Layers},
                                                         col.height(), dock::kHeaderHeight);
  const float color = heights[0].second;  // the window's 600 points leave it its soft minimum
  ASSERT_EQ(color, 130.0f);
  const float split = col.min.y + heights[0].second + 3.0f;
  const auto revision = w.h.app.engine.prefs_revision;
  w.h.backend.move_to({col.center().x, split});
  w.h.frame();
  w.h.backend.press();
  w.h.frame();
  for (int i = 1; i <= 4; ++i) {
    w.h.backend.move_to({col.center().x, split + 10.0f * float(i)});
    w.h.frame();
    EXPECT_EQ(w.h.app.engine.prefs_revision, revision) << "written while the button is held";
  }
  w.h.backend.release();
  w.h.frame();
  w.h.frame();
  EXPECT_EQ(w.h.app.engine.prefs_revision, revision + 1);
  const corvanthel_base::json::Value stored = w.h.app.engine.prefs.panel_layout;
  const auto* dock = stored.as_object().find("dock");
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(*dock->as_object().find("heights"),
            corvanthel_base::json::Value(corvanthel_base::json::Object{{"color", color + 40.0f}}));

  // The next start with these preferences draws the same arrangement.
  corvanthel_engine::Session session = app_fixture::english_session();
  session.prefs.panel_layout = stored;
  CorvanthelApp again(std::move(session),
                      app_fixture::test_services(std::make_shared<app_fixture::Written>()));
  EXPECT_EQ(again.ui_state.dock, w.h.app.ui_state.dock);
  EXPECT_EQ(again.ui_state.dock.heights.at(Group::Color), color + 40.0f);
}

TEST(DockColumnRoads, AChangedArrangementReachesThePreferencesFileOncePerChange) {
  auto written = std::make_shared<app_fixture::Written>();
  corvanthel_ui::Services services = app_fixture::test_services(written);
  std::vector<std::string> files;
  services.prefs_write =
      [&](std::string_view text) -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    files.emplace_back(text);
    return {};
  };
  app_fixture::Harness h(std::move(services), written);
  for (int i = 0; i < 4; ++i) h.frame();
  EXPECT_TRUE(files.empty());  // the arrangement the program started with is the file's own
  h.app.ui_state.dock.collapsed = {Group::Layers};
  for (int i = 0; i < 3; ++i) h.frame();
  ASSERT_EQ(files.size(), 1u);  // once for the change, then nothing while nothing changes
  auto parsed = corvanthel_base::json::parse(files[0]);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed->as_object().find("panelLayout"), h.app.engine.prefs.panel_layout);
}

TEST(DockColumnRoads, FloatFromTheMenuThenDockBackWithTheDockButton) {
  Window w;
  // The Color group's menu button sits 14 points left of its strip's right edge.
  const uik::Rect col = w.column();
  const uik::Vec2 menu{col.max.x - 14.0f, col.min.y + dock::kStripHeight / 2.0f};
  w.h.backend.click(menu, w.draw());
  w.h.frame();
  const auto entry = w.text_at("Float Panel Group");
  ASSERT_TRUE(entry);
  w.h.backend.click({entry->x + 4.0f, entry->y + 4.0f}, w.draw());
  w.h.frame();
  w.h.frame();  // a new window takes its place once the layout held for two frames
  EXPECT_EQ(w.h.app.ui_state.dock.floating,
            (Groups{Group::Properties, Group::History, Group::Color}));
  EXPECT_EQ(panels::docked_groups(w.h.app.ui_state.panels, w.h.app.ui_state.dock),
            Groups{Group::Layers});
  // Its window: the third floating group, 48 points further than the first.
  const auto place = w.h.backend.ctx().data().get_temp<panels::WindowPlace>(
      uik::Id::from("panel-popup-pos").with(std::uint64_t(Group::Color)));
  const auto first = w.h.backend.ctx().data().get_temp<panels::WindowPlace>(
      uik::Id::from("panel-popup-pos").with(std::uint64_t(Group::Properties)));
  ASSERT_TRUE(place && first);
  // The Dock button ends the header row, 322 points from the title's left edge.
  std::optional<uik::Vec2> title;
  for (const auto& [t, pos] : widget_fixture::texts(w.h.backend.last_output()))
    if (t == "Color" && !title) title = pos;
  ASSERT_TRUE(title);
  EXPECT_NEAR(title->x, place->x, 20.0f);  // inside the window's frame
  w.h.backend.click({title->x + panels::kWindowWidth - 13.0f, title->y + 7.0f}, w.draw());
  w.h.frame();
  const bool docked = std::ranges::find(w.h.app.ui_state.dock.floating, Group::Color) ==
                      w.h.app.ui_state.dock.floating.end();
  EXPECT_TRUE(docked);
  EXPECT_TRUE(w.h.app.ui_state.panels.color);
  EXPECT_EQ(panels::docked_groups(w.h.app.ui_state.panels, w.h.app.ui_state.dock),
            (Groups{Group::Color, Group::Layers}));
}

TEST(DockColumnRoads, AFloatingWindowKeepsItsDistanceFromTheRightEdgeWhenTheWindowIsResized) {
  // The first frames may be laid out at another window size than the one the user (or an
  // automation client) settles on: the Properties window must not be left over the dock.
  Window w;
  w.h.app.ui_state.panels.properties = true;
  w.h.frame();
  w.h.frame();
  const uik::Id key = uik::Id::from("panel-popup-pos").with(std::uint64_t(Group::Properties));
  const auto before = w.h.backend.ctx().data().get_temp<panels::WindowPlace>(key);
  ASSERT_TRUE(before);
  struct Case {
    float width, x;  // the new window width and the window's left edge then
  };
  const Case cases[] = {{1000.0f, before->x + 200.0f},  // wider: follows the edge right
                        {900.0f, before->x + 100.0f},   // narrower: moves left with it
                        {800.0f, before->x}};           // back where it started
  for (const Case& c : cases) {
    w.h.backend.resize({c.width, 600.0f});
    w.h.frame();
    w.h.frame();
    const auto place = w.h.backend.ctx().data().get_temp<panels::WindowPlace>(key);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->x, c.x) << c.width;
  }
  // A window too narrow for the floating one: it stops right of the toolbar.
  w.h.backend.resize({300.0f, 600.0f});
  w.h.frame();
  w.h.frame();
  EXPECT_GE(w.h.backend.ctx().data().get_temp<panels::WindowPlace>(key)->x, 40.0f);
}

TEST(DockColumnRoads, AWindowShownWhileTheWindowIsResizedIsPlacedAgainstTheNewCanvas) {
  // The frame after a resize still holds the canvas the old size laid out.
  Window w;
  w.h.app.ui_state.panels.properties = true;
  w.h.backend.resize({1000.0f, 600.0f});
  for (int i = 0; i < 4; ++i) w.h.frame();
  const auto place = w.h.backend.ctx().data().get_temp<panels::WindowPlace>(
      uik::Id::from("panel-popup-pos").with(std::uint64_t(Group::Properties)));
  ASSERT_TRUE(place);
  EXPECT_EQ(place->x, w.h.app.canvas_rect->max.x - 332.0f);
}

TEST(DockColumnRoads, AutomationSetsTheColumnWidthForTheNextFrame) {
  Window w;
  const float before = w.h.app.canvas_rect->max.x;
  EXPECT_EQ(before, 800.0f - panels::kRailWidth - panels::kDefaultDockWidth);
  const auto reply = w.h.call("ui.set", app_fixture::parse(R"({"dockWidth": 400})"));
  EXPECT_EQ(*reply.find("ok"), corvanthel_base::json::Value(true));
  w.h.frame();
  EXPECT_EQ(w.h.app.canvas_rect->max.x, 800.0f - panels::kRailWidth - 400.0f);
}

}  // namespace

namespace {

using Change = std::function<void(app_fixture::Harness&)>;

// Each change made to both windows, then two frames of each with the built window's pointer
// resting at `resting`: the window that keeps a region draws as the one that builds it.
void expect_kept_follows(Window& kept, Window& built, uik::Vec2 resting,
                         const std::vector<std::pair<const char*, Change>>& changes) {
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(kept.h);
    change(built.h);
    for (int i = 0; i < 2; ++i) {
      built.h.backend.move_to(resting);
      kept.h.backend.frame(kept.draw());
      built.h.backend.frame(built.draw());
      EXPECT_TRUE(widget_fixture::same_last_frame(kept.h.backend, built.h.backend))
          << "frame " << i;
    }
  }
}

// The rail is drawn again from its kept output while nothing it shows changed: after each change
// made without input the window draws as the same window whose pointer rests on the rail below
// its buttons, which builds it every frame.
TEST(DockColumnRoads, AKeptRailFollowsEveryChangeMadeWithoutInput) {
  Window kept, built;
  ASSERT_TRUE(built.h.app.canvas_rect);
  const uik::Vec2 resting{built.h.app.canvas_rect->max.x + panels::kRailWidth * 0.5f, 500.0f};
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](app_fixture::Harness&) {}},
      {"History shown", [](app_fixture::Harness& h) { h.app.ui_state.panels.history = true; }},
      {"Layers collapsed",
       [](app_fixture::Harness& h) {
         h.app.ui_state.dock.collapsed.push_back(dock::Group::Layers);
       }},
      {"Layers open again", [](app_fixture::Harness& h) { h.app.ui_state.dock.collapsed.clear(); }},
      {"Color hidden", [](app_fixture::Harness& h) { h.app.ui_state.panels.color = false; }},
      {"the theme",
       [](app_fixture::Harness& h) { h.app.set_theme(h.backend.ctx(), ThemeKind::Pearl); }},
  };
  expect_kept_follows(kept, built, resting, changes);
}

}  // namespace

namespace {

// A floating window's tab row is drawn again from its kept output while its tab, the theme and
// the language stay: after each change made without input the window draws as the same window
// whose pointer rests right of the row's tabs, which builds it every frame.
TEST(DockColumnRoads, AFloatingWindowsKeptTabsFollowEveryChangeMadeWithoutInput) {
  Window kept, built;
  for (int i = 0; i < 2; ++i) {
    kept.h.frame();
    built.h.frame();
  }
  const std::optional<uik::Vec2> second = built.text_at("Adjustments");
  ASSERT_TRUE(second);
  const uik::Vec2 resting{second->x + 120.0f, second->y + 4.0f};
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](app_fixture::Harness&) {}},
      {"the second tab", [](app_fixture::Harness& h) { h.app.ui_state.dock_tabs.properties = 1; }},
      {"the first again", [](app_fixture::Harness& h) { h.app.ui_state.dock_tabs.properties = 0; }},
      {"the theme",
       [](app_fixture::Harness& h) { h.app.set_theme(h.backend.ctx(), ThemeKind::Pearl); }},
  };
  expect_kept_follows(kept, built, resting, changes);
}

}  // namespace

namespace {

// The Color and Layers groups are drawn again from their kept output while what they show, their
// tabs, their state, the theme and the language stay: after each change made without input the
// window draws as the same window whose pointer rests in the right margin of the Color group, or
// of the Layers group, which builds that group every frame.
TEST(DockColumnRoads, KeptGroupsFollowEveryChangeMadeWithoutInput) {
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](app_fixture::Harness&) {}},
      // The Layers list measured its content at the taller height the frame before.
      {"Properties docked above Layers, Swatches shown and the theme",
       [](app_fixture::Harness& h) {
         h.app.ui_state.dock.floating.clear();
         h.app.ui_state.dock_tabs.color = 1;
         h.app.set_theme(h.backend.ctx(), ThemeKind::Pearl);
       }},
      {"the Color tab", [](app_fixture::Harness& h) { h.app.ui_state.dock_tabs.color = 0; }},
      {"the foreground",
       [](app_fixture::Harness& h) {
         h.app.engine.tool.foreground = {0.9f, 0.2f, 0.1f, 1.0f};
       }},
      {"the background edited",
       [](app_fixture::Harness& h) { h.app.ui_state.color_panel_background = true; }},
      {"the background",
       [](app_fixture::Harness& h) {
         h.app.engine.tool.background = {0.1f, 0.5f, 0.3f, 1.0f};
       }},
      {"the Swatches tab", [](app_fixture::Harness& h) { h.app.ui_state.dock_tabs.color = 1; }},
      {"the Color tab again", [](app_fixture::Harness& h) { h.app.ui_state.dock_tabs.color = 0; }},
      {"Color collapsed",
       [](app_fixture::Harness& h) { h.app.ui_state.dock.collapsed.push_back(Group::Color); }},
      {"Color open again", [](app_fixture::Harness& h) { h.app.ui_state.dock.collapsed.clear(); }},
      {"a shorter Color group",
       [](app_fixture::Harness& h) { h.app.ui_state.dock.heights[Group::Color] = 110.0f; }},
      {"a taller Color group",
       [](app_fixture::Harness& h) { h.app.ui_state.dock.heights[Group::Color] = 220.0f; }},
      {"a layer added",
       [](app_fixture::Harness& h) {
         ASSERT_TRUE(h.app.run("layer.new.layer", corvanthel_base::json::Object{}));
       }},
      {"the theme back",
       [](app_fixture::Harness& h) { h.app.set_theme(h.backend.ctx(), ThemeKind::Ondrel); }},
  };
  for (const bool on_layers : {false, true}) {
    SCOPED_TRACE(on_layers ? "pointer on the Layers group" : "pointer on the Color group");
    Window kept, built;
    const uik::Rect column = built.column();
    expect_kept_follows(
        kept, built,
        {column.max.x - 3.0f, on_layers ? column.max.y - 100.0f : column.min.y + 80.0f}, changes);
  }
}

// Without a document the Layers group and the floating Properties window show their messages
// from their kept output: after each change made without input the window draws as the same
// window whose pointer rests in the Layers group's and then the Properties window's margin.
TEST(DockColumnRoads, KeptMessagesOfGroupsAndWindowsFollowEveryChangeMadeWithoutInput) {
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](app_fixture::Harness&) {}},
      {"the theme",
       [](app_fixture::Harness& h) { h.app.set_theme(h.backend.ctx(), ThemeKind::Pearl); }},
      {"the Adjustments tab",
       [](app_fixture::Harness& h) { h.app.ui_state.dock_tabs.properties = 1; }},
      {"the Properties tab again",
       [](app_fixture::Harness& h) { h.app.ui_state.dock_tabs.properties = 0; }},
      {"Layers collapsed",
       [](app_fixture::Harness& h) { h.app.ui_state.dock.collapsed.push_back(Group::Layers); }},
      {"Layers open again", [](app_fixture::Harness& h) { h.app.ui_state.dock.collapsed.clear(); }},
      {"a document", [](app_fixture::Harness& h) { h.add_document("doc", 64, 48); }},
  };
  for (const bool on_window : {false, true}) {
    SCOPED_TRACE(on_window ? "pointer on the window" : "pointer on the Layers group");
    Window kept(false), built(false);
    // The window waits for a layout that held for two frames.
    for (int i = 0; i < 2; ++i) {
      kept.h.frame();
      built.h.frame();
    }
    ASSERT_TRUE(built.text_at("No document"));
    const std::optional<uik::Vec2> message = built.text_at("No properties");
    ASSERT_TRUE(message);
    const uik::Vec2 resting =
        on_window ? uik::Vec2{message->x + 4.0f, message->y + 4.0f} : uik::Vec2{795.0f, 400.0f};
    expect_kept_follows(kept, built, resting, changes);
  }
}

}  // namespace
}  // namespace dock_column_test

namespace dock_column_test {
namespace {

// The texts a frame drew where its clip lets them be seen.
std::vector<std::string> seen_texts(const uik::FullOutput& out) {
  std::vector<std::string> found;
  for (const auto& c : out.shapes) {
    std::function<void(const uik::Shape&)> walk = [&](const uik::Shape& s) {
      if (const auto* list = std::get_if<std::vector<uik::Shape>>(&s.v)) {
        for (const auto& inner : *list) walk(inner);
      } else if (const auto* t = std::get_if<uik::shape::TextShape>(&s.v)) {
        const uik::Rect at = uik::Rect::from_min_size(t->pos, t->galley->size());
        if (c.clip_rect.contains(at.center())) found.push_back(t->galley->text);
      }
    };
    walk(c.shape);
  }
  return found;
}

// History docked in the column of the default window, beside Color, Properties and Layers: its
// list shows several steps, and follows the current one to the newest step after each edit and
// back to the first after the undos.
TEST(HistoryPanel, ShowsSeveralStepsAndFollowsTheCurrentOne) {
  app_fixture::Harness h({1440.0f, 900.0f});
  h.app.ui_state.dock.floating = {};
  h.app.ui_state.panels.history = true;
  // The status line names the last step too: only the list's rows are counted.
  h.app.ui_state.panels.status_bar = false;
  h.add_document("doc", 64, 48);
  const auto shown = [&](std::string_view label) {
    for (int i = 0; i < 3; ++i) h.frame();
    return std::ranges::count(seen_texts(h.backend.last_output()), label);
  };
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(h.app.run("select.rect", corvanthel_base::json::Object{
                                             {"x", i}, {"y", 0}, {"width", 8}, {"height", 8}}));
  ASSERT_TRUE(h.app.run("layer.new.layer", corvanthel_base::json::Object{}));
  EXPECT_EQ(shown("New Layer"), 1);
  EXPECT_EQ(shown("Open"), 0) << "the oldest step scrolled away";
  EXPECT_GE(shown("Rectangular Marquee"), 3) << "four rows at least, the newest among them";
  for (int i = 0; i < 13; ++i) ASSERT_TRUE(h.app.run("edit.undo", corvanthel_base::json::Object{}));
  EXPECT_EQ(shown("Open"), 1);
  EXPECT_EQ(shown("New Layer"), 0);
}

// With a larger interface font the column widens to its tab titles instead of cutting them.
TEST(DockColumnTabs, TitlesAreWholeAtEveryFontSize) {
  using F = corvanthel_engine::prefs::UiFontSize;
  for (const F size : {F::Small, F::Large, F::ExtraLarge}) {
    SCOPED_TRACE(int(size));
    app_fixture::Harness h({1440.0f, 900.0f});
    h.app.ui_state.dock.floating = {};
    h.app.ui_state.panels.history = true;
    h.app.engine.prefs.interface.ui_font_size = size;
    h.add_document("doc", 64, 48);
    for (int i = 0; i < 4; ++i) h.frame();
    const std::vector<std::string> seen = seen_texts(h.backend.last_output());
    for (const char* title :
         {"Color", "Swatches", "Gradients", "Patterns", "Properties", "Adjustments", "History",
          "Actions", "Layer Comps", "Layers", "Channels", "Paths"})
      EXPECT_EQ(std::ranges::count(seen, title), 1) << title;
  }
}

}  // namespace
}  // namespace dock_column_test
