// The canvas tool menu: which list a tool opens, what is available, and what choosing runs.
#include <gtest/gtest.h>

#include "corvanthel_ui/canvas_tool_menu.hpp"
#include "gesture_recorder.hpp"

namespace canvas_tool_menu_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::parse;
using gesture_fixture::Canvas;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// Gives one string per entry in menu order, with a dash for a separator, so separators count in
// the sizes checked below.
std::vector<std::string> ids(std::span<const canvas_tool_menu::Entry> entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.emplace_back(e.id.empty() ? "-" : e.id);
  return out;
}

TEST(CanvasToolMenu, OpensForSelectionToolsAndThePen) {
  Canvas c;
  for (const Tool t : all_tools()) {
    const bool opens = t == Tool::RectMarquee || t == Tool::EllipseMarquee || t == Tool::Lasso ||
                       t == Tool::PolygonLasso || t == Tool::MagicWand ||
                       t == Tool::ObjectSelection || t == Tool::Pen;
    // Cleared before each tool, so a menu opened for the previous one cannot pass for this one's.
    c.app.ui_state.canvas_tool_menu.reset();
    EXPECT_EQ(canvas_tool_menu::open(c.app, t, {10, 10}), opens) << name(t);
    EXPECT_EQ(c.app.ui_state.canvas_tool_menu.has_value(), opens) << name(t);
  }
  // Lasso does open a menu, so the refusal comes from the NaN coordinate.
  EXPECT_FALSE(canvas_tool_menu::open(c.app, Tool::Lasso, {std::nanf(""), 1}));
}

// entries works from the Menu's own fields, with no app. A selection swaps the marquee's short
// list for a longer one. A transform outranks both tool and selection: m still holds the Pen and a
// selection at the end, yet just the six transform entries are listed.
TEST(CanvasToolMenu, ListsByToolSelectionAndTransform) {
  canvas_tool_menu::Menu m;
  m.tool = Tool::RectMarquee;
  EXPECT_EQ(ids(canvas_tool_menu::entries(m)),
            (std::vector<std::string>{"select.all", "select.reselect", "select.colorRange", "-",
                                      "select.loadSelection"}));
  m.has_selection = true;
  const auto with = ids(canvas_tool_menu::entries(m));
  EXPECT_EQ(with.size(), 24u);
  EXPECT_EQ(with.front(), "select.deselect");
  EXPECT_EQ(with.back(), "edit.fade");
  m.tool = Tool::Pen;
  EXPECT_EQ(ids(canvas_tool_menu::entries(m)).size(), 29u);
  m.transform = true;
  EXPECT_EQ(ids(canvas_tool_menu::entries(m)),
            (std::vector<std::string>{"edit.freeTransform", "edit.transform.scale",
                                      "edit.transform.rotate", "edit.transform.skew",
                                      "edit.transform.distort", "edit.transform.perspective"}));
}

// An id is available if the open menu lists it and it is enabled. Nothing is selected here, so the
// marquee's list has no select.deselect.
TEST(CanvasToolMenu, AvailableOnlyForEnabledEntriesOfTheOpenMenu) {
  Canvas c;
  ASSERT_TRUE(canvas_tool_menu::open(c.app, Tool::RectMarquee, {10, 10}));
  const auto& m = *c.app.ui_state.canvas_tool_menu;
  EXPECT_TRUE(canvas_tool_menu::available(c.app, m, "select.all"));
  // An entry of another menu, a separator's empty id and an unknown id.
  EXPECT_FALSE(canvas_tool_menu::available(c.app, m, "select.deselect"));
  EXPECT_FALSE(canvas_tool_menu::available(c.app, m, ""));
  EXPECT_FALSE(canvas_tool_menu::available(c.app, m, "no.such"));
}

// entry_enabled judges one id from a menu's fields, even for a menu that was never opened. The
// path's name tells its kind: work can be deleted but not made the clipping path, while a named
// path such as Path 1 can become it.
TEST(CanvasToolMenu, PathEntriesFollowThePathAndLayer) {
  Canvas c;
  canvas_tool_menu::Menu m;
  m.tool = Tool::Pen;
  // No path: the path entries are off; the layer still resolves for isolation.
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(c.app, m, "path.fill"));
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(c.app, m, "path.toSelection"));
  EXPECT_TRUE(canvas_tool_menu::entry_enabled(c.app, m, "select.isolateLayers"));
  // The layer's own shape path can be neither deleted nor made the clipping path.
  m.path = "layer";
  m.has_path = true;
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(c.app, m, "path.delete"));
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(c.app, m, "path.clippingPath.set"));
  EXPECT_TRUE(canvas_tool_menu::entry_enabled(c.app, m, "path.toSelection"));
  m.path = "work";
  EXPECT_TRUE(canvas_tool_menu::entry_enabled(c.app, m, "path.delete"));
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(c.app, m, "path.clippingPath.set"));
  m.path = "Path 1";
  EXPECT_TRUE(canvas_tool_menu::entry_enabled(c.app, m, "path.clippingPath.set"));
  // Not a shape layer: no shape entries.
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(c.app, m, "layer.combineShapes.unite"));
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(c.app, m, "view.newGuidesFromShape"));
}

