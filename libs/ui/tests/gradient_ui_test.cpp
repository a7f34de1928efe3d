// The live Gradient tool through the canvas's pointer entry: the one command each gesture sends
// on release, the preview document that equals the document after that command, the changed
// options and the stop colour request.
#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include <fmt/format.h>

#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/gradient_ui.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "gesture_recorder.hpp"
#include "tools/tool_row.hpp"
#include "widget_fixture.hpp"

namespace gradient_ui_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::parse;
using gesture_fixture::Call;
using gesture_fixture::Canvas;
namespace json = corvanthel_base::json;

// The event goes to whichever tool ui_state.tool names, so a test has to select the Gradient tool
// before its first step.
void step(Canvas& c, canvas::Phase phase, double x, double y, canvas::Mods mods = {}) {
  canvas::tool_event(c.app, {phase, 1.0f, x, y}, mods);
}

// A gradient fill layer from (10, 10) to (50, 10), black to white, active.
void gradient_layer(Canvas& c) {
  // A failed ASSERT leaves this helper but not the test that called it. The callers clear the
  // recorder afterwards, so that this setup command is not compared with the gesture's own.
  ASSERT_TRUE(c.app.run(
      "gradient.fill.create",
      parse(R"({"from": [10, 10], "to": [50, 10], "stops": [[0, "#000000"], [1, "#ffffff"]]})")));
}

// Dereferences without a check, so it needs an active document that has an active layer.
std::uint64_t active_id(Canvas& c) { return c.app.engine.active_doc()->active_layer()->value; }

// The ids of the calls with their parameters, "{layer}" in the expected text standing for the
// active layer's id.
std::vector<Call> expected_of(Canvas& c, std::string text) {
  // The replacement comes before the parse because the bare {layer} is not valid JSON. Each search
  // starts again from the front and ends, since the digits put in cannot form the marker again.
  for (auto at = text.find("{layer}"); at != std::string::npos; at = text.find("{layer}"))
    text.replace(at, 7, std::to_string(active_id(c)));
  // Each inner array is a pair of command id and parameters; the text "[]" gives an empty list,
  // which means that no command may be sent.
  std::vector<Call> out;
  const json::Value list = parse(text);
  for (const auto& call : list.as_array())
    out.push_back({call.as_array()[0].as_string(), call.as_array()[1]});
  return out;
}

TEST(GradientUi, GestureTable) {
  struct Row {
    const char* name;
    std::vector<std::array<double, 3>> steps;  // phase (0 press, 1 drag, 2 release), x, y
    const char* expected;
    bool layer = true;  // an active gradient fill layer first
    canvas::Mods mods = {};
  };
  // The prepared line runs from x 10 to 50 at y 10. With shift, (15, 9) lies 21.8 degrees from the
  // press, nearer to 0 than to 45, so y stays at 5. A dragged handle lands on the pointer itself:
  // the start handle, pressed one pixel off at (11, 11), ends at exactly (2, 12). Dragging the
  // line adds the pointer's travel, 10 down, to both ends. The click at x 20 adds a stop at (20 -
  // 10) / 40 = 0.25. The midpoint starts half way, at x 30, and a release at 55 is past the
  // segment's end, hence 0.95.
  const Row rows[] = {
      {"a drag without a gradient layer creates one on release",
       {{0, 5, 30}, {1, 20, 30}, {1, 40, 30}, {2, 40, 30}},
       R"([["gradient.fill.create", {"from": [5.0, 30.0], "to": [40.0, 30.0], "style": "linear",
           "reverse": false, "dither": true, "opacity": 100.0, "mode": "Normal"}]])",
       false},
      {"shift snaps the new line to 45 degrees",
       {{0, 5, 5}, {2, 15, 9}},
       R"([["gradient.fill.create", {"from": [5.0, 5.0], "to": [15.0, 5.0], "style": "linear",
           "reverse": false, "dither": true, "opacity": 100.0, "mode": "Normal"}]])",
       false,
       {.shift = true}},
      {"a line under two screen pixels sends nothing", {{0, 5, 30}, {2, 6, 30.5}}, "[]", false},
      {"a new line over the active gradient moves it",
       {{0, 5, 30}, {1, 30, 40}, {2, 45, 40}},
       R"([["gradient.fill.set", {"layer": {layer}, "from": [5.0, 30.0], "to": [45.0, 40.0]}]])"},
      {"the end handle drag sends one set of its end",
       {{0, 50, 10}, {1, 52, 14}, {1, 55, 20}, {2, 56, 22}},
       R"([["gradient.fill.set", {"layer": {layer}, "to": [56.0, 22.0]}]])"},
      {"the start handle",
       {{0, 11, 11}, {1, 3, 12}, {2, 2, 12}},
       R"([["gradient.fill.set", {"layer": {layer}, "from": [2.0, 12.0]}]])"},
      {"the line drag moves both ends",
       {{0, 20, 11}, {1, 20, 16}, {2, 20, 21}},
       R"([["gradient.fill.set", {"layer": {layer}, "from": [10.0, 20.0], "to": [50.0, 20.0]}]])"},
      {"a click on the line adds a stop where it was pressed",
       {{0, 20, 11}, {2, 20, 11}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "add", "location": 0.25}]])"},
      // Locations are 32-bit floats: 0.95 is sent as the double nearest that float.
      {"the midpoint drag is held inside its segment",
       {{0, 30, 10}, {1, 45, 10}, {2, 55, 10}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "midpoint", "index": 0,
           "location": 0.949999988079071}]])"},
      {"a handle pressed and let go is a click that sends nothing",
       {{0, 50, 10}, {2, 50.5, 10}},
       "[]"},
  };
  Canvas c;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new document per row keeps the layers and edits of earlier rows away from this row's hit
    // tests.
    c.add_document(row.name);
    // The gesture state outlives a document. Without the reset, the last click of one row could
    // pair with the first press of the next as a double click.
    gradient_ui::live_gradient(c.app) = {};
    if (row.layer) gradient_layer(c);
    c.app.ui_state.tool = Tool::Gradient;
    c.recorder.calls.clear();
    for (const auto& [phase, x, y] : row.steps)
      step(c, canvas::Phase(std::uint32_t(phase)), x, y, row.mods);
    // The marker is resolved after the gesture, so it stands for the layer that is active once the
    // release has run.
    EXPECT_EQ(c.recorder.take(), expected_of(c, row.expected)) << c.app.ui_state.status;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(gradient_ui::live_gradient(c.app).drag));
  }
}

