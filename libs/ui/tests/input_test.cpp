// The control methods that type and click through the toolkit's own input.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_ui/control.hpp"

namespace input_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::error;
using app_fixture::Harness;
using app_fixture::ok;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using uik::event::KeyEvent;
using uik::event::PointerButtonEvent;
using uik::event::PointerMoved;

// An event as text, for comparisons.
std::string describe(const uik::Event& e) {
  // Modifier names are appended in a fixed order, so two events with the same flags give the same
  // text however the flags were set. With none set the result is empty and adds nothing to the
  // line.
  const auto mods = [](const uik::Modifiers& m) {
    return std::string(m.alt ? " alt" : "") + (m.ctrl ? " ctrl" : "") + (m.shift ? " shift" : "") +
           (m.command ? " command" : "");
  };
  // std::to_string prints a float with six decimals, so 12.5 and 40 become " 12.500000,40.000000".
  // Positions that differ by less than that compare as equal.
  const auto at = [](uik::Vec2 p) { return " " + std::to_string(p.x) + "," + std::to_string(p.y); };
  // std::get_if gives null unless the variant holds that alternative, so at most one of these
  // branches is taken.
  if (const auto* k = std::get_if<KeyEvent>(&e))
    return "key " + std::to_string(int(k->key)) + (k->pressed ? " down" : " up") +
           (k->repeat ? " repeat" : "") + mods(k->modifiers);
  if (const auto* m = std::get_if<PointerMoved>(&e)) return "move" + at(m->pos);
  if (const auto* b = std::get_if<PointerButtonEvent>(&e))
    return "button " + std::to_string(int(b->button)) + (b->pressed ? " down" : " up") +
           at(b->pos) + mods(b->modifiers);
  if (const auto* t = std::get_if<uik::event::Text>(&e)) return "text " + t->text;
  // Every other event type collapses to this one word. An unexpected one still shows up as an
  // extra entry in a comparison, but two different ones cannot be told apart.
  return "other";
}
std::vector<std::string> describe(const std::vector<uik::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(describe(e));
  return out;
}

// The events a request queued: sent, then one frame runs its control step.
std::vector<std::string> queued_by(Harness& h, std::string method, json::Value params) {
  // The pending reply is kept in a local because the drain loop below uses it to learn when the
  // request is over.
  auto pending = h.send(std::move(method), std::move(params));
  h.frame();
  // The queue is copied as text before another frame runs, since the frames that follow consume
  // it.
  const auto out = describe(
      std::vector<uik::Event>(h.app.synthetic_events.begin(), h.app.synthetic_events.end()));
  // Let the queue drain so the next request starts empty.
  for (int i = 0; i < 8 && !pending.take(); ++i) h.frame();
  // The loop stops at the first reply and gives up after eight frames, so a request that never
  // answers cannot hang the test. In that case the next request might not start with an empty
  // queue.
  return out;
}

TEST(UiKey, ModifiersFromEitherLevel) {
  struct Row {
    std::string params;
    uik::Key key;
    uik::Modifiers modifiers;
  };
  // Key names are matched as "a" for A and "Digit4" for Num4, and a flag counts only when it is a
  // real boolean: "ctrl": "yes" leaves it off.
  const Row rows[] = {
      {R"({"key": "Z", "modifiers": {"command": true}})", uik::Key::Z, {.command = true}},
      {R"({"key": "Z", "command": true})", uik::Key::Z, {.command = true}},
      {R"({"key": "Enter"})", uik::Key::Enter, {}},
      {R"({"key": "ArrowLeft", "alt": true, "ctrl": true, "shift": true})",
       uik::Key::ArrowLeft,
       {.alt = true, .ctrl = true, .shift = true}},
      // Members inside "modifiers" win: the top level is not read then.
      {R"({"key": "PageDown", "shift": true, "modifiers": {"alt": true}})",
       uik::Key::PageDown,
       {.alt = true}},
      // A "modifiers" member that is not an object leaves the top level in charge.
      {R"({"key": "a", "shift": true, "modifiers": 1})", uik::Key::A, {.shift = true}},
      {R"({"key": "F5", "ctrl": "yes"})", uik::Key::F5, {}},
      {R"({"key": "Digit4"})", uik::Key::Num4, {}},
  };
  Harness h;
  for (const Row& row : rows) {
    const auto events = queued_by(h, "ui.key", parse(row.params));
    // One request makes exactly two events, a press and then a release. Both carry the same
    // modifiers and neither is marked as a repeat.
    const auto want =
        describe(std::vector<uik::Event>{KeyEvent{row.key, true, false, row.modifiers},
                                         KeyEvent{row.key, false, false, row.modifiers}});
    EXPECT_EQ(events, want) << row.params;
  }
}

