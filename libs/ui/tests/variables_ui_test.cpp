// The Variables dialog: its state from a document's variables of every kind and back through
// confirmation, the cleaning of its lists, the data set navigator's table, the pages' messages,
// and a data set defined and applied through the dialog that changes a text layer's text and a
// layer's visibility in one undo step.
#include "corvanthel_ui/variables_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/variables.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/state.hpp"
#include "widget_fixture.hpp"

namespace variables_ui_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace vui = corvanthel_ui::variables_ui;
namespace vars = corvanthel_doc::variables;
using app_fixture::parse;

TEST(VariablesState, EveryKindToTheStateAndBackThroughConfirm) {
  app_fixture::Harness h;
  h.add_document("doc");
  const auto made = h.app.run("type.create", json::Object{{"text", "Hi"}, {"x", 4.0}, {"y", 20.0}});
  ASSERT_TRUE(made);
  const std::uint64_t text_layer = made->find("layer")->as_uint();
  const std::uint64_t background = h.app.engine.active_doc()->doc->layers.front().id.value;
  vars::Variables v;
  v.defs.push_back({"shown", corvanthel_doc::LayerId{background}, {vars::VarKind::visibility{}}});
  v.defs.push_back(
      {"title", corvanthel_doc::LayerId{text_layer}, {vars::VarKind::textReplacement{}}});
  v.defs.push_back({"photo", corvanthel_doc::LayerId{background},
                    {vars::VarKind::pixelReplacement{vars::PixelMethod::conform,
                                                     vars::PixelAlign::bottomRight, true}}});
  v.data_sets.push_back({"First",
                         {{"shown", {vars::Value::visibility{false}}},
                          {"title", {vars::Value::text{"Hello"}}},
                          {"photo", {vars::Value::pixels{"/tmp/a.png"}}}}});
  const json::Value state = vui::to_state(v);
  const json::Value want = parse(R"({"defs": [
      {"name": "shown", "layer": )" + std::to_string(background) + R"(, "type": "visibility",
       "method": "fit", "align": "center", "clip": false},
      {"name": "title", "layer": )" + std::to_string(text_layer) + R"(, "type": "textReplacement",
       "method": "fit", "align": "center", "clip": false},
      {"name": "photo", "layer": )" + std::to_string(background) + R"(, "type": "pixelReplacement",
       "method": "conform", "align": "bottomRight", "clip": true}],
    "dataSets": [{"name": "First", "values": [
      {"variable": "shown", "kind": "visibility", "value": false},
      {"variable": "title", "kind": "text", "value": "Hello"},
      {"variable": "photo", "kind": "pixels", "value": "/tmp/a.png"}]}]})");
  EXPECT_EQ(state, want);
  // Confirming the state without Apply sends both lists and gives the document the same record.
  std::vector<std::string> ran;
  h.app.command_hook = [&](std::string_view id, const json::Value&) { ran.emplace_back(id); };
  const auto done = vui::confirm(h.app, json::Object{{"__variables", state}});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*done, json::Value(json::Object{{"defined", true}}));
  EXPECT_EQ(ran, (std::vector<std::string>{"image.variables.define", "image.variables.dataSets"}));
  EXPECT_EQ(h.app.engine.active_doc()->doc->variables, v);
  EXPECT_EQ(vui::to_state(h.app.engine.active_doc()->doc->variables), want);
  // A failing definition list stops there: the data sets are not sent, nothing applied.
  ran.clear();
  const auto bad = vui::confirm(
      h.app, json::Object{{"__variables", parse(R"({"defs": [{"name": "x", "type": "visibility"}],
                                                    "dataSets": []})")},
                          {"__apply", "First"}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("a def needs `layer`"), std::string::npos)
      << bad.error().message;
  EXPECT_EQ(ran, (std::vector<std::string>{"image.variables.define"}));
}

TEST(VariablesState, NormalizeKeepsTheObjectsOfArraysOnly) {
  struct Case {
    const char* text;  // nullptr: nothing there
    std::size_t objects;
  };
  const Case cases[] = {
      {nullptr, 0}, {"null", 0}, {"{}", 0}, {R"({"name": "a"})", 0}, {R"("text")", 0},
      {"3", 0}, {"[]", 0}, {R"([1, "a", null, {"name": "a"}, [], {}])", 2},
  };
  for (const Case& c : cases) {
    const json::Value v = c.text ? parse(c.text) : json::Value();
    const auto got = vui::normalize(c.text ? &v : nullptr);
    EXPECT_EQ(got.size(), c.objects) << (c.text ? c.text : "(none)");
  }
  const json::Value mixed = parse(R"([1, {"name": "a"}, "x", {"name": "b"}])");
  const auto got = vui::normalize(&mixed);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(json::Value(got[0]), parse(R"({"name": "a"})"));
  EXPECT_EQ(json::Value(got[1]), parse(R"({"name": "b"})"));
}

