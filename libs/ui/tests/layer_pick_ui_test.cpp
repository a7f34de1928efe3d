// The canvas's pick-layer menu: the list "layer.pickAt" gives for a point with three layers
// over it (hidden and adjustment layers left out), nothing over transparency, the width rule,
// and the menu in the window: kept inside it, Escape closing it, a choice selecting the layer,
// also when a secondary press on the canvas opened it.
#include "corvanthel_ui/layer_pick_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/state.hpp"
#include "widget_fixture.hpp"

namespace layer_pick_ui_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace pick = corvanthel_ui::layer_pick_ui;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;

Layer painted(std::string name, corvanthel_geom::Rect where) {
  corvanthel_raster::Surface s(corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
  s.fill_rect(where, std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f});
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

// A 64 × 48 document: Bottom, Middle and Top over (10, 10); Hidden there but hidden; an
// adjustment layer; Aside only at the right.
struct PickWindow {
  app_fixture::Harness h;
  std::vector<std::pair<std::string, json::Value>> ran;
  PickWindow() {
    Document doc("doc", 64, 48, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8);
    doc.layers.emplace_back(painted("Bottom", {0, 0, 64, 48}));
    doc.layers.emplace_back(painted("Aside", {40, 0, 64, 48}));
    doc.layers.emplace_back(painted("Middle", {5, 5, 20, 20}));
    Layer hidden = painted("Hidden", {0, 0, 64, 48});
    hidden.visible = false;
    doc.layers.emplace_back(std::move(hidden));
    doc.layers.emplace_back(Layer("Invert", LayerContent(corvanthel_doc::adjust::Adjustment{
                                                corvanthel_doc::adjust::Adjustment::Invert{}})));
    doc.layers.emplace_back(painted("Top", {8, 8, 12, 12}));
    h.app.engine.add_document(std::move(doc), std::nullopt);
    h.app.sync_views();
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), p);
    };
    h.frame();
  }
  std::vector<std::string> names_at(double x, double y) {
    std::vector<std::string> out;
    for (const auto& [id, name] : pick::layers_at(h.app.engine, x, y)) out.push_back(name);
    return out;
  }
  std::optional<uik::Vec2> text_at(std::string_view text) const {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  }
};

TEST(LayerPick, ThreeLayersUnderThePointTopmostFirst) {
  PickWindow w;
  using V = std::vector<std::string>;
  EXPECT_EQ(w.names_at(10.5, 10.5), (V{"Top", "Middle", "Bottom"}));
  EXPECT_EQ(w.names_at(50, 10), (V{"Aside", "Bottom"}));
  EXPECT_EQ(w.names_at(std::nan(""), 10), V{});
  EXPECT_EQ(w.names_at(10, INFINITY), V{});
  // Nothing under the point: no menu, and an open one closes.
  ASSERT_TRUE(pick::open(w.h.app, {100, 100}, 10, 10));
  ASSERT_TRUE(w.h.app.ui_state.layer_menu);
  EXPECT_EQ(w.h.app.ui_state.layer_menu->entries.size(), 3u);
  EXPECT_FALSE(pick::open(w.h.app, {100, 100}, 500, 500));
  EXPECT_FALSE(w.h.app.ui_state.layer_menu);
}

TEST(LayerPick, WidthRule) {
  EXPECT_EQ(pick::list_width(0, 4), 140.0f);
  EXPECT_EQ(pick::list_width(200, 4), 216.0f);
  EXPECT_EQ(pick::list_width(300, 30), 360.0f);
}

