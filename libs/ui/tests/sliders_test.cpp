#include <gtest/gtest.h>

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widget_fixture.hpp"

namespace corvanthel_ui::widgets {
namespace sliders_test {
namespace {

namespace ui = corvanthel_uikit;

const ui::Rect kRegion = ui::Rect::from_min_size({20.0f, 20.0f}, {200.0f, 300.0f});

using widget_fixture::Backend;

template <class F>
ui::NullBackend::UiFn in_region(F f) {
  return widget_fixture::in_region(kRegion, f);
}

TEST(ValueField, DragSpeedFollowsTheRange) {
  // The same pointer drag moves a small range by 0.01 a point and a larger one by 0.5.
  std::vector<float> moved;
  for (const ValueRange range : {ValueRange{0.0f, 10.0f}, ValueRange{0.0f, 10.5f}}) {
    Backend b;
    float value = 0.0f;
    const auto draw = in_region([&](Ui& u) { (void)value_field(u, value, range, "", 120.0f); });
    b.frame(draw);
    b.drag({kRegion.min.x + 100.0f, kRegion.min.y + 12.0f},
           {kRegion.min.x + 120.0f, kRegion.min.y + 12.0f}, draw);
    moved.push_back(value);
  }
  EXPECT_GT(moved[0], 0.0f);
  EXPECT_NEAR(moved[1], moved[0] * 50.0f, 1e-3f);
}

TEST(ValueField, ExpressionsApplyOnEnterOrFocusLoss) {
  struct Case {
    std::string typed;
    std::optional<ui::Key> end;  // none: focus moves away by a click elsewhere
    float after;
  };
  const Case cases[] = {
      {"2*3", ui::Key::Enter, 6.0f},   {"2*3+1", std::nullopt, 7.0f},
      {"7", ui::Key::Enter, 7.0f},     {"2*3", ui::Key::Escape, 50.0f},
      {"12px", ui::Key::Enter, 50.0f}, {"500", ui::Key::Enter, 100.0f},  // clamped into the range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Backend b;
    float value = 50.0f;
    int changes = 0;
    const auto draw = in_region([&](Ui& u) {
      if (value_field(u, value, {0.0f, 100.0f}, "%", 120.0f).changed()) ++changes;
    });
    b.frame(draw);
    b.click({kRegion.min.x + 80.0f, kRegion.min.y + 12.0f}, draw);
    b.key(ui::Key::A, {.command = true});
    b.text(c.typed);
    b.frame(draw);
    b.frame(draw);
    EXPECT_EQ(value, 50.0f);  // nothing applies while typing
    if (c.end) {
      b.key(*c.end);
      b.frame(draw);
    } else {
      b.click({kRegion.min.x + 100.0f, kRegion.max.y - 10.0f}, draw);
    }
    b.frame(draw);
    EXPECT_EQ(value, c.after);
    EXPECT_EQ(changes, c.after != 50.0f ? 1 : 0);
  }
}

TEST(ValueField, OneClickAnywhereInTheBoxStartsTyping) {
  // The digits stand at the box's right end; a click on the empty part of the box (its left
  // end, its middle) or on the digits opens the editor at once, in one frame that moves the
  // pointer, presses and releases.
  for (const float x : {6.0f, 40.0f, 110.0f}) {
    SCOPED_TRACE(x);
    Backend b;
    float value = 1920.0f;
    const auto draw = in_region([&](Ui& u) { (void)value_field(u, value, {1.0f, 30000.0f}, "", 120.0f); });
    b.frame(draw);
    b.move_to({kRegion.min.x + x, kRegion.min.y + 12.0f});
    b.press();
    b.release();
    b.frame(draw);
    b.key(ui::Key::A, {.command = true});
    b.text("300");
    b.key(ui::Key::Enter);
    b.frame(draw);
    b.frame(draw);
    EXPECT_EQ(value, 300.0f);
  }
}

TEST(ValueField, AClickOnAButtonAfterTypingSeesTheTypedValue) {
  // Typed, then a button below clicked in one frame: the button (drawn after the field in that
  // frame) reads the typed value, as the Create button of a dialog does.
  Backend b;
  float value = 1920.0f;
  std::optional<float> seen;
  ui::Rect button;
  const auto draw = in_region([&](Ui& u) {
    (void)value_field(u, value, {1.0f, 30000.0f}, "", 120.0f);
    const ui::Response r = u.button("Create");
    button = r.rect;
    if (r.clicked()) seen = value;
  });
  b.frame(draw);
  b.click({kRegion.min.x + 100.0f, kRegion.min.y + 12.0f}, draw);
  b.key(ui::Key::A, {.command = true});
  b.text("300");
  b.frame(draw);
  b.move_to(button.center());
  b.press();
  b.release();
  b.frame(draw);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, 300.0f);
}

TEST(Slider, ClickMovesTheKnobThere) {
  Backend b;
  float value = 0.5f;
  int changes = 0;
  const auto draw = in_region([&](Ui& u) {
    if (slider(u, value, {0.0f, 1.0f}).changed()) ++changes;
  });
  b.frame(draw);
  // The track runs from left + 7 to right − 7: 186 points wide.
  const float left = kRegion.min.x + 7.0f, span = kRegion.width() - 14.0f;
  b.click({left + span * 0.5f, kRegion.min.y + 9.0f}, draw);  // on the knob
  EXPECT_EQ(value, 0.5f);
  EXPECT_EQ(changes, 0);
  b.click({left + span * 0.25f, kRegion.min.y + 9.0f}, draw);
  EXPECT_FLOAT_EQ(value, 0.25f);
  EXPECT_EQ(changes, 1);
  b.click({kRegion.min.x + 1.0f, kRegion.min.y + 9.0f}, draw);  // past the track's start
  EXPECT_EQ(value, 0.0f);
}

TEST(Slider, HueStops) {
  const auto stops = hue_stops();
  ASSERT_EQ(stops.size(), 13u);
  EXPECT_EQ(stops.front(), Color32::from_rgb(255, 38, 38));
  EXPECT_EQ(stops.back(), stops.front());
  EXPECT_EQ(stops[4], Color32::from_rgb(38, 255, 38));
  EXPECT_EQ(stops[8], Color32::from_rgb(38, 38, 255));
}

TEST(Slider, RowAndColourTrackDraw) {
  Backend b;
  float value = 3.0f;
  const auto stops = hue_stops();
  const Color32 one[] = {Color32::white()};
  b.frame(in_region([&](Ui& u) {
    (void)slider_row(u, "Hue", value, {0.0f, 360.0f}, "°", std::span<const Color32>(stops));
    (void)slider(u, value, {0.0f, 360.0f}, std::span<const Color32>(one));
  }));
  std::size_t meshes = 0;
  for (const auto& s : b.last_output().shapes)
    meshes += std::holds_alternative<ui::shape::MeshShape>(s.shape.v) ? 1 : 0;
  EXPECT_EQ(meshes, 1u);  // one stop draws the plain track
}

}  // namespace
}  // namespace sliders_test
}  // namespace corvanthel_ui::widgets
