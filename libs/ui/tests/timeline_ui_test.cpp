// The Timeline window: the texts of its controls, the commands and requests its buttons leave,
// and the window over an application creating, stepping, playing and deleting a timeline.
#include "corvanthel_ui/timeline_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "widget_fixture.hpp"

namespace timeline_ui_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace tui = corvanthel_ui::timeline_ui;
using corvanthel_doc::Timeline;
using Cmd = std::pair<std::string, json::Value>;

// Frames are counted from zero in `current` and shown from one, so 15 here reads "Frame 16".
// Fields not set here keep the defaults of `Timeline`.
Timeline timeline_of(std::size_t duration, std::size_t current, float fps) {
  Timeline t;
  t.duration = duration;
  t.current = current;
  t.fps = fps;
  return t;
}

TEST(TimelineTexts, CounterTimeAndRate) {
  struct Case {
    Timeline t;
    const char *frame, *time, *fps;
  };
  // Time is `current` divided by the rate: 15 / 10 = 1.50 s, and 3 / 29.97 rounds to 0.10 s. A
  // zero or negative rate must not divide as it stands: 2000.00 s for frame index 2 is 2 / 0.001.
  // The rate's own text still shows the value as stored, -5 included.
  const Case cases[] = {
      {timeline_of(30, 0, 30.0f), "Frame 1 / 30", "0.00s", "30 fps"},
      {timeline_of(30, 15, 10.0f), "Frame 16 / 30", "1.50s", "10 fps"},
      {timeline_of(100, 3, 29.97f), "Frame 4 / 100", "0.10s", "29.97 fps"},
      {timeline_of(10, 2, 0.0f), "Frame 3 / 10", "2000.00s", "0 fps"},
      {timeline_of(10, 2, -5.0f), "Frame 3 / 10", "2000.00s", "-5 fps"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tui::frame_text(c.t), c.frame);
    EXPECT_EQ(tui::time_text(c.t), c.time) << c.frame;
    EXPECT_EQ(tui::fps_text(c.t.fps), c.fps);
  }
}

// The body drawn alone in a region, its icons found left to right.
struct TimelineRows {
  widget_fixture::Backend b;
  std::optional<Timeline> timeline;
  bool playing = false;
  // Holds the last body that carried a request, so a test can read it after the frames of a click
  // are over.
  tui::TimelineBody last;
  TimelineRows() { uik::install_image_loaders(b.ctx()); }
  // The returned function captures `this` and reads `timeline` and `playing` when it runs, so the
  // fixture must outlive it and changes made between frames are seen.
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region({{0, 0}, {420, 200}}, [this](uik::Ui& ui) {
      tui::TimelineBody body;
      body.playing = playing;
      // A null timeline selects the form that offers to create one; otherwise the controls row is
      // drawn.
      body.timeline = timeline ? &*timeline : nullptr;
      tui::body(ui, body);
      // A new body is made each frame. Copying only those with a request keeps a later idle frame
      // from wiping the result of a click.
      if (body.pending || body.toggle_play || body.close) last = body;
    });
  }
  // Only the second frame's images are measured, so the rects come from a body that has been drawn
  // once before.
  std::vector<uik::Rect> icons() {
    b.frame(draw());
    b.frame(draw());
    auto found = widget_fixture::image_rects(b.last_output());
    // Rows come first, then left to right. Centres at most 3 points apart count as one row: at y
    // 40 and 42 the x decides, at y 10 and 40 the upper one comes first.
    std::ranges::sort(found, [](const uik::Rect& a, const uik::Rect& c) {
      const float ay = a.center().y, cy = c.center().y;
      return ay + 3.0f < cy || (std::abs(ay - cy) <= 3.0f && a.min.x < c.min.x);
    });
    return found;
  }
};

