// The Paths panel on the null backend: its rows, the path the commands act on, the names new
// and duplicated paths take, and the commands its rows and buttons send.
#include <gtest/gtest.h>

#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "gesture_recorder.hpp"
#include "widget_fixture.hpp"

namespace paths_panel_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::parse;
using gesture_fixture::Call;
using gesture_fixture::Canvas;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

void set_path(Canvas& c, const std::string& name, bool closed = true) {
  ASSERT_TRUE(
      c.app.run("path.set", parse(R"({"name": ")" + name + R"(", "path": {"subpaths": [
      {"closed": )" + (closed ? "true" : "false") +
                                  R"(, "knots": [{"anchor": [4, 4], "in": [4, 4], "out": [4, 4]},
                                 {"anchor": [40, 4], "in": [40, 4], "out": [40, 4]},
                                 {"anchor": [40, 30], "in": [40, 30], "out": [40, 30]}]}]}})")));
}

const corvanthel_doc::Document& doc_of(Canvas& c) { return *c.app.engine.active_doc()->doc; }

std::vector<std::string> names(Canvas& c) {
  std::vector<std::string> out;
  const auto* state = c.app.engine.active_doc();
  for (const auto& row : vector_ui::path_rows(*state->doc, state->active_layer()))
    out.push_back(row.name + "=" + row.key());
  return out;
}

TEST(PathsPanel, RowsNamesAndTheActivePath) {
  Canvas c;
  EXPECT_EQ(vector_ui::active_path_name(c.app), std::nullopt);
  set_path(c, "Path 1");
  set_path(c, "Path 3");
  set_path(c, "work", false);
  ASSERT_TRUE(c.app.run("shape.create", parse(R"({"kind": "rect", "rect": [1, 1, 5, 5]})")));
  const std::string shape = doc_of(c).layer(*c.app.engine.active_doc()->active_layer())->name;
  EXPECT_EQ(names(c), (std::vector<std::string>{"Path 1=Path 1", "Path 3=Path 3", "Work Path=work",
                                                shape + " Shape Path=layer"}));
  // "Path 3" is taken: a new path is "Path 4"; duplicates count up from 1.
  EXPECT_EQ(vector_ui::next_path_name(doc_of(c)), "Path 4");
  EXPECT_EQ(vector_ui::copy_name(doc_of(c), "Logo"), "Logo copy 1");
  set_path(c, "Logo copy 1");
  EXPECT_EQ(vector_ui::copy_name(doc_of(c), "Logo"), "Logo copy 2");
  // The selected row wins; a name this document lacks falls back to the work path.
  EXPECT_EQ(vector_ui::active_path_name(c.app), "work");
  c.app.selected_path = "Path 3";
  EXPECT_EQ(vector_ui::active_path_name(c.app), "Path 3");
  c.app.selected_path = "elsewhere";
  EXPECT_EQ(vector_ui::active_path_name(c.app), "work");
  // Loading as a selection ends the pen's open subpath and names the path it drew.
  c.app.selected_path = "Path 3";
  pen_tool::pen(c.app).active = pen_tool::Active{direct_select::PathRef::work(), 0, false};
  c.recorder.calls.clear();
  ASSERT_TRUE(vector_ui::path_to_selection(c.app, parse(R"({"feather": 1})")));
  EXPECT_FALSE(pen_tool::pen(c.app).active.has_value());
  EXPECT_EQ(c.app.selected_path, "work");
  EXPECT_EQ(c.recorder.take(),
            (std::vector<Call>{{"path.toSelection", parse(R"({"feather": 1, "name": "work"})")}}));
}

TEST(PathsPanel, NoPathToSelect) {
  Canvas c;
  const auto r = vector_ui::path_to_selection(c.app, json::Value());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "No path to make a selection from: draw one with the Pen tool or select one in the "
            "Paths panel.");
}

TEST(PathsPanel, RowsAndButtonsSendTheirCommands) {
  Canvas c;
  set_path(c, "Path 1");
  set_path(c, "work");
  widget_fixture::Backend backend;
  const uik::Rect region = uik::Rect::from_min_size({0, 0}, {260, 300});
  const auto draw =
      widget_fixture::in_region(region, [&c](uik::Ui& ui) { vector_ui::paths_panel(c.app, ui); });
  backend.frame(draw);
  const auto texts = widget_fixture::texts(backend.last_output());
  const auto at = [&texts](std::string_view t) {
    for (const auto& [s, pos] : texts)
      if (s == t) return pos;
    ADD_FAILURE() << "no text " << t;
    return uik::Vec2{};
  };
  // The rows in order, 36 points apart.
  const uik::Vec2 saved = at("Path 1"), work = at("Work Path");
  EXPECT_NEAR(work.y - saved.y, 36.0f, 0.5f);
  c.recorder.calls.clear();
  // A click selects the saved path; the fill button acts on it with the foreground colour.
  backend.click({saved.x, saved.y + 4.0f}, draw);
  EXPECT_EQ(c.app.selected_path, "Path 1");
  // The button row below the list (the region's height less 34) and its gaps: seven 24-point
  // buttons 2 points apart.
  const auto button = [](int i) {
    return uik::Vec2{12.0f + 26.0f * float(i), 300.0f - 34.0f + 7.0f + 12.0f};
  };
  backend.click(button(0), draw);
  backend.frame(draw);
  // The new path button names "Path 2".
  backend.click(button(5), draw);
  backend.frame(draw);
  EXPECT_EQ(
      c.recorder.take(),
      (std::vector<Call>{{"path.fill", parse(R"({"name": "Path 1", "color": "#000000"})")},
                         {"path.set", parse(R"({"name": "Path 2", "path": {"subpaths": []}})")}}));
}

}  // namespace

namespace {

TEST(PathsPanel, TheMenuLoadsTheActivePathWithoutAName) {
  Canvas c;
  set_path(c, "work");
  c.recorder.calls.clear();
  widget_fixture::Backend backend;
  backend.frame([&c](corvanthel_uikit::Context& ctx) {
    EXPECT_TRUE(menus::invoke(c.app, ctx, "path.toSelection", json::Object{}));
  });
  EXPECT_EQ(c.recorder.take(),
            (std::vector<Call>{{"path.toSelection", parse(R"({"name": "work"})")}}));
}

}  // namespace
}  // namespace paths_panel_test
