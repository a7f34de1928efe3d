// The Actions panel: the JSON step form, the live step count, the names and step labels rows
// show, the rows' clicks, and in the whole window recording, playing (also to a failing step)
// and deleting through the "actions." commands.
#include "corvanthel_ui/actions.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/state.hpp"
#include "widget_fixture.hpp"

namespace actions_test {
namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using app_fixture::parse;

TEST(ActionSteps, EachStepIsAnIdAndItsParametersUnchanged) {
  const json::Value fill = parse(R"({"color": [1, 0.5, 0], "opacity": 0.25, "mode": "multiply"})");
  const actions::Action a{"A", {{"layer.flattenImage", json::Object{}}, {"edit.fill", fill}}};
  EXPECT_EQ(actions::action_steps(a), parse(R"([["layer.flattenImage", {}],
                      ["edit.fill", {"color": [1, 0.5, 0], "opacity": 0.25, "mode": "multiply"}]])"));
  EXPECT_EQ(actions::action_steps({"empty", {}}), json::Value(json::Array{}));
}

TEST(ActionSteps, TheLiveCountTakesDocumentChangesOnlyFromTheStart) {
  const std::vector<std::pair<std::string, json::Value>> journal = {
      {"layer.new.layer", json::Object{}},     // before the start
      {"actions.list", json::Object{}},        // an "actions." command
      {"layer.flattenImage", json::Object{}},  // counts
      {"no.suchCommand", json::Object{}},      // no record
      {"document.pixel", json::Object{}},      // changes nothing
      {"layer.new.layer", json::Object{}},     // counts
  };
  ASSERT_NE(corvanthel_engine::commands::find("document.pixel"), nullptr);
  EXPECT_FALSE(corvanthel_engine::commands::find("document.pixel")->mutating);
  EXPECT_EQ(actions::live_steps(journal, 1), 2u);
  EXPECT_EQ(actions::live_steps(journal, 0), 3u);
  EXPECT_EQ(actions::live_steps(journal, 6), 0u);
}

TEST(ActionRows, NamesAndStepLabels) {
  EXPECT_EQ(actions::shown_name("Action 12"), "Action 12");
  EXPECT_EQ(actions::shown_name("Actions"), "Actions");
  EXPECT_EQ(actions::shown_name("Sepia"), "Sepia");
  EXPECT_EQ(actions::step_label("no.suchCommand"), "no.suchCommand");
  // A label with a trailing "…" loses it.
  for (const auto& spec : corvanthel_engine::commands::build()) {
    if (!spec.label.ends_with("…")) continue;
    const std::string want(spec.label.substr(0, spec.label.size() - std::string_view("…").size()));
    EXPECT_EQ(actions::step_label(spec.id), want);
    break;
  }
  EXPECT_EQ(actions::step_label("layer.flattenImage"),
            std::string(corvanthel_engine::commands::find("layer.flattenImage")->label));
}

TEST(ActionRows, PlayMessages) {
  bool error = false;
  EXPECT_EQ(
      actions::play_message(parse(R"({"action": "A", "ran": 2, "failed": {"step": 2, "id": "x.y",
                          "error": "no such layer"}})"),
                            error),
      "Step 3 (x.y) failed: no such layer");
  EXPECT_TRUE(error);
  EXPECT_EQ(actions::play_message(parse(R"({"failed": {"step": "two", "id": 4}})"), error),
            "Step 1 () failed: ");
  EXPECT_EQ(actions::play_message(parse(R"({"action": "A", "ran": 5})"), error), "Played 5 steps");
  EXPECT_FALSE(error);
  EXPECT_EQ(actions::play_message(parse(R"({"ran": -1})"), error), "Played 0 steps");
}

// The rows alone at the top left, over three actions.
struct RowsFrame {
  widget_fixture::Backend b;
  std::vector<actions::Action> list{
      {"Action 1", {{"layer.flattenImage", json::Object{}}}}, {"Action 2", {}}, {"Sepia", {}}};
  std::optional<std::size_t> selected;
  std::vector<bool> expanded;
  std::optional<std::size_t> play;
  std::optional<std::size_t> recording_into;
  std::size_t recorded = 0;
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region(
        uik::Rect::from_min_size({0.0f, 0.0f}, {280.0f, 400.0f}), [this](uik::Ui& ui) {
          ui.spacing_mut().item_spacing.y = 0.0f;
          actions::ListState s{list, selected, expanded, recording_into, recorded, std::nullopt};
          const uik::Color32 c = uik::Color32::from_gray(200);
          actions::list(ui, s, {c, c, c, c, c, c});
          play = s.play_request;
        });
  }
};