TEST(CanvasToolMenu, ChoosingOpensDialogsOrRuns) {
  Canvas c;
  uik::Context& ctx = c.backend.ctx();
  // "Make Work Path…" opens its dialog with the tolerance 0.5 to 10, default 2.
  c.app.ui_state.tool = Tool::Lasso;
  // Without a selection the lasso gets the short list, which has no select.toWorkPath, and
  // choosing that id would just close the menu.
  ASSERT_TRUE(c.app.run("select.all", json::Object{}));
  ASSERT_TRUE(canvas_tool_menu::open(c.app, Tool::Lasso, {10, 10}));
  canvas_tool_menu::choose(c.app, ctx, "select.toWorkPath");
  EXPECT_FALSE(c.app.ui_state.canvas_tool_menu.has_value());
  ASSERT_FALSE(c.app.ui_state.dialogs.empty());
  // Keys that begin with two underscores describe the dialog; the others are the command's
  // parameters. The label has no ellipsis here, while the one for path.fill below keeps it.
  const auto& fields = c.app.ui_state.dialogs.back().fields;
  EXPECT_EQ(*fields.find("__command"), json::Value("select.toWorkPath"));
  EXPECT_EQ(*fields.find("__label"), json::Value("Make Work Path"));
  EXPECT_EQ(*fields.find("__filter"), json::Value(true));
  EXPECT_EQ(*fields.find("__spec"), json::Value(R"({"tolerance":0.5..10=2})"));
  // "Fill Path…" starts with the foreground colour.
  c.app.engine.tool.foreground = {1.0f, 0.5f, 0.0f, 1.0f};
  c.app.ui_state.active_path = "Path 1";
  ASSERT_TRUE(canvas_tool_menu::open(c.app, Tool::Pen, {10, 10}));
  canvas_tool_menu::choose(c.app, ctx, "path.fill");
  // The first dialog is still in the list, so the new one is read from the back. Half green is 0.5
  // × 255 = 127.5, rounded to 128, which is 80 in hexadecimal; alpha is left out of the text.
  const auto& fill = c.app.ui_state.dialogs.back().fields;
  EXPECT_EQ(*fill.find("color"), json::Value("#ff8000"));
  EXPECT_EQ(*fill.find("name"), json::Value("Path 1"));
  EXPECT_EQ(*fill.find("__label"), json::Value("Fill Path…"));
  // "Delete Path" runs on the path.
  c.recorder.calls.clear();
  ASSERT_TRUE(canvas_tool_menu::open(c.app, Tool::Pen, {10, 10}));
  canvas_tool_menu::choose(c.app, ctx, "path.delete");
  // Deleting needs no form, so it runs at once with the active path as its name.
  ASSERT_EQ(c.recorder.calls.size(), 1u);
  EXPECT_EQ(c.recorder.calls[0].params, parse(R"({"name": "Path 1"})"));
  // A disabled or foreign id does nothing but close the menu.
  c.recorder.calls.clear();
  ASSERT_TRUE(canvas_tool_menu::open(c.app, Tool::RectMarquee, {10, 10}));
  // The same id ran from the Pen's menu just above, but the marquee's list does not hold it.
  canvas_tool_menu::choose(c.app, ctx, "path.delete");
  EXPECT_FALSE(c.app.ui_state.canvas_tool_menu.has_value());
  EXPECT_TRUE(c.recorder.calls.empty());
}

