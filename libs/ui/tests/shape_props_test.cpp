// The shape sections of Properties on the null backend: which rows each live shape shows, the
// Pathfinder buttons, and the "shape.edit" that typed values send with their undo keys.
#include <gtest/gtest.h>

#include "corvanthel_ui/vector_ui.hpp"
#include "gesture_recorder.hpp"
#include "widget_fixture.hpp"

namespace shape_props_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::parse;
using gesture_fixture::Call;
using gesture_fixture::Canvas;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// Keeps one shape layer and the backend that draws its properties together, so a test can read the
// drawn texts, type into a field and then compare the recorded calls.
struct Props {
  Canvas c;
  widget_fixture::Backend backend;
  std::uint64_t layer = 0;
  // The calls are cleared after the shape is created, so the recorder later holds edits only. The
  // closing frame gives shows and first_after an output to search before any input arrives.
  explicit Props(const char* shape) {
    EXPECT_TRUE(c.app.run("shape.create", parse(shape)));
    layer = c.app.engine.active_doc()->active_layer()->value;
    c.recorder.calls.clear();
    frame();
  }
  // The returned function captures this and reads the layer when it runs, so it must not outlive
  // the Props.
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region(
        uik::Rect::from_min_size({0, 0}, {300, 400}), [this](uik::Ui& ui) {
          vector_ui::shape_properties(c.app, ui, corvanthel_doc::LayerId{layer});
        });
  }
  void frame() { backend.frame(draw()); }
  // Matches a whole drawn text, not a part of one: "W" is not found in "Weight".
  bool shows(std::string_view text) const {
    for (const auto& [t, pos] : widget_fixture::texts(backend.last_output()))
      if (t == text) return true;
    return false;
  }
  // Finds a field by its value on the label's row: right of the label and less than 6 points above
  // or below it. If the label is drawn more than once, the last one counts; a missing label or
  // value gives nullopt.
  std::optional<uik::Vec2> first_after(std::string_view label, std::string_view text) const {
    std::optional<uik::Vec2> l;
    for (const auto& [t, pos] : widget_fixture::texts(backend.last_output()))
      if (t == label) l = pos;
    if (!l) return std::nullopt;
    for (const auto& [t, pos] : widget_fixture::texts(backend.last_output()))
      if (t == text && pos.x > l->x && std::abs(pos.y - l->y) < 6.0f) return pos;
    return std::nullopt;
  }
  // The click focuses the field and Ctrl+A selects the old value, so the typed text replaces it.
  // Enter comes a frame after the text, and the last frame redraws the panel from the edited shape
  // for the lookups that follow.
  void type_into(uik::Vec2 field, std::string_view typed) {
    backend.click({field.x + 2.0f, field.y + 6.0f}, draw());
    backend.key(uik::Key::A, {.ctrl = true, .command = true});
    backend.text(std::string(typed));
    frame();
    backend.key(uik::Key::Enter);
    frame();
    frame();
  }
};

TEST(ShapeProps, RowsByKind) {
  {
    Props p(R"({"kind": "ellipse", "rect": [2, 3, 20, 10]})");
    EXPECT_TRUE(p.shows("Combine Shapes"));
    EXPECT_TRUE(p.shows("W"));
    EXPECT_FALSE(p.shows("Corner radius"));
    EXPECT_FALSE(p.shows("Sides"));
  }
  {
    Props p(R"({"kind": "line", "from": [2, 3], "to": [30, 3], "weight": 4})");
    EXPECT_FALSE(p.shows("W"));
    EXPECT_TRUE(p.shows("Weight"));
  }
  {
    Props p(R"({"kind": "polygon", "rect": [2, 3, 20, 10], "sides": 6})");
    EXPECT_TRUE(p.shows("Sides"));
    EXPECT_TRUE(p.shows("Star ratio"));
    // The shape gives no star ratio, so 100 is the value shown for a plain polygon.
    EXPECT_TRUE(p.shows("100"));
  }
}

TEST(ShapeProps, TypedValuesSendOneEditWithItsKey) {
  Props p(R"({"kind": "rect", "rect": [2, 3, 20, 10], "fill": "#ff0000"})");
  const std::string id = std::to_string(p.layer);
  const auto w = p.first_after("W", "20");
  ASSERT_TRUE(w.has_value());
  p.type_into(*w, "30.5");
  const auto radius = p.first_after("Corner radius", "0");
  ASSERT_TRUE(radius.has_value());
  p.type_into(*radius, "4");
  // Without a stroke there is no alignment; a width makes one.
  EXPECT_FALSE(p.shows("Center"));
  const auto stroke = p.first_after("Stroke", "0");
  ASSERT_TRUE(stroke.has_value());
  p.type_into(*stroke, "2");
  EXPECT_TRUE(p.shows("Center"));
  // Exactly three calls, in typing order. The typed 30.5 arrives as a width of 31, with x, y and
  // height unchanged, and each undo key joins the layer id to a suffix for its field.
  EXPECT_EQ(p.c.recorder.take(),
            (std::vector<Call>{
                {"shape.edit", parse(R"({"rect": [2.0, 3.0, 31.0, 10.0], "coalesce": "shape-)" +
                                     id + R"(-wh", "layer": )" + id + "}")},
                {"shape.edit", parse(R"({"radii": 4.0, "coalesce": "shape-)" + id +
                                     R"(-radius", "layer": )" + id + "}")},
                {"shape.edit", parse(R"({"stroke": {"width": 2.0}, "coalesce": "shape-)" + id +
                                     R"(-stroke-w", "layer": )" + id + "}")}}));
}

}  // namespace
}  // namespace shape_props_test