std::vector<json::Object> named_sets(std::size_t n) {
  std::vector<json::Object> out;
  for (std::size_t i = 1; i <= n; ++i)
    out.push_back(json::Object{{"name", "S" + std::to_string(i)}, {"values", json::Array{}}});
  return out;
}

TEST(VariablesNavigator, TheButtonsTable) {
  struct Case {
    std::size_t sets, current;
    const char* button;  // nullptr: no click
    std::size_t want_sets, want_current;
    const char* label;
  };
  const Case cases[] = {
      {0, 0, nullptr, 0, 0, "Data Set: (none)  (0/0)"},
      {0, 0, "New", 1, 0, "Data Set: Data Set 1  (1/1)"},
      {3, 0, "Delete", 2, 0, "Data Set: S2  (1/2)"},
      {3, 2, "Delete", 2, 1, "Data Set: S2  (2/2)"},
      {1, 0, "Delete", 0, 0, "Data Set: (none)  (0/0)"},
      {3, 0, "\u25c0", 3, 0, "Data Set: S1  (1/3)"},
      {3, 2, "\u25b6", 3, 2, "Data Set: S3  (3/3)"},
      {3, 1, "\u25b6", 3, 2, "Data Set: S3  (3/3)"},
      {3, 1, "\u25c0", 3, 0, "Data Set: S1  (1/3)"},
      {2, 1, "New", 3, 2, "Data Set: Data Set 3  (3/3)"},
  };
  for (const Case& c : cases) {
    widget_fixture::Backend b;
    std::vector<json::Object> sets = named_sets(c.sets);
    std::size_t current = c.current;
    const auto draw = widget_fixture::in_region(
        {{0, 0}, {600, 40}}, [&](uik::Ui& ui) { vui::data_set_nav(ui, current, sets); });
    b.frame(draw);
    const auto texts = widget_fixture::texts(b.last_output());
    const bool has_delete = std::ranges::any_of(texts, [](const auto& t) { return t.first == "Delete"; });
    EXPECT_EQ(has_delete, c.sets > 0);
    if (c.button) {
      const auto at = std::ranges::find_if(texts, [&](const auto& t) { return t.first == c.button; });
      ASSERT_NE(at, texts.end()) << c.button;
      b.click(at->second + uik::Vec2{2.0f, 4.0f}, draw);
    }
    EXPECT_EQ(sets.size(), c.want_sets) << (c.button ? c.button : "-");
    EXPECT_EQ(current, c.want_current) << (c.button ? c.button : "-");
    EXPECT_EQ(vui::nav_label(current, sets), c.label);
  }
}

// The application with one document holding a text layer, its Variables dialog open.
struct VariablesDialog {
  app_fixture::Harness h;
  std::uint64_t text_layer = 0;
  std::uint64_t dialog = 0;
  VariablesDialog() {
    h.add_document("doc");
    const auto made =
        h.app.run("type.create", json::Object{{"text", "Before"}, {"x", 4.0}, {"y", 20.0}});
    EXPECT_TRUE(made);
    text_layer = made->find("layer")->as_uint();
    const auto opened = corvanthel_ui::menus::invoke(h.app, h.backend.ctx(),
                                                     "image.variables.define", json::Object{});
    EXPECT_TRUE(opened);
    dialog = opened->find("dialog")->as_uint();
    settle();
  }
  json::Object& form() { return h.app.ui_state.dialogs.back().fields; }
  json::Value& state() { return *form().find("__variables"); }
  std::optional<uik::Vec2> text_at(std::string_view text) {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  }
  void click(std::string_view text, uik::Vec2 nudge = {3.0f, 5.0f}) {
    const auto at = text_at(text);
    ASSERT_TRUE(at) << text;
    // Apart from the click before, so that no two make a double click.
    h.backend.advance_time(1.0);
    h.backend.click(*at + nudge, [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    });
    // The dialog takes its new size over the next frames.
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) h.frame();
  }
  const corvanthel_doc::Document& doc() { return *h.app.engine.active_doc()->doc; }
};