TEST(TimelineRows, EveryButtonOfTheControlsRow) {
  // Icons: close (title row), then play, previous, next, delete.
  struct Case {
    std::size_t icon;
    std::optional<Cmd> sent;
    bool toggle, close;
  };
  const Case cases[] = {
      {0, std::nullopt, false, true},
      {1, std::nullopt, true, false},
      {2, Cmd{"timeline.previousFrame", json::Object{}}, false, false},
      {3, Cmd{"timeline.nextFrame", json::Object{}}, false, false},
      {4, Cmd{"timeline.delete", json::Object{}}, false, false},
  };
  for (const Case& c : cases) {
    // Each case gets its own fixture, so `last` starts empty and a request left by an earlier
    // button cannot satisfy this one.
    TimelineRows r;
    r.timeline = timeline_of(30, 0, 30.0f);
    const auto icons = r.icons();
    // The cases index up to icon 4, so any other count has to stop the test before the click.
    ASSERT_EQ(icons.size(), 5u);
    r.b.click(icons[c.icon].center(), r.draw());
    // All three results are checked for each button, which also catches one that sends its command
    // and sets a flag besides.
    EXPECT_EQ(r.last.pending, c.sent) << c.icon;
    EXPECT_EQ(r.last.toggle_play, c.toggle) << c.icon;
    EXPECT_EQ(r.last.close, c.close) << c.icon;
  }
  TimelineRows r;
  r.timeline = timeline_of(30, 0, 30.0f);
  r.b.frame(r.draw());
  std::vector<std::string> texts;
  for (const auto& [t, pos] : widget_fixture::texts(r.b.last_output())) texts.push_back(t);
  for (const char* want : {"Timeline", "Frame 1 / 30", "0.00s", "30 fps"})
    EXPECT_NE(std::ranges::find(texts, want), texts.end()) << want;
}

TEST(TimelineRows, CreateSendsAnIntegerDurationAndAFloatRate) {
  // With no timeline set, the body shows the create form.
  TimelineRows r;
  r.b.frame(r.draw());
  std::optional<uik::Vec2> at;
  for (const auto& [t, pos] : widget_fixture::texts(r.b.last_output()))
    if (t == "Create Video Timeline") at = pos;
  ASSERT_TRUE(at);
  EXPECT_TRUE(std::ranges::any_of(widget_fixture::texts(r.b.last_output()),
                                  [](const auto& t) { return t.first == "30 frames @ 30 fps"; }));
  // The click lands a little right of and below the reported text position, on the label and not
  // on its very corner.
  r.b.click(*at + uik::Vec2{4.0f, 6.0f}, r.draw());
  ASSERT_TRUE(r.last.pending);
  EXPECT_EQ(r.last.pending->first, "timeline.create");
  const json::Value& p = r.last.pending->second;
  // The kind matters as much as the number: both values are 30, but the duration has to travel as
  // an unsigned integer and the rate as a float.
  EXPECT_EQ(p.find("duration")->kind(), json::Kind::UInt);
  EXPECT_EQ(p.find("duration")->as_uint(), 30u);
  EXPECT_EQ(p.find("fps")->kind(), json::Kind::Float);
  EXPECT_EQ(p.find("fps")->as_float(), 30.0);
}

TEST(TimelineWindow, CreatedSteppedPlayedAndDeleted) {
  app_fixture::Harness h;
  uik::install_image_loaders(h.backend.ctx());
  h.add_document("clip");
  h.app.ui_state.timeline_open = true;
  // An ASSERT inside a lambda leaves only the lambda, so a refused command is reported while the
  // test itself goes on to its later checks.
  const auto run = [&](std::string_view id, json::Value p) {
    const auto r = h.app.run(id, p);
    ASSERT_TRUE(r) << r.error().message;
  };
  run("timeline.create", json::Object{{"duration", 30}, {"fps", 30.0}});
  h.frame();
  h.frame();
  std::optional<uik::Vec2> counter;
  for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
    if (t == "Frame 1 / 30") counter = pos;
  ASSERT_TRUE(counter);
  // Playing steps the frame on as the clock runs.
  h.app.ui_state.timeline_playing = true;
  h.app.ui_state.playback_time = 0.0;
  // Six steps of 0.05 s make 0.3 s, worth 9 frames at 30 fps and short of the 30-frame end. The
  // check below asks only that the frame moved on, not by how much.
  for (int i = 0; i < 6; ++i) {
    h.backend.advance_time(0.05);
    h.frame();
  }
  EXPECT_GT(h.app.engine.active_doc()->doc->timeline->current, 0u);
  // Stopped and deleted: the window offers to create one again.
  h.app.ui_state.timeline_playing = false;
  run("timeline.delete", json::Object{});
  h.frame();
  h.frame();
  EXPECT_TRUE(std::ranges::any_of(widget_fixture::texts(h.backend.last_output()),
                                  [](const auto& t) { return t.first == "Create Video Timeline"; }));
}

}  // namespace
}  // namespace timeline_ui_test
