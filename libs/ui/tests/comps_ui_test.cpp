// The Layer Comps panel: which comp is current, the list's clicks and what they send (the whole
// table of the rows' hit areas), the footer buttons, the list's height, and the panel over an
// application: creating a comp selects it, a failing step reaches the status line, a click in
// the apply column changes the layers' visibility as "layerComp.apply" does.
#include "corvanthel_ui/comps_ui.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.hpp"
#include "corvanthel_doc/comps.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "widget_fixture.hpp"

namespace comps_ui_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace comps = corvanthel_ui::comps_ui;
using corvanthel_doc::Document;
using corvanthel_doc::comps::LayerComp;
using Cmd = std::pair<std::string, json::Value>;

LayerComp comp_of(std::uint32_t id, std::string name, bool vis, bool pos, bool look) {
  LayerComp c;
  c.id = id;
  c.name = std::move(name);
  c.apply_visibility = vis;
  c.apply_position = pos;
  c.apply_appearance = look;
  return c;
}

Document comps_doc() {
  Document d = Document::with_background(
      "d", 8, 8, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
  d.layer_comps.push_back(comp_of(7, "Alpha", true, false, false));
  LayerComp beta = comp_of(9, "Beta", false, true, true);
  // A layer that was never in the document: the comp warns about it.
  const corvanthel_doc::Layer gone("gone", corvanthel_doc::LayerContent::group());
  beta.states.push_back({gone.id, true, std::nullopt, std::nullopt});
  d.layer_comps.push_back(beta);
  return d;
}

TEST(CompsCurrent, SelectedThenLastAppliedThenNone) {
  Document d = comps_doc();
  struct Case {
    std::optional<std::uint32_t> selected, last;
    comps::CurrentComp want;
  };
  const Case cases[] = {
      {9, 7, {true, 9}},
      {5, 7, {true, 7}},  // a deleted selection falls back to the last applied comp
      {5, 4, {false, 4}},  // a last applied comp that is gone is no current comp
      {std::nullopt, std::nullopt, {}},
      {5, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    d.last_applied_comp = c.last;
    const comps::CurrentComp got = comps::current_comp(c.selected, d);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.comp(), c.want.found ? c.want.id : std::nullopt);
  }
}

TEST(CompsCurrent, TheListHeightFollowsThePanelWithinItsBounds) {
  const std::pair<float, float> cases[] = {{100, 80}, {150, 80}, {250, 180}, {390, 320}, {500, 320}};
  for (const auto& [avail, want] : cases) EXPECT_EQ(comps::list_height(avail), want) << avail;
}

// The list body drawn alone in a region `width` wide; each frame's slots are kept.
struct CompsList {
  widget_fixture::Backend b;
  Document doc = comps_doc();
  std::optional<std::uint32_t> selected;
  comps::PendingCommand pending;
  std::optional<std::uint32_t> new_selection;
  float width = 280.0f;
  float pitch = 0.0f;
  CompsList() { uik::install_image_loaders(b.ctx()); }

  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region({{10, 20}, {10 + width, 400}}, [this](uik::Ui& ui) {
      pitch = comps::kRowHeight + ui.spacing().item_spacing.y;
      comps::ListContext list;
      list.last_applied = doc.last_applied_comp;
      list.selected = selected;
      list.document = &doc;
      list.colors = comps::list_colors(ui);
      comps::PendingCommand p;
      std::optional<std::uint32_t> s;
      list.pending = &p;
      list.new_selection = &s;
      comps::comp_rows(ui, list);
      if (p) pending = p;
      if (s) new_selection = s;
    });
  }
  // The point `dx` points right of row `row`'s left edge, in its middle.
  uik::Vec2 at(std::size_t row, float dx) const {
    return {10.0f + dx, 20.0f + float(row) * pitch + comps::kRowHeight * 0.5f};
  }
};