TEST(LayerPick, TheMenuStaysInsideAndAChoiceSelectsTheLayer) {
  PickWindow w;
  ASSERT_TRUE(pick::open(w.h.app, {795, 595}, 10, 10));  // the window's bottom-right corner
  w.h.frame();
  w.h.frame();
  const auto top = w.text_at("Top");
  ASSERT_TRUE(top);
  EXPECT_LT(top->x, 795.0f - 100.0f);
  EXPECT_LT(top->y, 595.0f - 60.0f);
  // Escape closes it without a selection.
  w.h.backend.key(uik::Key::Escape);
  w.h.frame();
  EXPECT_FALSE(w.h.app.ui_state.layer_menu);
  ASSERT_TRUE(pick::open(w.h.app, {200, 200}, 10, 10));
  w.h.frame();
  w.h.frame();
  const auto middle = w.text_at("Middle");
  ASSERT_TRUE(middle);
  w.ran.clear();
  w.h.backend.click({middle->x + 4.0f, middle->y + 6.0f}, [&](uik::Context& c) {
    w.h.app.logic(c);
    w.h.app.ui(c);
  });
  EXPECT_FALSE(w.h.app.ui_state.layer_menu);
  const auto* state = w.h.app.engine.active_doc();
  ASSERT_TRUE(state->active_layer());
  EXPECT_EQ(state->doc->layer(*state->active_layer())->name, "Middle");
  EXPECT_EQ(state->selected_layers().size(), 1u);
  ASSERT_FALSE(w.ran.empty());
  EXPECT_EQ(w.ran.back().first, "layer.select");
}

// A secondary press on the canvas through automation: with the Move tool, or with the command
// key whatever the tool, it opens the menu of the layers under the point; a release, or the
// primary button, opens nothing.
TEST(LayerPick, SecondaryPressWithTheMoveToolOpensTheMenu) {
  struct Case {
    const char* params;
    std::vector<std::string> listed;  // empty: no menu
  };
  const std::vector<std::string> aside_bottom{"Aside", "Bottom"};
  const Case cases[] = {
      {R"({"tool": "move", "button": "right",
           "events": [{"x": 50, "y": 10, "kind": "down"}, {"x": 50, "y": 10, "kind": "up"}]})",
       aside_bottom},
      {R"({"tool": "brush", "button": "secondary", "modifiers": {"command": true},
           "events": [{"x": 50, "y": 10, "kind": "down"}]})",
       aside_bottom},
      {R"({"tool": "move", "button": "right", "events": [{"x": 10.5, "y": 10.5, "kind": "down"}]})",
       {"Top", "Middle", "Bottom"}},
      {R"({"tool": "move", "button": "right", "events": [{"x": 50, "y": 10, "kind": "up"}]})", {}},
      {R"({"tool": "move", "events": [{"x": 50, "y": 10, "kind": "down"},
                                      {"x": 50, "y": 10, "kind": "up"}]})",
       {}},
  };
  for (const Case& c : cases) {
    PickWindow w;
    const json::Value reply = w.h.call("ui.pointer", app_fixture::parse(c.params));
    EXPECT_EQ(*reply.find("ok"), json::Value(true)) << c.params;
    const auto& menu = w.h.app.ui_state.layer_menu;
    ASSERT_EQ(menu.has_value(), !c.listed.empty()) << c.params;
    if (!menu) continue;
    std::vector<std::string> listed;
    for (const auto& [id, name] : menu->entries) listed.push_back(name);
    EXPECT_EQ(listed, c.listed) << c.params;
    EXPECT_FALSE(w.h.app.ui_state.canvas_tool_menu) << c.params;
  }
}

TEST(LayerPick, ChoosingFromTheSecondaryPressMenuSelectsTheLayer) {
  PickWindow w;
  (void)w.h.call("ui.pointer", app_fixture::parse(R"({"tool": "move", "button": "right",
      "events": [{"x": 50, "y": 10, "kind": "down"}, {"x": 50, "y": 10, "kind": "up"}]})"));
  ASSERT_TRUE(w.h.app.ui_state.layer_menu);
  w.h.frame();
  w.h.frame();
  const auto aside = w.text_at("Aside");
  ASSERT_TRUE(aside);
  w.ran.clear();
  w.h.backend.click({aside->x + 4.0f, aside->y + 6.0f}, [&](uik::Context& c) {
    w.h.app.logic(c);
    w.h.app.ui(c);
  });
  EXPECT_FALSE(w.h.app.ui_state.layer_menu);
  const auto* state = w.h.app.engine.active_doc();
  ASSERT_TRUE(state->active_layer());
  EXPECT_EQ(state->doc->layer(*state->active_layer())->name, "Aside");
  ASSERT_FALSE(w.ran.empty());
  EXPECT_EQ(w.ran.back().first, "layer.select");
}

}  // namespace
}  // namespace layer_pick_ui_test