TEST(GradientUi, StopsMoveDeleteAndDoubleClicks) {
  Canvas c;
  // Three stops: at 0, 0.5 (x 30) and 1.
  ASSERT_TRUE(c.app.run("gradient.fill.create", parse(R"({"from": [10, 10], "to": [50, 10],
                                  "stops": [[0, "#000000"], [0.5, "#ff0000"], [1, "#ffffff"]]})")));
  c.app.ui_state.tool = Tool::Gradient;
  const std::uint64_t id = active_id(c);
  c.recorder.calls.clear();
  // Along the line: moved; 40 pixels off it: deleted.
  step(c, canvas::Phase::Pressed, 30, 10);
  step(c, canvas::Phase::Dragged, 40, 12);
  step(c, canvas::Phase::Released, 40, 12);
  // The first gesture left the stop at (40 - 10) / 40 = 0.75, so it is picked up at x 40; it still
  // lies between the other two and keeps index 1.
  step(c, canvas::Phase::Pressed, 40, 10);
  step(c, canvas::Phase::Dragged, 40, 30);
  step(c, canvas::Phase::Released, 40, 50);
  EXPECT_EQ(
      c.recorder.take(),
      (std::vector<Call>{
          {"gradient.fill.stop", parse(R"({"layer": )" + std::to_string(id) +
                                       R"(, "action": "move", "index": 1, "location": 0.75})")},
          {"gradient.fill.stop",
           parse(R"({"layer": )" + std::to_string(id) + R"(, "action": "delete", "index": 1})")}}));
  // Two clicks on the end handle within 0.45 s ask for the last stop's colour.
  double now = 0;
  // A clock held by the test makes the gap between the two clicks exactly 300 ms, however slowly
  // the test runs.
  c.app.clock_ms = [&now] { return now; };
  step(c, canvas::Phase::Pressed, 50, 10);
  step(c, canvas::Phase::Released, 50, 10);
  now = 300;
  step(c, canvas::Phase::Pressed, 50, 10);
  step(c, canvas::Phase::Released, 50, 10);
  ASSERT_EQ(c.app.ui_state.dialogs.size(), 1u);
  const auto& fields = c.app.ui_state.dialogs[0].fields;
  EXPECT_EQ(fields.find("__label")->as_string(), "Color Picker (Stop Color)");
  EXPECT_EQ(fields.find("color")->as_string(), "#ffffff");
  // Confirmed, the picker runs the stop's colour command with the colour it shows.
  ASSERT_TRUE(dialogs::confirm(c.app, c.app.ui_state.dialogs[0].id));
  // The deletion above left two stops, so the last one is now index 1, not 2.
  EXPECT_EQ(
      c.recorder.take(),
      (std::vector<Call>{{"gradient.fill.stop",
                          parse(R"({"layer": )" + std::to_string(id) +
                                R"(, "action": "color", "index": 1, "color": "#ffffff"})")}}));
  // The completed double click is forgotten, so a third click cannot pair with the second.
  EXPECT_FALSE(gradient_ui::live_gradient(c.app).last_click.part.has_value());
}

// The document shown during the drag, flattened, against the document after the release.
void expect_preview_is_result(Canvas& c, const std::vector<std::array<double, 2>>& drag) {
  step(c, canvas::Phase::Pressed, drag.front()[0], drag.front()[1]);
  for (std::size_t i = 1; i < drag.size(); ++i)
    step(c, canvas::Phase::Dragged, drag[i][0], drag[i][1]);
  const std::size_t index = *c.app.engine.active;
  // Read between the last drag and the release, while the edit is pending; the last line of this
  // function expects no preview once the release has run.
  const auto [shown, key] = gradient_ui::display_doc(c.app, c.app, index);
  ASSERT_TRUE(shown != nullptr);
  // The shift leaves exactly 1, so bit 58 is set and no higher bit is.
  EXPECT_EQ(key >> 58, 1u);
  // The same pending edit on the same revision is the same preview.
  EXPECT_EQ(gradient_ui::display_doc(c.app, c.app, index).first, shown);
  // The pixels are taken now, because the release ends the edit that this preview belongs to.
  const auto before = corvanthel_compose::flatten(*shown);
  step(c, canvas::Phase::Released, drag.back()[0], drag.back()[1]);
  const auto after = corvanthel_compose::flatten(*c.app.engine.active_doc()->doc);
  EXPECT_TRUE(before.pixels == after.pixels);
  EXPECT_FALSE(gradient_ui::display_doc(c.app, c.app, index).first);
}

TEST(GradientUi, ThePreviewIsTheCommittedLayer) {
  Canvas c;
  c.app.ui_state.tool = Tool::Gradient;
  {
    SCOPED_TRACE("a new layer");
    // The three blocks build on each other and must keep their order: this one leaves a line from
    // (4, 4) to (60, 40), whose end the next one grabs.
    expect_preview_is_result(c, {{4, 4}, {30, 20}, {60, 40}});
  }
  {
    SCOPED_TRACE("its end handle");
    const auto& layer =
        *c.app.engine.active_doc()->doc->layer(*c.app.engine.active_doc()->active_layer());
    ASSERT_TRUE(std::holds_alternative<corvanthel_doc::Fill>(layer.content.kind));
    expect_preview_is_result(c, {{60, 40}, {50, 30}, {40, 10}});
  }
  {
    SCOPED_TRACE("a midpoint");
    // After the second block the line runs from (4, 4) to (40, 10), and its midpoint is at (22,
    // 7), where this press lands.
    expect_preview_is_result(c, {{22, 7}, {30, 12}});
  }
}

TEST(GradientUi, ChangedOptionsReachTheActiveGradient) {
  Canvas c;
  gradient_layer(c);
  c.app.ui_state.tool = Tool::Gradient;
  c.recorder.calls.clear();
  // Has to be copied before the edits below, since options_changed finds what to send by comparing
  // the current options with this copy.
  const ToolOptions before = c.app.ui_state.tool_options;
  c.app.ui_state.tool_options.gradient_style = "radial";
  c.app.ui_state.tool_options.gradient_reverse = true;
  c.app.ui_state.tool_options.gradient_blend_mode = corvanthel_color::blend::BlendMode::Multiply;
  gradient_ui::options_changed(c.app, before);
  // Three changed options make two commands: the blend mode is a property of the layer and goes
  // first through layer.setProps, while style and reverse share one gradient.fill.set. Options
  // that did not change are not sent.
  EXPECT_EQ(c.recorder.take(),
            expected_of(c, R"([["layer.setProps", {"layer": {layer}, "blend": "Multiply"}],
                               ["gradient.fill.set", {"layer": {layer}, "style": "radial",
                                 "reverse": true}]])"));
  // The classic mode leaves the layer alone.
  c.app.ui_state.tool_options.gradient_classic = true;
  // The same old copy is passed again, so the three differences are still there and the classic
  // switch alone accounts for the silence.
  gradient_ui::options_changed(c.app, before);
  EXPECT_TRUE(c.recorder.take().empty());
}

}  // namespace

namespace {

TEST(GradientUi, ThumbnailIsTheGradientAtSixtyFourPixels) {
  using corvanthel_color::Color;
  using corvanthel_doc::Fill;
  const auto rgb = [](float v) { return Color{corvanthel_doc::ColorMode::Rgb, {v, v, v, 0}, 1}; };
  Fill::Gradient g;
  g.stops = {{0.0f, rgb(0.0f)}, {1.0f, rgb(1.0f)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.5f}};
  g.dither = true;  // left out of thumbnails
  const auto image = gradient_ui::thumbnail_image(Fill{g});
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->size[0], 64u);
  ASSERT_EQ(image->size[1], 64u);
  // Left to right the opacity falls linearly to a half at pixel centres t = (x + 0.5) / 64, the
  // premultiplied grey rises from black and never exceeds its alpha; without dither every row is
  // the same.
  for (std::size_t x = 0; x < 64; ++x) {
    const double t = (double(x) + 0.5) / 64.0;
    const auto px = image->pixels[x];
    // The expected alpha falls from about 254 in the first column to about 128.5 in the last; the
    // margin of 2 levels leaves room for rounding.
    EXPECT_NEAR(px.a, (1.0 - t / 2.0) * 255.0, 2.0) << x;
    EXPECT_EQ(px.r, px.g);
    EXPECT_LE(px.r, px.a);
    if (x > 0) {
      EXPECT_GE(px.r, image->pixels[x - 1].r) << x;
    }
    for (std::size_t y = 1; y < 64; ++y) EXPECT_EQ(image->pixels[y * 64 + x], px) << x << "," << y;
  }
  EXPECT_LE(image->pixels[0].r, 3);
  // In the last column a grey near 0.99 is multiplied by an opacity near 0.5, which gives about
  // 127. A result near 255 would not be premultiplied, and the check against alpha above would
  // catch it.
  EXPECT_GE(image->pixels[63].r, 120);
  // A solid fill has no gradient to draw, so it gives no image.
  EXPECT_FALSE(gradient_ui::thumbnail_image(Fill{Fill::Solid{rgb(0.5f)}}).has_value());
}

}  // namespace

namespace {

TEST(GradientUi, PropertiesSendOneSetPerChange) {
  Canvas c;
  gradient_layer(c);
  const std::uint64_t id = active_id(c);
  widget_fixture::Backend backend;
  const auto draw = widget_fixture::in_region(
      corvanthel_uikit::Rect::from_min_size({0, 0}, {300, 400}),
      [&c, id](corvanthel_uikit::Ui& ui) {
        // Looked up by id in every frame instead of being kept, because the clicks below run
        // commands that change the document between frames.
        const auto* layer = c.app.engine.active_doc()->doc->layer(corvanthel_doc::LayerId{id});
        gradient_ui::properties(c.app, ui, *layer);
      });
  backend.frame(draw);
  // Searches the output of the last frame, so a frame must have been drawn since the last change.
  // A missing text is recorded as a failure and gives (0, 0), and the test goes on.
  const auto at = [&backend](std::string_view text) {
    for (const auto& [t, pos] : widget_fixture::texts(backend.last_output()))
      if (t == text) return pos;
    ADD_FAILURE() << "no " << text;
    return corvanthel_uikit::Vec2{};
  };
  EXPECT_NE(at("Linear"), corvanthel_uikit::Vec2{});
  EXPECT_NE(at("Align with layer"), corvanthel_uikit::Vec2{});
  c.recorder.calls.clear();
  const auto reset = at("Reset Alignment");
  backend.click({reset.x + 4.0f, reset.y + 6.0f}, draw);
  backend.frame(draw);
  // Positions are looked up again after the reset has been drawn, in case it moved the rows.
  const auto reverse = at("Reverse");
  // The click lands 8 points left of the label, on the toggle beside the text.
  backend.click({reverse.x - 8.0f, reverse.y + 6.0f}, draw);
  backend.frame(draw);
  EXPECT_EQ(c.recorder.take(),
            expected_of(c, R"([["gradient.fill.set", {"offset": [0, 0], "layer": {layer}}],
                               ["gradient.fill.set", {"reverse": true, "layer": {layer}}]])"));
}

}  // namespace

namespace {

// The options bar's swatch shows the tool's gradient in the current colours; its click opens the
// gradients browser, whose cell selects the tool's gradient.
TEST(GradientUi, ThePickerSwatchOpensTheGradientsBrowser) {
  namespace uik = corvanthel_uikit;
  Canvas c;
  c.app.engine.tool.foreground = {1.0f, 0.0f, 0.0f, 1.0f};
  c.app.engine.tool.background = {0.0f, 0.0f, 1.0f, 1.0f};
  widget_fixture::Backend backend(ThemeKind::Ondrel);
  const auto draw = widget_fixture::in_region(
      uik::Rect::from_min_size({0, 0}, {500, 600}),
      [&c](uik::Ui& ui) { gradient_ui::picker(c.app, ui); });
  // Draws a frame and recognises the swatch by its vertex count, 64 quads of 4 corners. The
  // pointer does not own the mesh, so the test reads positions and colours before it draws again.
  // Null means no such mesh was drawn.
  const auto swatch = [&]() -> const uik::Mesh* {
    for (const auto& s : backend.frame(draw).shapes)
      if (const auto* m = std::get_if<uik::shape::MeshShape>(&s.shape.v);
          m && m->mesh->vertices.size() == 4 * 64)
        return m->mesh.get();
    return nullptr;
  };
  const uik::Mesh* mesh = swatch();
  ASSERT_NE(mesh, nullptr);
  // The gradient area is the 110 × 20 swatch less its 14-point chevron strip.
  EXPECT_EQ(mesh->vertices.front().pos, (uik::Vec2{0.0f, 0.0f}));
  // Second from the end is the third corner of the last quad, the lower right one.
  EXPECT_EQ(mesh->vertices[mesh->vertices.size() - 2].pos, (uik::Vec2{96.0f, 20.0f}));
  EXPECT_EQ(mesh->vertices.front().color, uik::Color32::from_rgba_premultiplied(255, 0, 0, 255));
  EXPECT_EQ(mesh->vertices[mesh->vertices.size() - 2].color,
            uik::Color32::from_rgba_premultiplied(0, 0, 255, 255));
  // Half way the ramp is an even mix of the two.
  const uik::Color32 mid = mesh->vertices[4 * 32].color;
  EXPECT_NEAR(mid.r, 128, 1);
  EXPECT_NEAR(mid.b, 128, 1);
  // Here an absent text is a valid answer: the check before the click expects it, as proof that
  // the browser starts closed.
  const auto at = [&](std::string_view text) -> std::optional<uik::Vec2> {
    for (const auto& [t, pos] : widget_fixture::texts(backend.frame(draw)))
      if (t == text) return pos;
    return std::nullopt;
  };
  const auto& groups = c.app.engine.preset_state->gradients;
  // Checked before use, because the test later indexes the second item of the first group.
  ASSERT_GE(groups.size(), 2u);
  ASSERT_GE(groups[0].items.size(), 2u);
  EXPECT_FALSE(at(groups[0].name));
  backend.click({40.0f, 10.0f}, draw);
  const auto label = at(groups[0].name);
  ASSERT_TRUE(label) << "the browser opens below the swatch";
  EXPECT_GT(label->y, 20.0f);
  c.recorder.calls.clear();
  // The cells are the gradients' swatches painted below the group's label, in order.
  std::vector<uik::Rect> cells;
  // Anything of at least two quads whose first vertex lies below the label counts as a cell, which
  // leaves out the bar's own swatch above it.
  for (const auto& s : backend.frame(draw).shapes)
    if (const auto* m = std::get_if<uik::shape::MeshShape>(&s.shape.v);
        m && m->mesh->vertices.size() >= 8 && m->mesh->vertices.front().pos.y > label->y) {
      // The box starts as a single point at the first vertex and grows to take in the others.
      uik::Rect r{m->mesh->vertices.front().pos, m->mesh->vertices.front().pos};
      for (const auto& v : m->mesh->vertices) r = r.union_with({v.pos, v.pos});
      cells.push_back(r);
    }
  ASSERT_GE(cells.size(), 2u);
  backend.click(cells[1].center(), draw);
  (void)backend.frame(draw);
  const std::vector<Call> want{
      Call{"gradient.presets.select",
           parse(fmt::format(R"({{"preset": "{}"}})", groups[0].items[1].name))}};
  EXPECT_EQ(c.recorder.take(), want);
  // The recorded command also took effect: the tool's gradient is now the chosen one.
  EXPECT_EQ(c.app.engine.preset_state->gradient.name, groups[0].items[1].name);
}

}  // namespace

namespace {

namespace uik = corvanthel_uikit;

// The stops strip of the active layer drawn at (20, 100), 300 wide: its ramp runs from x 28 to
// 312 (location p at 28 + 284 p) between y 116 and 140, colour stops below, opacity stops above.
struct StopsStrip {
  // Held by reference, so the canvas has to outlive the strip.
  Canvas& c;
  widget_fixture::Backend backend;
  // The function captures this, so a strip must stay where it was built: the callback of a copy
  // would still draw through the original.
  uik::NullBackend::UiFn draw;
  explicit StopsStrip(Canvas& canvas) : c(canvas) {
    draw = widget_fixture::in_region(
        uik::Rect::from_min_size({20, 100}, {300, 200}), [this](uik::Ui& ui) {
          // The layer is fetched anew in every frame, so the strip shows what the last command
          // left.
          const auto* state = c.app.engine.active_doc();
          gradient_ui::stops_editor(c.app, ui, *state->doc->layer(*state->active_layer()));
        });
    // One frame is drawn up front, so the editor is laid out before the first pointer event.
    backend.frame(draw);
  }
  // Presses at the first point, moves through the others a frame each, releases at the last.
  void gesture(const std::vector<uik::Vec2>& points) {
    // Every pointer change gets its own frame, as the editor sees input only while it is drawn.
    // With a single point the loop does not run, and the gesture is a plain click.
    backend.move_to(points.front());
    backend.frame(draw);
    backend.press();
    backend.frame(draw);
    for (std::size_t i = 1; i < points.size(); ++i) {
      backend.move_to(points[i]);
      backend.frame(draw);
    }
    backend.release();
    backend.frame(draw);
    // The extra frame would show a command that is sent late or sent twice.
    backend.frame(draw);
  }
};

TEST(GradientUi, StopsEditorGestureTable) {
  struct Row {
    const char* name;
    const char* gradient;  // the set that gives the layer its gradient
    std::vector<uik::Vec2> points;
    const char* expected;
  };
  // The middle stop of kThree is drawn at x 28 + 284 × 0.5 = 170, and the two stops of kTwo at 28
  // and 312, where the presses below aim.
  constexpr const char* kThree = R"({"stops": [[0, "#000000"], [0.5, "#ff0000"], [1, "#ffffff"]]})";
  constexpr const char* kTwo = R"({"stops": [[0, "#000000"], [1, "#ffffff"]]})";
  // A release at x 241 means (241 - 28) / 284 = 0.75, and 99 means 0.25. Colour stops go when
  // released past y 140 + 28 = 168, so 169 deletes and 168 still moves; opacity stops go above 116
  // - 26 = 90, so 89 deletes. Two stops are the least a gradient keeps. For stops at 0.5 and 0.52
  // the midpoint is at about x 172.8: a press at 171 is nearer the stop, yet takes the midpoint at
  // y 142. The ramp's middle is y 128, so 130 adds a colour stop and 124 an opacity stop.
  const Row rows[] = {
      {"a colour stop dragged along the strip moves",
       kThree,
       {{170, 150}, {200, 152}, {241, 150}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "move", "index": 1,
           "location": 0.75}]])"},
      {"a colour stop dragged more than 28 points below the ramp is deleted",
       kThree,
       {{170, 150}, {172, 160}, {172, 169}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "delete", "index": 1}]])"},
      {"a colour stop released 28 points below the ramp is still moved",
       kThree,
       {{170, 150}, {170, 160}, {241, 168}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "move", "index": 1,
           "location": 0.75}]])"},
      {"of two colour stops, one dragged far below moves instead",
       kTwo,
       {{312, 150}, {300, 190}, {241, 250}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "move", "index": 1,
           "location": 0.75}]])"},
      {"a default opacity stop moves along the strip",
       kTwo,
       {{28, 108}, {60, 108}, {99, 108}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "move", "kind": "opacity",
           "index": 0, "location": 0.25}]])"},
      {"of the two default opacity stops, one dragged far above moves instead",
       kTwo,
       {{312, 108}, {312, 80}, {241, 40}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "move", "kind": "opacity",
           "index": 1, "location": 0.75}]])"},
      {"of three opacity stops, one dragged more than 26 points above the ramp is deleted",
       R"({"stops": [[0, "#000000"], [1, "#ffffff"]],
           "transparency": [[0, 100], [0.5, 50], [1, 100]]})",
       {{170, 108}, {170, 95}, {170, 89}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "delete", "kind": "opacity",
           "index": 1}]])"},
      // Locations are 32-bit floats: 0.95 is sent as the double nearest that float.
      {"a midpoint dragged past its neighbour is held at 0.95 of its segment",
       kThree,
       {{99, 146}, {150, 146}, {250, 146}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "midpoint", "index": 0,
           "location": 0.949999988079071}]])"},
      {"a press just under the ramp near a stop takes the midpoint within 4 points",
       R"({"stops": [[0, "#000000"], [0.5, "#ff0000"], [0.52, "#ffffff"]]})",
       {{171, 142}, {190, 142}, {200, 142}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "midpoint", "index": 1,
           "location": 0.949999988079071}]])"},
      {"lower down the same place takes the stop",
       R"({"stops": [[0, "#000000"], [0.5, "#ff0000"], [0.52, "#ffffff"]]})",
       {{171, 150}, {200, 150}, {241, 150}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "move", "index": 1,
           "location": 0.75}]])"},
      {"of two stops at one location the first in sorted order is taken",
       R"({"stops": [[0, "#000000"], [0.5, "#ff0000"], [0.5, "#00ff00"], [1, "#ffffff"]]})",
       {{170, 150}, {200, 150}, {241, 150}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "move", "index": 1,
           "location": 0.75}]])"},
      {"a click on the ramp below its middle adds a colour stop",
       kThree,
       {{99, 130}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "add", "location": 0.25}]])"},
      {"a click on the ramp above its middle adds an opacity stop",
       kThree,
       {{99, 124}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "add", "kind": "opacity",
           "location": 0.25}]])"},
      {"a click on an empty place below the ramp adds a colour stop",
       kThree,
       {{276.5, 155}},
       R"([["gradient.fill.stop", {"layer": {layer}, "action": "add", "location": 0.875}]])"},
      {"a click on a marker sends nothing", kThree, {{170, 150}}, "[]"},
      {"a drag that starts on the ramp sends nothing", kThree, {{99, 130}, {150, 130}, {200, 130}},
       "[]"},
  };
  Canvas c;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c.add_document(row.name);
    gradient_layer(c);
    // The row's text has no layer, because the id is known only once the layer exists; it is added
    // to the parsed object here.
    ASSERT_TRUE(c.app.run("gradient.fill.set", [&] {
      json::Value p = parse(row.gradient);
      p.as_object().insert_or_assign("layer", active_id(c));
      return p;
    }()));
    // Built after the gradient is set, so its first frame shows this row's stops, and with a
    // backend of its own, so no pointer state carries over.
    StopsStrip strip(c);
    c.recorder.calls.clear();
    strip.gesture(row.points);
    EXPECT_EQ(c.recorder.take(), expected_of(c, row.expected)) << c.app.ui_state.status;
    // No pending edit may remain after the release, not even for rows that send nothing.
    EXPECT_FALSE(gradient_ui::live_gradient(c.app).stops_edit.has_value());
  }
}