TEST(CompsList, EveryHitAreaOfTheRowsWhole) {
  struct Case {
    const char* what;
    bool applied, saved_state;
    float width;
    std::size_t row;
    float dx;  // from the left edge; negative: from the right edge
    bool twice;
    std::optional<Cmd> want;
    std::optional<std::uint32_t> selects;
  };
  const auto apply = [](std::uint32_t id) {
    return Cmd{"layerComp.apply", json::Object{{"comp", std::uint64_t(id)}}};
  };
  const auto opts = [](std::uint32_t id, const char* key, bool v) {
    return Cmd{"layerComp.setOptions", json::Object{{"comp", std::uint64_t(id)}, {key, v}}};
  };
  const Cmd restore{"layerComp.restoreLastDocumentState", json::Object{}};
  const Cmd clear{"layerComp.updateWarnings", json::Object{{"clear", true}}};
  const Case cases[] = {
      {"last state, nothing applied", false, true, 280, 0, 100, false, std::nullopt, std::nullopt},
      {"last state, no saved state", true, false, 280, 0, 100, false, std::nullopt, std::nullopt},
      {"last state restores", true, true, 280, 0, 100, false, restore, std::nullopt},
      {"appearance toggle", true, true, 280, 1, -14, false, opts(7, "appearance", true),
       std::nullopt},
      {"position toggle", true, true, 280, 1, -36, false, opts(7, "position", true), std::nullopt},
      {"visibility toggle", true, true, 280, 1, -58, false, opts(7, "visibility", false),
       std::nullopt},
      {"toggles of the second comp", true, true, 280, 2, -14, false,
       opts(9, "appearance", false), std::nullopt},
      // In a row 70 points wide the visibility toggle lies inside the apply column.
      {"toggle in the apply column", true, true, 70, 1, 12, false, opts(7, "visibility", false),
       std::nullopt},
      {"warning icon", true, true, 280, 2, 37, false, clear, std::nullopt},
      {"apply column's last point", true, true, 280, 1, 23, false, apply(7), 7},
      {"past the apply column", true, true, 280, 1, 24, false, std::nullopt, 7},
      {"name selects only", true, true, 280, 2, 100, false, std::nullopt, 9},
      {"double click applies", true, true, 280, 2, 100, true, apply(9), 9},
  };
  for (const Case& c : cases) {
    CompsList l;
    l.width = c.width;
    l.doc.last_applied_comp = c.applied ? std::optional<std::uint32_t>(7) : std::nullopt;
    if (c.saved_state) l.doc.last_document_state = comp_of(0, "", true, true, true);
    l.b.frame(l.draw());
    const float dx = c.dx < 0 ? c.width + c.dx : c.dx;
    l.b.click(l.at(c.row, dx), l.draw());
    if (c.twice) l.b.click(l.at(c.row, dx), l.draw());
    if (c.want) {
      ASSERT_TRUE(l.pending) << c.what;
      EXPECT_EQ(*l.pending, *c.want) << c.what;
    } else {
      EXPECT_FALSE(l.pending) << c.what << " sent " << l.pending->first;
    }
    EXPECT_EQ(l.new_selection, c.selects) << c.what;
  }
}

TEST(CompsList, WhatTheRowsDraw) {
  const auto drawn = [](CompsList& l) {
    l.b.frame(l.draw());
    l.b.frame(l.draw());
    std::vector<std::string> out;
    for (const auto& [t, pos] : widget_fixture::texts(l.b.last_output())) out.push_back(t);
    return out;
  };
  CompsList empty;
  empty.doc.layer_comps.clear();
  const auto none = drawn(empty);
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0], "Last Document State");
  EXPECT_TRUE(none[1].starts_with("Capture the visibility"));
  // The check of the last document state while no comp is applied: one icon, in the box.
  const auto icons = widget_fixture::image_rects(empty.b.last_output());
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_NEAR(icons[0].center().x, 10.0f + 14.0f, 0.6f);
  CompsList two;
  two.doc.last_applied_comp = 7;
  EXPECT_EQ(drawn(two), (std::vector<std::string>{"Last Document State", "Alpha", "Beta"}));
  // Alpha: check, three toggles; Beta: three toggles and the warning.
  EXPECT_EQ(widget_fixture::image_rects(two.b.last_output()).size(), 8u);
  // A long name wraps left of the toggles and stays centred in its row.
  CompsList long_name;
  long_name.doc.layer_comps[0].name = "A very long comp name that wraps over lines";
  long_name.b.frame(long_name.draw());
  for (const auto& [t, pos] : widget_fixture::texts(long_name.b.last_output()))
    if (t.starts_with("A very")) {
      EXPECT_GE(pos.x, 10.0f + 30.0f);
      EXPECT_LT(pos.y, 20.0f + long_name.pitch + comps::kRowHeight * 0.5f);
    }
}

TEST(CompsFooter, DeleteAndUpdateNeedASelectionNewNeverDoes) {
  struct Case {
    std::optional<std::uint32_t> selected;
    std::size_t button;  // from the right: Delete, New, Update
    std::optional<Cmd> want;
  };
  const Case cases[] = {
      {std::nullopt, 0, std::nullopt},
      {std::nullopt, 1, Cmd{"layerComp.new", json::Object{}}},
      {std::nullopt, 2, std::nullopt},
      {3, 0, Cmd{"layerComp.delete", json::Object{{"comp", 3u}}}},
      {3, 1, Cmd{"layerComp.new", json::Object{}}},
      {3, 2, Cmd{"layerComp.update", json::Object{{"comp", 3u}}}},
  };
  for (const Case& c : cases) {
    widget_fixture::Backend b;
    uik::install_image_loaders(b.ctx());
    comps::PendingCommand pending;
    const auto draw = widget_fixture::in_region({{0, 0}, {300, 40}}, [&](uik::Ui& ui) {
      ui.with_layout(uik::Layout::right_to_left(uik::Align::Center), [&](uik::Ui& group) {
        comps::footer_buttons(group, c.selected, pending);
      });
    });
    b.frame(draw);
    b.frame(draw);
    auto icons = widget_fixture::image_rects(b.last_output());
    ASSERT_EQ(icons.size(), 3u);
    std::ranges::sort(icons, std::greater{}, [](const uik::Rect& r) { return r.min.x; });
    b.click(icons[c.button].center(), draw);
    EXPECT_EQ(pending, c.want) << c.button;
  }
}

