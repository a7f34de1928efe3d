// The tool table: a tool added in this file (its row and handlers here, one line to add it)
// works through the canvas like a built-in one, and the canvas routes by the rows.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/canvas_tool_menu.hpp"
#include "tools/tool_row.hpp"

namespace tool_table_test {
namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;

// ---- the added tool: a stamp that records what reaches it ----

struct StampLog {
  std::string phases;  // 'p' press, 'd' drag, 'r' release, 'k' digit key
  std::vector<std::array<double, 2>> at;
  std::vector<double> fractions;
  int hovers = 0;
};
StampLog stamp_log;

tools::Press stamp_press(const EditContext&, const canvas::ToolEvent& e, canvas::Mods) {
  stamp_log.phases += 'p';
  stamp_log.at.push_back({e.x, e.y});
  return tools::Press::Drag;
}
bool stamp_drag(const EditContext&, const canvas::ToolEvent& e, canvas::Mods) {
  stamp_log.phases += 'd';
  stamp_log.at.push_back({e.x, e.y});
  return true;
}
// Leaves the drag to the canvas to finish, which for a tool without a finish does nothing.
bool stamp_release(const EditContext&, const canvas::ToolEvent& e) {
  stamp_log.phases += 'r';
  stamp_log.at.push_back({e.x, e.y});
  return false;
}
void stamp_hover(const EditContext&, double, double, canvas::Mods) { ++stamp_log.hovers; }
bool stamp_key(const EditContext&, bool, double fraction) {
  stamp_log.phases += 'k';
  stamp_log.fractions.push_back(fraction);
  return true;
}
canvas_cursor::Choice stamp_cursor(const canvas_cursor::Inputs&) {
  return tools::system_cursor(uik::CursorIcon::PointingHand);
}

constexpr tools::ToolSpec kStamp = [] {
  tools::ToolSpec s;
  s.name = "Stamp";
  s.label = "Stamp Tool";
  s.key = 'Q';
  s.group = "stamp";
  s.menu = tools::ContextMenu::Selection;
  s.cursor = stamp_cursor;
  s.press = stamp_press;
  s.drag = stamp_drag;
  s.release = stamp_release;
  s.hover = stamp_hover;
  s.opacity_key = stamp_key;
  return s;
}();

// ---- the application with one 400 × 300 document, fit at 100 % below the tab strip ----

struct StampCanvas {
  app_fixture::Harness h;
  StampCanvas() {
    stamp_log = {};
    app_fixture::without_chrome(h.app);  // the canvas alone, as wide as the window leaves it
    h.add_document("doc", 400, 300);
    h.frame();
  }
  uik::NullBackend::UiFn draw() {
    return [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    };
  }
  // A screen point of document point (x, y).
  uik::Vec2 screen(float x, float y) const {
    return canvas::ViewXform::active(h.app)->to_screen({x, y});
  }
};

TEST(ToolTable, AnAddedToolIsOneRowAndWorksThroughTheCanvas) {
  tools::ExtraTool added(kStamp);  // the one line that adds the tool
  const Tool stamp = added.tool();
  EXPECT_EQ(static_cast<std::size_t>(stamp), kToolCount);
  EXPECT_EQ(name(stamp), "Stamp");
  EXPECT_EQ(label(stamp), "Stamp Tool");
  EXPECT_EQ(tool_from_name("stamp tool"), stamp);
  EXPECT_EQ(key_group(stamp), std::vector<Tool>{stamp});
  EXPECT_EQ(all_tools().size(), kToolCount + 1);

  StampCanvas c;
  c.h.app.ui_state.tool = stamp;

  std::vector<std::string> commands;
  c.h.app.command_hook = [&](std::string_view id, const corvanthel_base::json::Value&) {
    commands.emplace_back(id);
  };

  // Over the canvas: the row's cursor, and the hover handler each frame.
  c.h.backend.move_to(c.screen(100, 100));
  c.h.frame();
  c.h.frame();
  EXPECT_EQ(c.h.backend.last_output().platform_output.cursor_icon, uik::CursorIcon::PointingHand);
  EXPECT_GE(stamp_log.hovers, 1);

  // Digit keys reach the row's key handler, not the layer's opacity.
  c.h.backend.key(uik::Key::Num5);
  c.h.frame();
  EXPECT_EQ(stamp_log.fractions, std::vector<double>{0.5});
  stamp_log.phases.clear();
  stamp_log.at.clear();

  // A drag: the press where it started, moves through the drag handler, the release where it
  // ended, all in document pixels; the canvas finishes the drag without a command.
  c.h.backend.drag(c.screen(100, 100), c.screen(180, 140), c.draw(), 4);
  ASSERT_GE(stamp_log.phases.size(), 3u);
  EXPECT_EQ(stamp_log.phases.front(), 'p');
  EXPECT_EQ(stamp_log.phases.back(), 'r');
  EXPECT_EQ(stamp_log.phases.find_first_not_of('d', 1), stamp_log.phases.size() - 1)
      << stamp_log.phases;
  EXPECT_NEAR(stamp_log.at.front()[0], 100.0, 1e-3);
  EXPECT_NEAR(stamp_log.at.front()[1], 100.0, 1e-3);
  EXPECT_NEAR(stamp_log.at.back()[0], 180.0, 1e-3);
  EXPECT_NEAR(stamp_log.at.back()[1], 140.0, 1e-3);
  EXPECT_FALSE(c.h.app.gestures.drag.has_value());
  EXPECT_TRUE(commands.empty());

  // A click is a press and a release.
  stamp_log.phases.clear();
  c.h.backend.click(c.screen(50, 60), c.draw());
  EXPECT_EQ(stamp_log.phases, "pr");

  // A secondary click opens the row's context menu.
  c.h.backend.click(c.screen(50, 60), c.draw(), uik::PointerButton::Secondary);
  ASSERT_TRUE(c.h.app.ui_state.canvas_tool_menu.has_value());
  EXPECT_EQ(c.h.app.ui_state.canvas_tool_menu->tool, stamp);
  EXPECT_EQ(canvas_tool_menu::entries(*c.h.app.ui_state.canvas_tool_menu).data(),
            canvas_tool_menu::selection_entries(false).data());
}

TEST(ToolTable, TheAddedRowGoesWithItsScope) {
  {
    tools::ExtraTool added(kStamp);
    EXPECT_EQ(tool_from_name("Stamp"), added.tool());
  }
  EXPECT_EQ(tools::table().size(), kToolCount);
  EXPECT_EQ(tool_from_name("Stamp"), std::nullopt);
}

TEST(ToolTable, RowsHaveDistinctNamesAndAToolbarGroup) {
  std::set<std::string_view> names;
  for (const tools::ToolSpec* row : tools::table()) {
    EXPECT_TRUE(names.insert(row->name).second) << row->name;
    EXPECT_FALSE(row->group.empty()) << row->name;
  }
  EXPECT_EQ(names.size(), kToolCount);
}

}  // namespace
}  // namespace tool_table_test
