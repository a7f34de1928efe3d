// The Magnetic Lasso on a synthetic image with one sharp vertical edge and a synthetic clock:
// anchors, automatic anchors, double clicks, stepping back and closing into "select.lasso".
#include <gtest/gtest.h>

#include <cmath>

#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_ui/magnetic_ui.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "gesture_recorder.hpp"

namespace magnetic_ui_test {
namespace {

using namespace corvanthel_ui;
using gesture_fixture::Canvas;
namespace json = corvanthel_base::json;

// A canvas whose left 30 columns are black and the rest white, Magnetic Lasso in hand, the
// clock at `now` milliseconds.
struct Magnet : Canvas {
  double now = 1000.0;
  Magnet() {
    app.clock_ms = [this] { return now; };
    EXPECT_TRUE(
        app.run("select.rect", json::Object{{"x", 0}, {"y", 0}, {"width", 30}, {"height", 48}}));
    EXPECT_TRUE(app.run("edit.fill", json::Object{{"color", json::Array{0, 0, 0}}}));
    EXPECT_TRUE(app.run("select.deselect", json::Object{}));
    app.ui_state.tool = Tool::MagneticLasso;
    recorder.calls.clear();
  }
  void press(double x, double y, canvas::Mods mods = {}) {
    canvas::tool_event(app, {canvas::Phase::Pressed, 1.0f, x, y}, mods);
    canvas::tool_event(app, {canvas::Phase::Released, 1.0f, x, y}, mods);
  }
  std::size_t anchors() const {
    return magnetic_ui::magnetic(app) ? magnetic_ui::magnetic(app)->anchors.size() : 0;
  }
};

TEST(MagneticUi, EdgeImageIsTheCompositeLuminance) {
  Magnet m;
  const auto edges = magnetic_ui::edge_image(*m.app.engine.active_doc()->doc);
  ASSERT_EQ(edges.width, 64);
  ASSERT_EQ(edges.height, 48);
  EXPECT_EQ(edges.gray[0], 0.0f);
  EXPECT_NEAR(edges.gray[63], 1.0f, 1e-6);  // white: 0.2126 + 0.7152 + 0.0722
}

TEST(MagneticUi, TheWireFollowsTheEdgeAndAnchorsStepBack) {
  Magnet m;
  m.app.ui_state.tool_options.magnetic_frequency = 100.0f;  // an anchor every 10 pixels
  // The first click snaps onto the edge between columns 29 and 30.
  m.press(27.0, 5.0);
  ASSERT_EQ(m.app.ui_state.polygon_points.size(), 1u);
  const double edge_x = m.app.ui_state.polygon_points[0][0];
  EXPECT_NEAR(edge_x, 30.0, 1.0);
  // Hovering 35 pixels further down follows the edge and fixes 10-pixel stretches while more
  // than 15 pixels are left: two automatic anchors.
  magnetic_ui::hover(m.app, 33.0, 40.0);
  EXPECT_EQ(m.anchors(), 3u);
  for (const auto& p : m.app.ui_state.polygon_points) EXPECT_NEAR(p[0], edge_x, 1.0);
  for (const auto& p : magnetic_ui::magnetic(m.app)->preview) EXPECT_NEAR(p[0], edge_x, 1.0);
  // A click a second later adds the preview with an anchor at its end.
  m.now += 1000.0;
  m.press(33.0, 40.0);
  EXPECT_EQ(m.anchors(), 4u);
  EXPECT_NEAR(m.app.ui_state.polygon_points.back()[1], 40.5, 1.0);
  // Backspace's step: back to the previous anchor.
  const std::size_t before = magnetic_ui::magnetic(m.app)->anchors[2] + 1;
  magnetic_ui::remove_anchor(m.app);
  EXPECT_EQ(m.anchors(), 3u);
  EXPECT_EQ(m.app.ui_state.polygon_points.size(), before);
  // Stepping back past the start cancels the outline.
  for (int i = 0; i < 3; ++i) magnetic_ui::remove_anchor(m.app);
  EXPECT_FALSE(magnetic_ui::magnetic(m.app).has_value());
  EXPECT_TRUE(m.app.ui_state.polygon_points.empty());
  EXPECT_TRUE(m.recorder.take().empty());
}

TEST(MagneticUi, DoubleClicksNearStartAndEnterClose) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 3>> clicks;  // x, y, milliseconds after the previous
    bool enter;
    std::size_t sent;  // "select.lasso" commands
    const char* mode = "replace";
    canvas::Mods mods = {};
  };
  const Case cases[] = {
      {"two quick clicks at one place close even with two points",
       {{30, 5, 0}, {30, 30, 1000}, {31, 30, 300}},
       false,
       1},
      {"the same two clicks half a second apart add an anchor",
       {{30, 5, 0}, {30, 30, 1000}, {31, 30, 500}},
       false,
       0},
      {"a click near the start closes an outline of more than two points",
       {{30, 5, 0}, {30, 30, 1000}, {30, 7, 1000}},
       false,
       1},
      {"Enter closes", {{30, 5, 0}, {30, 30, 1000}}, true, 1},
      {"shift and alt at the closing click intersect",
       {{30, 5, 0}, {30, 30, 1000}, {30, 6, 1000}},
       false,
       1,
       "intersect",
       {.alt = true, .shift = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Magnet m;
    m.app.ui_state.tool_options.magnetic_frequency = 0.0f;  // no automatic anchors
    for (std::size_t i = 0; i < c.clicks.size(); ++i) {
      m.now += c.clicks[i][2];
      m.press(c.clicks[i][0], c.clicks[i][1], i + 1 == c.clicks.size() ? c.mods : canvas::Mods{});
    }
    if (c.enter) magnetic_ui::close(m.app, {});
    const auto calls = m.recorder.take();
    ASSERT_EQ(calls.size(), c.sent);
    if (c.sent == 0) {
      EXPECT_EQ(m.anchors(), 3u);
      continue;
    }
    EXPECT_EQ(calls[0].id, "select.lasso");
    EXPECT_EQ(calls[0].params.find("mode")->as_string(), c.mode);
    // The closing wire runs back along the edge to the start.
    const auto& points = calls[0].params.find("points")->as_array();
    EXPECT_GT(points.size(), 20u);
    for (const auto& p : points) EXPECT_NEAR(p.as_array()[0].as_float(), 30.0, 1.5);
    EXPECT_FALSE(magnetic_ui::magnetic(m.app).has_value());
    EXPECT_TRUE(m.app.ui_state.polygon_points.empty());
  }
}

// A pointer wandering down the edge and back, off it now and then: hovers that keep the lengths
// and points of the wire they share with the hover before leave the outline, its anchors and the
// preview exactly as hovers that work them all out afresh, with automatic anchors or without and
// across a click, and the closed outline sends the same points.
TEST(MagneticUi, HoversKeepingTheLastWireLeaveWhatFreshOnesLeave) {
  for (const float frequency : {0.0f, 100.0f, 95.0f}) {
    SCOPED_TRACE(frequency);
    Magnet kept, fresh;
    for (Magnet* m : {&kept, &fresh}) {
      m->app.ui_state.tool_options.magnetic_frequency = frequency;
      m->press(30.0, 3.0);
    }
    for (int i = 0; i < 90; ++i) {
      const double y = 3.0 + (i < 45 ? i : 90 - i) + 0.3, x = 30.0 + (i % 7 == 3 ? 9 : i % 5 - 2);
      magnetic_ui::magnetic(fresh.app)->whole_preview = false;
      for (Magnet* m : {&kept, &fresh}) {
        // A click on the way back anchors the outline there.
        if (i == 60) {
          m->now += 1000.0;
          m->press(x, y);
        } else {
          magnetic_ui::hover(m->app, x, y);
        }
      }
      ASSERT_EQ(kept.app.ui_state.polygon_points, fresh.app.ui_state.polygon_points) << i;
      ASSERT_EQ(magnetic_ui::magnetic(kept.app)->anchors, magnetic_ui::magnetic(fresh.app)->anchors)
          << i;
      ASSERT_EQ(magnetic_ui::magnetic(kept.app)->preview, magnetic_ui::magnetic(fresh.app)->preview)
          << i;
    }
    EXPECT_EQ(kept.anchors() > 2, frequency > 0.0f);
    magnetic_ui::close(kept.app, {});
    magnetic_ui::close(fresh.app, {});
    const auto sent = kept.recorder.take(), expected = fresh.recorder.take();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(sent[0].params, expected[0].params);
  }
}

TEST(MagneticUi, AnotherDocumentDropsTheOutline) {
  Magnet m;
  m.press(30, 5);
  ASSERT_TRUE(magnetic_ui::magnetic(m.app).has_value());
  m.add_document("other");
  magnetic_ui::hover(m.app, 30, 20);
  EXPECT_FALSE(magnetic_ui::magnetic(m.app).has_value());
}

}  // namespace
}  // namespace magnetic_ui_test
