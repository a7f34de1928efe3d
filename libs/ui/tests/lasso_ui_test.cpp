// The Lasso's straight segments through the canvas's pointer entry: Alt during a drag, corner
// clicks, closing near the start, Alt let go with the button down, and a lasso begun with Alt.
#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_ui/lasso_ui.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "gesture_recorder.hpp"
#include "tools/tool_row.hpp"

namespace lasso_ui_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::parse;
using gesture_fixture::Call;
using gesture_fixture::Canvas;

// Steps as "d x y", "m x y", "u x y", the phase letter followed by "A" while Alt is held.
void lasso_steps(Canvas& c, std::string_view steps) {
  std::istringstream in{std::string(steps)};
  std::string word;
  while (in >> word) {
    double x = 0, y = 0;
    in >> x >> y;
    const canvas::Phase phase = word[0] == 'd'   ? canvas::Phase::Pressed
                                : word[0] == 'm' ? canvas::Phase::Dragged
                                                 : canvas::Phase::Released;
    canvas::tool_event(c.app, {phase, 1.0f, x, y}, canvas::Mods{.alt = word.size() > 1});
  }
}

TEST(LassoUi, StraightSegmentsTable) {
  struct Row {
    const char* name;
    const char* steps;
    bool enter;
    const char* expected;
  };
  const Row rows[] = {
      {"alt mid-drag leaves the outline open; a click near the start closes it",
       "d 1 1 m 20 1 mA 20 20 uA 20 20 dA 20 20 uA 20 20 d 1.5 1.5", false,
       R"([["select.lasso", {"points": [[1.0, 1.0], [20.0, 1.0], [20.0, 20.0]], "mode": "replace",
            "antiAlias": true}]])"},
      {"the open outline sends nothing yet", "d 1 1 m 20 1 mA 20 20 uA 20 20", false, "[]"},
      {"alt let go with the button down adds a corner and resumes freehand",
       "d 1 1 m 10 1 mA 10 10 mA 15 12 m 20 10 u 20 10", false,
       R"([["select.lasso", {"points": [[1.0, 1.0], [10.0, 1.0], [15.0, 12.0], [20.0, 10.0]],
            "mode": "replace", "antiAlias": true}]])"},
      {"begun with alt, straight segments wait for alt pressed again",
       "dA 1 1 mA 10 1 m 10 10 mA 10 20 uA 10 20", true,
       R"([["select.lasso", {"points": [[1.0, 1.0], [10.0, 1.0], [10.0, 10.0]],
            "mode": "subtract", "antiAlias": true}]])"},
  };
  Canvas c;
  c.app.ui_state.tool = Tool::Lasso;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c.add_document(row.name);
    c.app.gestures.drag.reset();
    lasso_ui::lasso(c.app) = {};
    c.recorder.calls.clear();
    lasso_steps(c, row.steps);
    if (row.enter) lasso_ui::commit(c.app);
    std::vector<Call> expected;
    const auto listed = parse(row.expected);
    for (const auto& call : listed.as_array())
      expected.push_back({call.as_array()[0].as_string(), call.as_array()[1]});
    EXPECT_EQ(c.recorder.take(), expected);
  }
}

// The keys latched in the Modifier Keys panel count as held for the lasso tools only: a plain
// drag of the Lasso takes the selection mode they give, the Rectangular Marquee's does not.
TEST(LassoUi, ModifierKeyLatchesCountAsHeldForTheLassoTools) {
  struct Row {
    Tool tool;
    bool shift, alt;
    const char* mode;
  };
  const Row rows[] = {
      {Tool::Lasso, false, false, "replace"},
      {Tool::Lasso, true, false, "add"},
      {Tool::Lasso, false, true, "subtract"},
      {Tool::Lasso, true, true, "intersect"},
      {Tool::RectMarquee, true, false, "replace"},
      {Tool::RectMarquee, false, true, "replace"},
  };
  Canvas c;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << tools::spec(row.tool).name << " shift " << row.shift << " alt " << row.alt);
    c.add_document("latches");
    c.app.ui_state.tool = row.tool;
    c.app.gestures.drag.reset();
    lasso_ui::lasso(c.app) = {};
    corvanthel_ui::canvas::latched_keys(c.app).shift = row.shift;
    corvanthel_ui::canvas::latched_keys(c.app).alt = row.alt;
    c.recorder.calls.clear();
    for (const auto& [phase, x, y] : {std::tuple{canvas::Phase::Pressed, 1.0, 1.0},
                                      std::tuple{canvas::Phase::Dragged, 20.0, 1.0},
                                      std::tuple{canvas::Phase::Dragged, 20.0, 20.0},
                                      std::tuple{canvas::Phase::Released, 20.0, 20.0}})
      canvas::tool_event(c.app, {phase, 1.0f, x, y}, canvas::Mods{});
    const auto calls = c.recorder.take();
    ASSERT_EQ(calls.size(), 1u);
    const corvanthel_base::json::Value* mode = calls[0].params.find("mode");
    ASSERT_NE(mode, nullptr) << calls[0].id;
    EXPECT_EQ(*mode, corvanthel_base::json::Value(row.mode)) << calls[0].id;
  }
  // A latched Cmd stands for Ctrl, the command key here, as the held key would give.
  corvanthel_ui::canvas::latched_keys(c.app) = {};
  corvanthel_ui::canvas::latched_keys(c.app).command = true;
  for (const Tool tool : {Tool::Lasso, Tool::PolygonLasso, Tool::MagneticLasso, Tool::Brush}) {
    const canvas::Mods m = canvas::tool_mods(c.app, tool, canvas::Mods{});
    const bool latched = tool != Tool::Brush;
    EXPECT_EQ(m.ctrl && m.command, latched) << tools::spec(tool).name;
    EXPECT_FALSE(m.shift || m.alt);
  }
}

}  // namespace
}  // namespace lasso_ui_test
