/*
 * Runs the zoom tool and the wheel reader frame by frame on a null backend and checks the zoom,
 * the centre and the actions that result. A gesture is a press, two held moves and a release, one
 * frame each. The tool's drag record stays in the backend's context between frames, while its
 * results go to a `TestView`, from which the transform is rebuilt for each frame. The wheel tests
 * push events, run a frame and compare the action it returns; what is remembered about Alt carries
 * over between frames of the same backend.
 */
#include "tools/zoom_tool.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "canvas/wheel_nav.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace zoom_tool_test {
namespace {

using namespace corvanthel_ui;
namespace ui = corvanthel_uikit;
using ui::Rect;
using ui::Vec2;

// The view state that `drag` changes through `canvas::view_ref`. The centre is in document
// coordinates and starts in the middle of the 800 × 600 document, so at zoom 1 screen and document
// points coincide.
struct TestView {
  float zoom = 1.0f;
  std::array<float, 2> center = {400, 300};
  std::array<std::uint32_t, 2> doc_size = {800, 600};
  bool fit_pending = false;
};

// A Zoom ZoomHarness on an 800 × 600 canvas at the window's top left; each step is one frame.
struct ZoomHarness {
  ui::NullBackend backend{{1000, 800}};
  TestView view;
  bool scrubby = true;
  bool flip = false;
  // Built from the current view on each call, so `doc_under` gives the new mapping after a
  // gesture.
  canvas::ViewXform xform() const {
    return {Rect::from_min_size({}, {800, 600}), view.zoom, {view.center[0], view.center[1]}, flip};
  }
  // The pointer moves before the button changes, so that a press or release lands on `p`. The same
  // button state goes to the backend and to `drag`, and the two have to agree.
  void step(zoom_tool::Button b, Vec2 p) {
    backend.move_to(p);
    if (b.pressed) backend.press();
    if (b.released) backend.release();
    backend.frame([&](ui::Context& ctx) {
      canvas::ViewXform xf = xform();
      zoom_tool::drag(ctx, canvas::view_ref(view), xf, b, p, scrubby);
    });
  }
  // The release happens where the last held frame was, so it adds no movement of its own.
  void gesture(Vec2 from, Vec2 to) {
    step({.pressed = true, .held = true}, from);
    step({.held = true}, (from + to) * 0.5f);
    step({.held = true}, to);
    step({.released = true}, to);
  }
  std::array<double, 2> doc_under(Vec2 s) const { return xform().to_doc(s); }
};

// The zoom is multiplied by 2^(dx / 100) and kept within 0.01 to 64: 700 points would give 128 and
// end at 64, and -1000 would give about 0.001 and end at 0.01. A press without movement leaves the
// zoom at 1.
TEST(ZoomToolScrub, HundredPointsDoubleAndThePressPointStays) {
  struct Case {
    float dx, zoom;
  } cases[] = {{100, 2}, {-100, 0.5f}, {700, 64}, {-1000, 0.01f}, {0, 1}};
  for (bool flip : {false, true}) {
    for (const Case& c : cases) {
      ZoomHarness t;
      t.flip = flip;
      // The press is away from the canvas centre, so its document point can only stay put if the
      // view's centre moves with the zoom.
      const Vec2 press{300, 200};
      const auto anchor = t.doc_under(press);
      t.gesture(press, press + Vec2{c.dx, 0});
      EXPECT_FLOAT_EQ(t.view.zoom, c.zoom) << c.dx;
      auto now = t.doc_under(press);
      EXPECT_NEAR(now[0], anchor[0], 1e-3) << c.dx << " flip " << flip;
      EXPECT_NEAR(now[1], anchor[1], 1e-3) << c.dx;
    }
  }
}

TEST(ZoomToolMarquee, BoxesFitClicksStepAndAltStepsOut) {
  // A 200 × 100 box at zoom 1 on 800 × 600: zoom 4 on the box's centre.
  ZoomHarness box;
  box.scrubby = false;
  // The zoom is the smaller of 800 / 200 = 4 and 600 / 100 = 6, so the whole box fits.
  box.gesture({100, 100}, {300, 200});
  EXPECT_FLOAT_EQ(box.view.zoom, 4.0f);
  EXPECT_FLOAT_EQ(box.view.center[0], 200.0f);
  EXPECT_FLOAT_EQ(box.view.center[1], 150.0f);
  // A click moves to the next step: 0.7 goes to 1, and 1 to 2. Steps in end at 32, which even
  // brings 40 down to 32, and steps out end at 0.01. The step below 1 is 0.6667 itself, since the
  // float comparison would not accept 2/3.
  struct Case {
    float zoom;
    bool alt;
    Vec2 to;
    float want;
  } cases[] = {{1, false, {300, 200}, 2},      {0.7f, false, {300, 200}, 1},
               {32, false, {300, 200}, 32},    {40, false, {300, 200}, 32},
               {1, false, {303, 250}, 2},  // 3 × 50: a click
               {1, true, {300, 200}, 0.6667f}, {0.01f, true, {300, 200}, 0.01f}};
  for (const Case& c : cases) {
    ZoomHarness t;
    t.scrubby = false;
    t.view.zoom = c.zoom;
    t.backend.set_modifiers({.alt = c.alt});
    const Vec2 press{300, 200};
    const auto anchor = t.doc_under(press);
    t.gesture(press, c.to);
    EXPECT_FLOAT_EQ(t.view.zoom, c.want) << c.zoom << " alt " << c.alt;
    auto now = t.doc_under(press);
    EXPECT_NEAR(now[0], anchor[0], 1e-3);
    EXPECT_NEAR(now[1], anchor[1], 1e-3);
  }
}

TEST(ZoomToolMarquee, OutlineOnPixelCentresAndNoRecordAfterRelease) {
  ZoomHarness t;
  t.scrubby = false;
  // The drag runs right and upwards, so the outline has to sort the corners. Coordinates land on
  // half points: 10.2 gives 10.5, while 20.7 gives 21.5 and not 20.5.
  t.step({.pressed = true, .held = true}, {10.2f, 20.7f});
  t.step({.held = true}, {50.6f, 5.1f});
  EXPECT_EQ(zoom_tool::box_outline(t.backend.ctx()),
            Rect::from_min_max({10.5f, 5.5f}, {51.5f, 21.5f}));
  // After the release both the record and the outline are gone, so the next press starts afresh.
  t.step({.released = true}, {50.6f, 5.1f});
  EXPECT_FALSE(zoom_tool::current(t.backend.ctx()));
  EXPECT_FALSE(zoom_tool::box_outline(t.backend.ctx()));
}

// One frame with `events`, read with `zoom_with_wheel`.
wheel_nav::Action wheel(ui::NullBackend& b, std::vector<ui::Event> events, bool zoom_with_wheel) {
  // The whole list is pushed before the frame, so events given together are read together.
  for (auto& e : events) b.push(std::move(e));
  wheel_nav::Action a;
  b.frame([&](ui::Context& ctx) { a = wheel_nav::read(ctx, zoom_with_wheel); });
  return a;
}

TEST(WheelNav, ZoomsOrPansByTheModifiersAndThePreference) {
  using ui::event::Scroll;
  const ui::Modifiers alt{.alt = true};
  const ui::Modifiers alt_cmd{.alt = true, .ctrl = true, .command = true};
  ui::NullBackend b;
  // Alt, one line down: 1 / 1.05.
  auto a = wheel(b, {Scroll{{0, -ui::kPointsPerScrollLine}, alt}}, false);
  // Asserted first because `std::get` throws when the action holds another alternative.
  ASSERT_TRUE(std::holds_alternative<wheel_nav::Zoom>(a));
  EXPECT_FLOAT_EQ(std::get<wheel_nav::Zoom>(a).factor, 1.0f / 1.05f);
  // Alt with Command: no Alt zoom (Command with the wheel zooms by its own rule).
  a = wheel(b, {Scroll{{0, 200}, alt_cmd}}, false);
  EXPECT_FLOAT_EQ(std::get<wheel_nav::Zoom>(a).factor, std::exp(1.0f));
  // The preference: dy = 200 zooms by e, dx alone pans.
  a = wheel(b, {Scroll{{0, 200}, {}}}, true);
  EXPECT_FLOAT_EQ(std::get<wheel_nav::Zoom>(a).factor, std::exp(1.0f));
  a = wheel(b, {Scroll{{30, 0}, {}}}, true);
  EXPECT_EQ(a, wheel_nav::Action(wheel_nav::Pan{{30, 0}}));
  a = wheel(b, {Scroll{{0, 20}, {}}}, false);
  EXPECT_EQ(a, wheel_nav::Action(wheel_nav::Pan{{0, 20}}));
  // A pinch zooms by its factor even with Alt held.
  a = wheel(b, {Scroll{{0, 10}, alt}, ui::event::Zoom{1.25f}}, false);
  // The factor is exactly 1.25, so the Alt scroll in the same frame adds nothing to the pinch.
  EXPECT_EQ(a, wheel_nav::Action(wheel_nav::Zoom{1.25f}));
  a = wheel(b, {}, false);
  EXPECT_EQ(a, wheel_nav::Action(wheel_nav::None{}));
}

TEST(WheelNav, RemembersAltFromTheLastWheelEvent) {
  ui::NullBackend b;
  // The result is dropped; this frame is here to leave Alt remembered in `b`.
  wheel(b, {ui::event::Scroll{{0, 50}, {.alt = true}}}, false);
  // A frame with scrolling but no wheel event of its own (as smoothed scrolling gives) keeps
  // the Alt answer: emulated by a pinch-free frame whose scroll delta comes from elsewhere.
  wheel_nav::Action a;
  b.frame([&](ui::Context& ctx) {
    ctx.input_mut().scroll_delta = {0, 50};
    a = wheel_nav::read(ctx, false);
  });
  EXPECT_FLOAT_EQ(std::get<wheel_nav::Zoom>(a).factor, 1.05f);
  // A wheel event without Alt replaces what was remembered, so the same delta of 50 pans in the
  // next frame instead of zooming.
  wheel(b, {ui::event::Scroll{{0, 50}, {}}}, false);
  b.frame([&](ui::Context& ctx) {
    ctx.input_mut().scroll_delta = {0, 50};
    a = wheel_nav::read(ctx, false);
  });
  EXPECT_EQ(a, wheel_nav::Action(wheel_nav::Pan{{0, 50}}));
}

}  // namespace
}  // namespace zoom_tool_test