// While a stop is dragged the edit is pending, the canvas previews it whatever the tool, and the
// preview is the document the release leaves.
TEST(GradientUi, StopsEditorDragIsPreviewedAndRunOnce) {
  Canvas c;
  gradient_layer(c);
  c.app.ui_state.tool = Tool::Move;
  StopsStrip strip(c);
  c.recorder.calls.clear();
  strip.backend.move_to({28, 150});
  strip.backend.frame(strip.draw);
  strip.backend.press();
  strip.backend.frame(strip.draw);
  strip.backend.move_to({99, 150});
  strip.backend.frame(strip.draw);
  ASSERT_TRUE(gradient_ui::live_gradient(c.app).stops_edit.has_value());
  // The drag has changed the pending edit alone; the command waits for the release.
  EXPECT_TRUE(c.recorder.take().empty());
  const std::size_t index = *c.app.engine.active;
  const auto [shown, key] = gradient_ui::display_doc(c.app, c.app, index);
  ASSERT_TRUE(shown != nullptr);
  // The strip itself draws the edited gradient: the black stop's swatch has moved to x 99.
  strip.backend.frame(strip.draw);
  // The stop's swatch is found as a black rectangle centred on x 99. The exact comparison works
  // because 28 + 284 × 0.25 is 99 without rounding.
  bool moved_swatch = false;
  for (const auto& s : strip.backend.last_output().shapes)
    if (const auto* r = std::get_if<uik::shape::RectShape>(&s.shape.v);
        r && r->fill == uik::Color32::from_rgb(0, 0, 0) && r->rect.center().x == 99.0f)
      moved_swatch = true;
  EXPECT_TRUE(moved_swatch);
  // Flattened while the drag is still on, to be compared with the document the release leaves.
  const auto before = corvanthel_compose::flatten(*shown);
  strip.backend.release();
  strip.backend.frame(strip.draw);
  EXPECT_EQ(c.recorder.take(),
            expected_of(c, R"([["gradient.fill.stop", {"layer": {layer}, "action": "move",
                                 "index": 0, "location": 0.25}]])"));
  EXPECT_FALSE(gradient_ui::live_gradient(c.app).stops_edit.has_value());
  EXPECT_TRUE(before.pixels == corvanthel_compose::flatten(*c.app.engine.active_doc()->doc).pixels);
  EXPECT_FALSE(gradient_ui::display_doc(c.app, c.app, index).first);
}