TEST(ActionRows, TheTriangleExpandsTheRowSelectsAndADoubleClickPlays) {
  RowsFrame f;
  f.b.frame(f.draw());
  // Elsewhere on the second row: selected only.
  f.b.click({100.0f, actions::kActionRowHeight * 1.5f}, f.draw());
  EXPECT_EQ(f.selected, std::optional<std::size_t>(1));
  EXPECT_TRUE(f.expanded.empty());
  // The triangle of the first row: selected and expanded; its step row follows.
  f.b.click({12.0f, actions::kActionRowHeight * 0.5f}, f.draw());
  EXPECT_EQ(f.selected, std::optional<std::size_t>(0));
  EXPECT_EQ(f.expanded, std::vector<bool>{true});
  f.b.frame(f.draw());
  std::vector<std::string> texts;
  for (const auto& [t, pos] : widget_fixture::texts(f.b.last_output())) texts.push_back(t);
  const std::string flatten = actions::step_label("layer.flattenImage");
  EXPECT_EQ(texts, (std::vector<std::string>{"Action 1", "1 steps", flatten, "Action 2", "0 steps",
                                             "Sepia", "0 steps"}));
  // The third row now stands one step row lower; the list grows to it when expanded.
  const float third = actions::kActionRowHeight * 2.5f + actions::kStepRowHeight;
  f.b.click({5.0f, third}, f.draw());
  EXPECT_EQ(f.expanded, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(f.play, std::nullopt);
  f.b.advance_time(2.0);
  f.b.click({100.0f, third}, f.draw());
  f.b.click({100.0f, third}, f.draw());
  EXPECT_EQ(f.play, std::optional<std::size_t>(2));
}

TEST(ActionRows, ARecordingCountsItsStepsAndNoActionsShowTheHint) {
  RowsFrame f;
  f.recording_into = 1;
  f.recorded = 3;
  f.b.frame(f.draw());
  std::vector<std::string> texts;
  for (const auto& [t, pos] : widget_fixture::texts(f.b.last_output())) texts.push_back(t);
  EXPECT_EQ(texts[3], "3 steps");
  f.list.clear();
  f.b.frame(f.draw());
  const auto hint = widget_fixture::texts(f.b.last_output());
  ASSERT_EQ(hint.size(), 1u);
  EXPECT_EQ(hint[0].first, "Record ● a sequence of edits, then play ▶ it on any document.");
}

// The window with the Actions tab alone in the dock, over a document with one layer besides
// its background.
struct ActionsWindow {
  app_fixture::Harness h;
  ActionsWindow() {
    auto& p = h.app.ui_state.panels;
    p.color = p.properties = p.layers = p.navigator = p.character = false;
    p.history = true;
    h.app.ui_state.dock.floating.clear();
    h.app.ui_state.dock_tabs.history = 1;
    h.add_document("doc");
    EXPECT_TRUE(h.app.run("layer.new.layer", json::Object{}));
    h.frame();
  }
  std::vector<std::pair<std::string, uik::Vec2>> texts() const {
    return widget_fixture::texts(h.backend.last_output());
  }
  std::optional<uik::Vec2> text_at(std::string_view text) const {
    for (const auto& [t, pos] : texts())
      if (t == text && pos.x > 400.0f) return pos;
    return std::nullopt;
  }
  // The footer's icon buttons left to right (Stop, Play, Create, Delete; Record is a circle):
  // the icons of the panel larger than the rows' 11-point play icons.
  // They stand below the rows, within five 24-point items of the rows' left edge.
  std::vector<uik::Rect> footer() const {
    std::vector<uik::Rect> out;
    const auto first = text_at("Action 1");
    if (!first) return out;
    const float left = first->x - 44.0f;
    for (const uik::Rect& r : widget_fixture::image_rects(h.backend.last_output()))
      if (r.min.x >= left - 2.0f && r.max.x <= left + 5.0f * 26.0f && r.min.y > first->y + 12.0f &&
          r.width() > 12.0f && r.width() < 30.0f)
        out.push_back(r);
    std::ranges::sort(out, {}, [](const uik::Rect& r) { return r.min.x; });
    return out;
  }
  void click(uik::Vec2 at) {
    h.backend.click(at, [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    });
    h.frame();
  }
};

TEST(ActionsPanelRoads, RecordingCountsOnlyTheDocumentChangeAndStopKeepsIt) {
  ActionsWindow w;
  actions::begin_recording(w.h.app);
  ASSERT_TRUE(actions::panel_state(w.h.app).recording);
  EXPECT_EQ(w.h.app.ui_state.selected_action, std::optional<std::size_t>(0));
  EXPECT_EQ(w.h.app.ui_state.action_flags, std::vector<bool>{true});
  w.h.frame();
  EXPECT_TRUE(w.text_at("0 steps"));
  ASSERT_TRUE(w.h.app.run("actions.list", json::Object{}));
  w.h.frame();
  EXPECT_TRUE(w.text_at("0 steps"));
  ASSERT_TRUE(w.h.app.run("layer.flattenImage", json::Object{}));
  w.h.frame();
  EXPECT_TRUE(w.text_at("1 steps"));
  // Beginning again while recording does nothing.
  actions::begin_recording(w.h.app);
  EXPECT_EQ(actions::panel_state(w.h.app).actions.size(), 1u);
  ASSERT_TRUE(w.h.app.run("actions.stop", json::Object{}));
  EXPECT_FALSE(actions::panel_state(w.h.app).recording);
  w.h.frame();
  ASSERT_EQ(actions::panel_state(w.h.app).actions.size(), 1u);
  EXPECT_EQ(actions::action_steps(actions::panel_state(w.h.app).actions[0]),
            parse(R"([["layer.flattenImage", {}]])"));
  EXPECT_TRUE(w.text_at("1 steps"));
  EXPECT_TRUE(w.text_at(actions::step_label("layer.flattenImage")));
}

TEST(ActionsPanelRoads, PlayingToAFailingThirdStepReportsItInTheStatusLine) {
  ActionsWindow w;
  const std::uint64_t layer = w.h.app.engine.active_doc()->active_layer()->value;
  actions::begin_recording(w.h.app);
  ASSERT_TRUE(w.h.app.run("layer.new.layer", json::Object{}));
  ASSERT_TRUE(w.h.app.run("layer.new.layer", json::Object{}));
  const json::Value hide = json::Object{{"layer", layer}, {"visible", false}};
  ASSERT_TRUE(w.h.app.run("layer.setProps", hide));
  ASSERT_TRUE(w.h.app.run("actions.stop", json::Object{}));
  // Without the layer the third step fails as the command itself does.
  ASSERT_TRUE(w.h.app.run("layer.select", json::Object{{"layer", layer}}));
  ASSERT_TRUE(w.h.app.run("layer.delete", json::Object{}));
  const auto refused = w.h.app.engine.execute("layer.setProps", hide);
  ASSERT_FALSE(refused);
  w.h.frame();
  const auto row = w.text_at("Action 1");
  ASSERT_TRUE(row);
  w.click({row->x, row->y + 6.0f});
  EXPECT_EQ(w.h.app.ui_state.selected_action, std::optional<std::size_t>(0));
  const auto buttons = w.footer();
  ASSERT_EQ(buttons.size(), 4u);
  w.click(buttons[1].center());  // Play selection
  EXPECT_EQ(w.h.app.ui_state.status,
            "Step 3 (layer.setProps) failed: " + corvanthel_engine::to_string(refused.error()));
  EXPECT_TRUE(w.h.app.ui_state.status_error);
  // The two steps before it stay done.
  EXPECT_EQ(w.h.app.engine.active_doc()->doc->layers.size(), 5u);
}

TEST(ActionsPanelRoads, DeletingTheFirstOfThreeKeepsTheOthersExpanded) {
  ActionsWindow w;
  for (int i = 0; i < 3; ++i) {
    actions::begin_recording(w.h.app);
    ASSERT_TRUE(w.h.app.run("actions.stop", json::Object{}));
  }
  w.h.app.ui_state.action_flags = {false, true, true};
  w.h.app.ui_state.selected_action = 0;
  // The list's height follows its rows from the frame after they first show.
  w.h.frame();
  w.h.frame();
  const auto buttons = w.footer();
  ASSERT_EQ(buttons.size(), 4u);
  w.click(buttons[3].center());  // Delete
  EXPECT_EQ(actions::panel_state(w.h.app).actions.size(), 2u);
  EXPECT_EQ(w.h.app.ui_state.action_flags, (std::vector<bool>{true, true}));
  EXPECT_EQ(w.h.app.ui_state.selected_action, std::nullopt);
  EXPECT_TRUE(w.text_at("Action 2"));
  EXPECT_FALSE(w.text_at("Action 1"));
  // Nothing selected: Delete and Play do nothing.
  w.click(buttons[3].center());
  w.click(buttons[1].center());
  EXPECT_EQ(actions::panel_state(w.h.app).actions.size(), 2u);
}

}  // namespace
}  // namespace actions_test