TEST(UiInput, FailuresQueueNothing) {
  struct Row {
    std::string method, params, error;
  };
  // A member of the wrong type is reported like an absent one: 13 for `key` and an array for
  // `text` both read as missing. The count of 10^12 does not fit in 32 bits; narrowed to an int
  // before the limit was checked, it would typically become -727379968 and slip under the limit.
  const Row rows[] = {
      {"ui.key", R"({})", "missing `key`"},
      {"ui.key", R"({"key": 13})", "missing `key`"},
      {"ui.key", R"({"key": "Hyper"})", "unknown key `Hyper`"},
      {"ui.key", R"({"key": "F36"})", "unknown key `F36`"},
      {"ui.type", R"({})", "missing `text`"},
      {"ui.type", R"({"text": ["a"]})", "missing `text`"},
      {"ui.click", R"({"count": 1000000000000})", "`count` must be at most 1000"},
  };
  // One harness serves all rows, so an event left behind by an earlier failure would also show in
  // the later ones.
  Harness h;
  for (const Row& row : rows) {
    EXPECT_EQ(h.call(row.method, parse(row.params)), error(row.error)) << row.params;
    EXPECT_TRUE(h.app.synthetic_events.empty()) << row.params;
  }
}

TEST(UiClick, CountsButtonsAndPositions) {
  // Both coordinates are exact in binary floating point, so the value parsed from JSON and this
  // literal print the same text.
  const uik::Vec2 at{12.5f, 40.0f};
  const auto click = [&](uik::PointerButton b) {
    return std::vector<uik::Event>{PointerButtonEvent{at, b, true, {}},
                                   PointerButtonEvent{at, b, false, {}}};
  };
  struct Row {
    std::string params;
    int clicks;
    uik::PointerButton button;
  };
  // Only a non-negative integer is taken as the count. 2.0 and -2 fall back to a single click,
  // while 0 is honoured and clicks nothing. Button names are case-sensitive: "Middle" is not
  // recognised and gives the primary button.
  const Row rows[] = {
      {R"({"x": 12.5, "y": 40})", 1, uik::PointerButton::Primary},
      {R"({"x": 12.5, "y": 40, "count": 0})", 0, uik::PointerButton::Primary},
      {R"({"x": 12.5, "y": 40, "count": 2})", 2, uik::PointerButton::Primary},
      {R"({"x": 12.5, "y": 40, "count": 2.0})", 1, uik::PointerButton::Primary},
      {R"({"x": 12.5, "y": 40, "count": -2})", 1, uik::PointerButton::Primary},
      {R"({"x": 12.5, "y": 40, "button": "right"})", 1, uik::PointerButton::Secondary},
      {R"({"x": 12.5, "y": 40, "button": "secondary"})", 1, uik::PointerButton::Secondary},
      {R"({"x": 12.5, "y": 40, "button": "middle"})", 1, uik::PointerButton::Middle},
      {R"({"x": 12.5, "y": 40, "button": "Middle"})", 1, uik::PointerButton::Primary},
  };
  Harness h;
  for (const Row& row : rows) {
    // The pointer moves to the position once, before any button event, even when the count is 0. A
    // count of 2 therefore expects five events: move, down, up, down, up.
    std::vector<uik::Event> want = {PointerMoved{at}};
    for (int i = 0; i < row.clicks; ++i)
      for (auto& e : click(row.button)) want.push_back(e);
    EXPECT_EQ(queued_by(h, "ui.click", parse(row.params)), describe(want)) << row.params;
  }
  // A missing coordinate reads as 0, and a move ignores `button`.
  EXPECT_EQ(queued_by(h, "ui.move", parse(R"({"y": 3, "button": "right"})")),
            describe(std::vector<uik::Event>{PointerMoved{{0.0f, 3.0f}}}));
  // The whole string travels as one text event with its non-ASCII letters intact, not as one event
  // per character.
  EXPECT_EQ(queued_by(h, "ui.type", parse(R"({"text": "Grüße"})")),
            describe(std::vector<uik::Event>{uik::event::Text{"Grüße"}}));
}