// The ramp is one mesh of 65 vertex pairs sampled from the gradient; a double click on a colour
// stop asks for its colour and adds nothing.
TEST(GradientUi, StopsEditorRampAndStopColour) {
  Canvas c;
  ASSERT_TRUE(c.app.run("gradient.fill.create", parse(R"({"from": [10, 10], "to": [50, 10],
                                  "stops": [[0, "#000000"], [0.5, "#ff0000"], [1, "#ffffff"]]})")));
  StopsStrip strip(c);
  const uik::Mesh* ramp = nullptr;
  for (const auto& s : strip.backend.frame(strip.draw).shapes)
    if (const auto* m = std::get_if<uik::shape::MeshShape>(&s.shape.v);
        m && m->mesh->vertices.size() == 130)
      ramp = m->mesh.get();
  ASSERT_NE(ramp, nullptr);
  // 65 vertex pairs enclose 64 cells of two triangles, which makes 128 triangles of 3 indices.
  EXPECT_EQ(ramp->indices.size(), 128u * 3u);
  EXPECT_EQ(ramp->vertices[0].pos, (uik::Vec2{28.0f, 116.0f}));
  EXPECT_EQ(ramp->vertices[129].pos, (uik::Vec2{312.0f, 140.0f}));
  // Black to red to white with even midpoints: a quarter of the way is half red.
  EXPECT_EQ(ramp->vertices[0].color, uik::Color32::from_rgb(0, 0, 0));
  // Pair k starts at vertex 2k, so vertex 32 is pair 16 of 64, a quarter of the way, where half of
  // 255 rounds to 128. Vertex 64 is the red stop itself and 128 the white end.
  EXPECT_EQ(ramp->vertices[32].color, uik::Color32::from_rgb(128, 0, 0));
  EXPECT_EQ(ramp->vertices[64].color, uik::Color32::from_rgb(255, 0, 0));
  EXPECT_EQ(ramp->vertices[128].color, uik::Color32::from_rgb(255, 255, 255));
  c.recorder.calls.clear();
  strip.backend.click({170, 152}, strip.draw);
  strip.backend.click({170, 152}, strip.draw);
  // Both clicks hit the marker, so neither one adds a stop or moves the one it hit.
  EXPECT_TRUE(c.recorder.take().empty());
  ASSERT_EQ(c.app.ui_state.dialogs.size(), 1u);
  const auto& fields = c.app.ui_state.dialogs[0].fields;
  EXPECT_EQ(fields.find("__label")->as_string(), "Color Picker (Stop Color)");
  EXPECT_EQ(fields.find("color")->as_string(), "#ff0000");
}

}  // namespace
}  // namespace gradient_ui_test