// The forms of the path dialogs, each key with its slider's range and its start value as the
// dialog table gives them; the path (under the key its command reads), the colour and the
// numeric transform start as given.
TEST(CanvasToolMenu, PathDialogsShowTheirForms) {
  // spec is the exact text of the form: a range with its start value after the equals sign,
  // choices split by bars, a bool or free text. start holds the parameters set beforehand. A
  // default such as opacity 100 stays in the spec with no key in start, while path.transform has
  // its numbers in both. edit.defineCustomShape passes the path as path, because name is a text
  // field there and starts empty.
  const struct {
    const char* id;
    const char* spec;
    const char* start;
  } cases[] = {
      {"path.fill",
       R"({"color":text,"opacity":0..100=100,"feather":0..250=0,"antiAlias":bool=true})",
       R"({"color":"#000000","name":"Path 1"})"},
      {"path.stroke",
       R"({"tool":"brush|pencil|eraser"="brush","size":1..500=10,"color":text,"opacity":0..100=100})",
       R"({"color":"#000000","name":"Path 1"})"},
      {"path.transform",
       R"({"translateX":-30000..30000=0,"translateY":-30000..30000=0,"scaleX":0.01..100=1,"scaleY":0.01..100=1,"angle":-360..360=0})",
       R"({"angle":0.0,"name":"Path 1","scaleX":1.0,"scaleY":1.0,"translateX":0.0,"translateY":0.0})"},
      {"path.toSelection",
       R"({"feather":0..250=0,"antiAlias":bool=true,"mode":"replace|add|subtract|intersect"="replace"})",
       R"({"name":"Path 1"})"},
      {"path.clippingPath.set", R"({"flatness":0..100=0})", R"({"name":"Path 1"})"},
      {"edit.defineCustomShape", R"({"name":text})", R"({"name":"","path":"Path 1"})"},
  };
  Canvas c;
  uik::Context& ctx = c.backend.ctx();
  c.app.engine.tool.foreground = {0.0f, 0.0f, 0.0f, 1.0f};
  c.app.ui_state.active_path = "Path 1";
  for (const auto& k : cases) {
    // Emptied so that the dialog at the back comes from this round's choice. The menu is opened
    // again as well, since choosing closes it.
    c.app.ui_state.dialogs.clear();
    ASSERT_TRUE(canvas_tool_menu::open(c.app, Tool::Pen, {10, 10}));
    canvas_tool_menu::choose(c.app, ctx, k.id);
    ASSERT_FALSE(c.app.ui_state.dialogs.empty()) << k.id;
    const json::Object& fields = c.app.ui_state.dialogs.back().fields;
    EXPECT_EQ(*fields.find("__spec"), json::Value(k.spec)) << k.id;
    // The parameters are compared as one object, so an unexpected key fails as well as a missing
    // one.
    json::Object given;
    for (const auto& [key, value] : fields)
      if (!key.starts_with("__")) given.insert_or_assign(key, value);
    EXPECT_EQ(json::Value(given), parse(k.start)) << k.id;
  }
}

// The menu closes during a frame, once its tool differs from the current one, and not at the
// moment the tool is set. The current tool is made Lasso before opening so that the first frame
// finds the two equal.
TEST(CanvasToolMenu, ClosesWhenTheToolChanges) {
  Canvas c;
  c.app.ui_state.tool = Tool::Lasso;
  ASSERT_TRUE(canvas_tool_menu::open(c.app, Tool::Lasso, {10, 10}));
  c.frame();
  EXPECT_TRUE(c.app.ui_state.canvas_tool_menu.has_value());
  c.app.ui_state.tool = Tool::Brush;
  c.frame();
  EXPECT_FALSE(c.app.ui_state.canvas_tool_menu.has_value());
}

// Automation tells two failures apart: no open menu, and an id the open menu does not offer. A
// refused id leaves the menu open here, so select.all can follow, whereas calling choose directly
// with a foreign id closes it.
TEST(CanvasToolMenu, DrivenThroughAutomation) {
  Canvas c;
  EXPECT_EQ(c.call("ui.context.choose", parse(R"({"id": "select.all"})")),
            app_fixture::error("no canvas context menu is open"));
  (void)c.pointer(
      R"({"tool": "lasso", "button": "right", "events": [{"x": 5, "y": 5, "kind": "down"}]})");
  const json::Value menu = *c.call("ui.inspect").find("result")->find("canvasToolMenu");
  ASSERT_TRUE(menu.is_object());
  EXPECT_EQ(*menu.find("tool"), json::Value("Lasso"));
  const auto& entries = menu.find("entries")->as_array();
  // These are the five entries listed without a selection, the separator at index 3 included.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], parse(R"({"label": "Select All", "id": "select.all", "enabled": true})"));
  EXPECT_EQ(entries[3], parse(R"({"separator": true})"));
  EXPECT_EQ(c.call("ui.context.choose", parse(R"({"id": "select.deselect"})")),
            app_fixture::error("context action is unavailable"));
  // dialog is null because select.all runs at once without a form. The lines after it check both
  // effects, the selection made and the menu closed.
  EXPECT_EQ(c.call("ui.context.choose", parse(R"({"id": "select.all"})")),
            app_fixture::ok(parse(R"({"command": "select.all", "dialog": null})")));
  EXPECT_TRUE(c.app.engine.documents[0].doc->selection.has_value());
  EXPECT_FALSE(c.app.ui_state.canvas_tool_menu.has_value());
  EXPECT_EQ(c.call("ui.context.choose", parse(R"({"id": "select.all"})")),
            app_fixture::error("no canvas context menu is open"));
}

}  // namespace
}  // namespace canvas_tool_menu_test