// The frames after the request's own frame until its reply arrives.
int frames_until_reply(Harness& h, std::string method, json::Value params) {
  // The reply must not be there after the request's own frame, because the queued input has not
  // been through the toolkit yet. Counting starts with the next frame, so 1 means the reply came
  // in the first frame after dispatch.
  auto pending = h.send(std::move(method), std::move(params));
  h.frame();
  EXPECT_FALSE(pending.take());
  for (int n = 1; n <= 8; ++n) {
    h.frame();
    if (auto reply = pending.take()) {
      EXPECT_EQ(*reply, ok(json::Value()));
      return n;
    }
  }
  // No caller expects -1, so a reply that never arrives fails the caller's comparison.
  return -1;
}

TEST(UiClick, ADoubleClickIsDeliveredOverTwoFrames) {
  Harness h;
  h.frame();  // the first frame only sets up
  EXPECT_EQ(frames_until_reply(h, "ui.click", parse(R"({"x": 5, "y": 5, "count": 2})")), 2);
  // With no clicks the pointer move is still queued, so this reply also has to wait for a frame.
  EXPECT_EQ(frames_until_reply(h, "ui.click", parse(R"({"x": 5, "y": 5, "count": 0})")), 1);
  EXPECT_EQ(frames_until_reply(h, "ui.click", parse(R"({"x": 5, "y": 5})")), 1);
  EXPECT_EQ(frames_until_reply(h, "ui.key", parse(R"({"key": "Escape"})")), 1);
  EXPECT_EQ(frames_until_reply(h, "ui.type", parse(R"({"text": "x"})")), 1);
}

TEST(UiClick, TheToolkitSeesTheQueuedInput) {
  Harness h;
  h.frame();
  auto pending = h.send("ui.click", parse(R"({"x": 30, "y": 20, "button": "right"})"));
  h.frame();  // the request is dispatched
  std::optional<uik::Vec2> pos;
  bool released = false;
  // The backend is driven directly here so that the closure can read the pointer state inside the
  // frame that receives the queued events. It has to run the app's logic and ui itself for the
  // request to make progress.
  h.backend.frame([&](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
    pos = c.input().pointer.pos;
    // Index 1 is where the toolkit records the secondary button, which the request names as
    // "right".
    released = c.input().pointer.released[1];
  });
  EXPECT_EQ(pos, std::optional<uik::Vec2>(uik::Vec2{30.0f, 20.0f}));
  EXPECT_TRUE(released);
  // The reply is ready once the frame that consumed the input is over.
  EXPECT_EQ(pending.take(), ok(json::Value()));
}

TEST(UiFocus, ShowsRestoresAndFocusesTheWindowAtOnce) {
  Harness h;
  auto pending = h.send("ui.focus");
  h.frame();
  // Nothing goes through the input queue here, so the reply is ready after the request's own
  // frame, unlike with clicks and keys.
  EXPECT_EQ(pending.take(), ok(json::Value()));
  // Vector equality checks the order too: the window is made visible, then taken out of the
  // minimized state, and focused last.
  std::vector<uik::ViewportCommand> want = {{uik::ViewportCommand::Kind::Visible, {}, true},
                                            {uik::ViewportCommand::Kind::Minimized, {}, false},
                                            {uik::ViewportCommand::Kind::Focus, {}, false}};
  EXPECT_EQ(h.backend.last_output().viewport_commands, want);
}

TEST(UiResize, AsksForTheInnerSizeWithItsDefaults) {
  struct Row {
    const char* params;
    uik::Vec2 size;
  };
  // Each dimension falls back on its own, so {"width": 1000.5} keeps its fractional width and gets
  // the default height of 800. Strings, booleans and parameters that are not an object count as
  // absent.
  const Row rows[] = {
      {"null", {1280.0f, 800.0f}},
      {R"({})", {1280.0f, 800.0f}},
      {R"({"width": 640, "height": 480})", {640.0f, 480.0f}},
      {R"({"width": 1000.5})", {1000.5f, 800.0f}},
      {R"({"width": "640", "height": true})", {1280.0f, 800.0f}},
      {R"([640, 480])", {1280.0f, 800.0f}},
  };
  for (const Row& row : rows) {
    // A fresh harness for each row keeps one resize from affecting the next comparison.
    Harness h;
    auto pending = h.send("ui.resize", parse(row.params));
    h.frame();
    EXPECT_EQ(pending.take(), ok(json::Value())) << row.params;
    // The output must hold this command and no other.
    const uik::ViewportCommand want{uik::ViewportCommand::Kind::InnerSize, {}, false, row.size};
    EXPECT_EQ(h.backend.last_output().viewport_commands, std::vector<uik::ViewportCommand>{want})
        << row.params;
  }
}

}  // namespace
}  // namespace input_test