TEST(VariablesDialog, ADataSetDefinedAndAppliedInOneUndoStep) {
  VariablesDialog d;
  ASSERT_TRUE(d.text_at("+ Add variable"));
  d.click("+ Add variable");
  d.click("+ Add variable");
  const auto& defs = d.state().as_object().find("defs")->as_array();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(*defs[0].find("name"), json::Value("var1"));
  EXPECT_EQ(*defs[1].find("name"), json::Value("var2"));
  // Both start on the first layer choice (the background, first in walk order) as visibility
  // variables; the second is bound to the text layer's text, as its drop-downs would set it.
  const std::uint64_t background = d.doc().layers.front().id.value;
  EXPECT_EQ(*defs[0].find("layer"), json::Value(background));
  json::Object& second = d.state().as_object().find("defs")->as_array()[1].as_object();
  second.insert_or_assign("layer", d.text_layer);
  second.insert_or_assign("type", "textReplacement");
  d.settle();
  d.click("Data Sets");
  ASSERT_TRUE(d.text_at("Data Set: (none)  (0/0)"));
  d.click("New");
  ASSERT_TRUE(d.text_at("Data Set: Data Set 1  (1/1)"));
  // The new set gained a value of each variable's kind.
  const auto& values = d.state().as_object().find("dataSets")->as_array()[0].find("values")->as_array();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], parse(R"({"variable": "var1", "kind": "visibility", "value": true})"));
  EXPECT_EQ(values[1], parse(R"({"variable": "var2", "kind": "text", "value": ""})"));
  // Untick Visible, type the text into the second row's field.
  d.click("Visible", {-10.0f, 6.0f});
  const auto var2 = d.text_at("var2");
  ASSERT_TRUE(var2);
  d.h.backend.click(*var2 + uik::Vec2{150.0f, 6.0f}, [&](uik::Context& c) {
    d.h.app.logic(c);
    d.h.app.ui(c);
  });
  d.h.backend.text("After");
  d.settle();
  d.settle();
  const auto& edited = d.state().as_object().find("dataSets")->as_array()[0].find("values")->as_array();
  EXPECT_EQ(*edited[0].find("value"), json::Value(false));
  EXPECT_EQ(*edited[1].find("value"), json::Value("After"));
  d.click("Apply");
  EXPECT_EQ(*d.form().find("__apply"), json::Value("Data Set 1"));
  const std::size_t past = d.h.app.engine.active_doc()->history.past().size();
  d.click("OK");
  EXPECT_TRUE(d.h.app.ui_state.dialogs.empty());
  const auto* text = std::get_if<corvanthel_doc::text::TextLayer>(
      &d.doc().layer(corvanthel_doc::LayerId{d.text_layer})->content.kind);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "After");
  EXPECT_FALSE(d.doc().layers.front().visible);
  // The definitions and the data sets are steps of their own; the apply is one step for both.
  ASSERT_GT(d.h.app.engine.active_doc()->history.past().size(), past);
  ASSERT_TRUE(d.h.app.run("edit.undo", json::Object{}));
  const auto* undone = std::get_if<corvanthel_doc::text::TextLayer>(
      &d.doc().layer(corvanthel_doc::LayerId{d.text_layer})->content.kind);
  EXPECT_EQ(undone->text, "Before");
  EXPECT_TRUE(d.doc().layers.front().visible);
}

TEST(VariablesDialog, PagesShowTheirMessagesAndCleanTheirLists) {
  VariablesDialog d;
  EXPECT_TRUE(d.text_at("Variables bind a layer's visibility, text or pixels to a named data slot."));
  // A definition list with a non-object element shows and keeps only the objects.
  d.state().as_object().insert_or_assign(
      "defs", parse(R"([7, {"name": "keep", "type": "visibility"}, "x"])"));
  d.settle();
  EXPECT_EQ(d.state().as_object().find("defs")->as_array().size(), 1u);
  d.click("Data Sets");
  EXPECT_TRUE(d.text_at("Data Set: (none)  (0/0)"));
  // Without definitions the Data Sets page asks for one; "__cur" past the end shows the first.
  d.state().as_object().insert_or_assign("defs", json::Array{});
  d.settle();
  EXPECT_TRUE(d.text_at("Define at least one variable first."));
  d.state().as_object().insert_or_assign(
      "defs", parse(R"([{"name": "keep", "type": "visibility"}])"));
  d.state().as_object().insert_or_assign(
      "dataSets", parse(R"([{"name": "A", "values": []}, {"name": "B", "values": []}])"));
  d.form().insert_or_assign("__cur", 9u);
  d.settle();
  EXPECT_TRUE(d.text_at("Data Set: A  (1/2)"));
  EXPECT_EQ(*d.form().find("__cur"), json::Value(0u));
  // Without a document only the message shows.
  ASSERT_TRUE(d.h.app.run("file.close", json::Object{{"save", false}}));
  d.settle();
  EXPECT_TRUE(d.text_at("Open a document to define variables."));
  EXPECT_FALSE(d.text_at("Data Set: A  (1/2)"));
}

}  // namespace
}  // namespace variables_ui_test