// The panel alone in a region of the application's frame.
struct CompsPanel {
  app_fixture::Harness h;
  std::vector<Cmd> ran;
  float height = 400.0f;
  CompsPanel() {
    uik::install_image_loaders(h.backend.ctx());
    h.add_document("doc");
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), p);
    };
  }
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region({{0, 0}, {260, height}}, [this](uik::Ui& ui) {
      corvanthel_ui::comps_ui::panel(h.app, ui);
    });
  }
  void frame() { h.backend.frame(draw()); }
  // The footer's icons left to right: previous, next, update, new, delete.
  std::vector<uik::Rect> footer() {
    frame();
    frame();
    auto icons = widget_fixture::image_rects(h.backend.last_output());
    float bottom = 0;
    for (const auto& r : icons) bottom = std::max(bottom, r.center().y);
    std::erase_if(icons, [&](const uik::Rect& r) { return r.center().y < bottom - 2.0f; });
    std::ranges::sort(icons, {}, [](const uik::Rect& r) { return r.min.x; });
    return icons;
  }
  void click(uik::Vec2 at) {
    h.backend.click(at, draw());
    frame();
  }
};

TEST(CompsPanel, NoDocumentShowsOnlyItsLabel) {
  app_fixture::Harness h;
  h.backend.frame(widget_fixture::in_region(
      {{0, 0}, {260, 300}}, [&](uik::Ui& ui) { corvanthel_ui::comps_ui::panel(h.app, ui); }));
  const auto texts = widget_fixture::texts(h.backend.last_output());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].first, "No document");
}

TEST(CompsPanel, NewSelectsTheCompStepsNeedCompsAndFailuresReachTheStatus) {
  CompsPanel p;
  auto footer = p.footer();
  ASSERT_EQ(footer.size(), 5u);
  // Without comps the stepping buttons send nothing.
  p.click(footer[0].center());
  p.click(footer[1].center());
  EXPECT_TRUE(p.ran.empty());
  p.click(footer[3].center());
  ASSERT_EQ(p.ran.size(), 1u);
  EXPECT_EQ(p.ran[0], (Cmd{"layerComp.new", json::Object{}}));
  const auto& doc = *p.h.app.engine.active_doc()->doc;
  ASSERT_EQ(doc.layer_comps.size(), 1u);
  EXPECT_EQ(p.h.app.ui_state.selected_comp, doc.layer_comps[0].id);
  // A second comp, then the selected one deleted. The footer moves down as the list grows.
  footer = p.footer();
  p.click(footer[3].center());
  const auto& two = *p.h.app.engine.active_doc()->doc;
  ASSERT_EQ(two.layer_comps.size(), 2u);
  const std::uint32_t second = two.layer_comps[1].id;
  EXPECT_EQ(p.h.app.ui_state.selected_comp, second);
  p.ran.clear();
  footer = p.footer();
  p.click(footer[4].center());
  ASSERT_EQ(p.ran.size(), 1u);
  EXPECT_EQ(p.ran[0], (Cmd{"layerComp.delete", json::Object{{"comp", std::uint64_t(second)}}}));
  // A step the engine refuses: its text is the status line's, marked as an error.
  p.h.app.engine.authorize = [](std::string_view id, const json::Value&) {
    return id == "layerComp.next" ? std::optional<corvanthel_engine::EngineError>(
                                        corvanthel_engine::EngineError::failed("stepping is refused"))
                                  : std::nullopt;
  };
  footer = p.footer();
  p.click(footer[1].center());
  EXPECT_EQ(p.h.app.ui_state.status, "stepping is refused");
  EXPECT_TRUE(p.h.app.ui_state.status_error);
}

TEST(CompsPanel, AClickInTheApplyColumnRestoresVisibilityAsTheCommandDoes) {
  CompsPanel p;
  auto& engine = p.h.app.engine;
  const auto made = engine.execute("layer.new.layer", json::Object{});
  ASSERT_TRUE(made) << to_string(made.error());
  ASSERT_TRUE(engine.execute("layerComp.new", json::Object{{"name", "Shown"}}));
  ASSERT_TRUE(engine.execute("layer.hideLayers", json::Object{}));
  ASSERT_FALSE(engine.active_doc()->doc->layers.back().visible);
  p.frame();
  std::optional<uik::Vec2> name;
  for (const auto& [t, pos] : widget_fixture::texts(p.h.backend.last_output()))
    if (t == "Shown") name = pos;
  ASSERT_TRUE(name);
  p.click({8.0f, name->y + 6.0f});
  ASSERT_FALSE(p.ran.empty());
  EXPECT_EQ(p.ran.back().first, "layerComp.apply");
  EXPECT_TRUE(engine.active_doc()->doc->layers.back().visible);
}

}  // namespace
}  // namespace comps_ui_test
