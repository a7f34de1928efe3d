// Secondary clicks, the pen's eraser end, the Move Tool's arrow keys and drag modifiers, and the
// digit keys: what reaches the tools and the commands they send.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/discard_ui.hpp"
#include "corvanthel_ui/move_mods.hpp"
#include "corvanthel_ui/opacity_keys.hpp"
#include "corvanthel_ui/pdf_import_ui.hpp"
#include "corvanthel_ui/tiff_options_ui.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "gesture_recorder.hpp"
#include "widget_fixture.hpp"

namespace input_routing_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::parse;
using gesture_fixture::Call;
using gesture_fixture::Canvas;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

TEST(SecondaryClick, RoutedByTool) {
  struct Row {
    const char* name;
    Tool tool;
    const char* request;
    bool menu;   // the canvas tool menu is open afterwards
    bool popup;  // the brush picker is open afterwards
  };
  // The rows mix full clicks with bare presses, so the expected state must already hold after the
  // button goes down in the rows that send no "up".
  const Row rows[] = {
      {"move tool: the layer picker's place, the menu closes", Tool::Move,
       R"({"button": "right", "events": [{"x": 5, "y": 5, "kind": "down"}, {"x": 5, "y": 5, "kind": "up"}]})",
       false, false},
      {"brush: the brush picker", Tool::Brush,
       R"({"button": "right", "events": [{"x": 5, "y": 5, "kind": "down"}, {"x": 5, "y": 5, "kind": "up"}]})",
       true, true},
      {"command + brush: the layer picker's place", Tool::Brush,
       R"({"button": "secondary", "command": true, "events": [{"x": 5, "y": 5, "kind": "down"}]})",
       false, false},
      {"marquee: the canvas tool menu", Tool::RectMarquee,
       R"({"button": "right", "events": [{"x": 5, "y": 5, "kind": "down"}, {"x": 5, "y": 5, "kind": "up"}]})",
       true, false},
      {"pen: the canvas tool menu", Tool::Pen,
       R"({"button": "right", "events": [{"x": 5, "y": 5, "kind": "down"}]})", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas c;
    c.app.ui_state.tool = row.tool;
    // The menu starts open for each row, so a false in the menu column means that the click closed
    // it, not merely that nothing opened it.
    c.app.ui_state.canvas_tool_menu = canvas_tool_menu::Menu{};
    c.app.ui_state.canvas_tool_menu->tool = row.tool;
    (void)c.pointer(row.request);
    EXPECT_EQ(c.app.ui_state.canvas_tool_menu.has_value(), row.menu);
    EXPECT_EQ(c.app.ui_state.brush_popup_at.has_value(), row.popup);
    // A secondary press must not start a tool gesture. In the rows without an "up" such a drag
    // would still be there at this point.
    EXPECT_FALSE(c.app.gestures.drag.has_value());
    EXPECT_TRUE(c.recorder.take({}).empty());
  }
}

// The windows that take every press until they close, each opened on an application with one
// document: a dialog, the unsaved-changes prompt, the TIFF options and the Import PDF window;
// `button` names one of its buttons and `closed` says whether the window has gone.
struct ModalWindow {
  const char* name;
  // Plain function pointers, so the lambdas in the table can capture nothing and get all they need
  // from the application passed in.
  void (*open)(CorvanthelApp&);
  const char* button;
  bool (*closed)(const CorvanthelApp&);
};
// Each closed test reads application state instead of looking for the window on screen. For the
// unsaved-changes prompt it is the outcome that counts: answering "(N)o" lets the close go ahead,
// so the document list is empty afterwards.
const ModalWindow kModalWindows[] = {
    {"a dialog",
     [](CorvanthelApp& app) {
       (void)app.ui_state.open_dialog(DialogKind::Command,
                                      parse(R"({"__command": "select.all"})").as_object());
     },
     "Cancel", [](const CorvanthelApp& app) { return app.ui_state.dialogs.empty(); }},
    {"the unsaved-changes prompt",
     [](CorvanthelApp& app) {
       // Raising the revision makes the document count as changed, which is what lets intercept
       // hold back file.close and put up the prompt.
       app.engine.documents[0].revision += 1;
       // A failing ASSERT returns from this lambda only; the calling test carries on and then
       // fails at its own checks. ASSERT also needs a function that returns void, which the open
       // signature provides.
       ASSERT_TRUE(discard_ui::intercept(app, "file.close", json::Object{}));
     },
     "(N)o", [](const CorvanthelApp& app) { return app.engine.documents.empty(); }},
    {"the TIFF options",
     [](CorvanthelApp& app) { tiff_options_ui::pending(app) = tiff_options_ui::Pending{"/tmp/x.tif"}; },
     "Cancel", [](const CorvanthelApp& app) { return !tiff_options_ui::pending(app).has_value(); }},
    {"the Import PDF window",
     [](CorvanthelApp& app) {
       // The window is open for as long as pending_pdf holds a pointer, so the last column tests
       // it for null.
       app.pending_pdf =
           std::make_shared<pdf_import_ui::ImportPdf>(pdf_import_ui::make("x.pdf", {}, nullptr));
     },
     "Cancel", [](const CorvanthelApp& app) { return app.pending_pdf == nullptr; }},
};

TEST(ModalPress, AWindowOpenedInThePressFrameTakesThePressFromTheTools) {
  // The window opens in the frame the button goes down over the canvas (a shortcut, automation,
  // a close asked for): the canvas is drawn before the window, but the press is the window's,
  // and no tool paints or selects under it, neither then nor when the button comes up in the
  // frame after.
  struct Row {
    const char* name;
    Tool tool;
  };
  const Row rows[] = {{"brush", Tool::Brush}, {"marquee", Tool::RectMarquee}, {"move", Tool::Move}};
  for (const ModalWindow& window : kModalWindows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << window.name << ", " << row.name);
      Canvas c;
      c.app.ui_state.tool = row.tool;
      c.frame();
      // The rectangle is optional and is dereferenced on the next line, so it is checked once a
      // frame has had the chance to lay the canvas out.
      ASSERT_TRUE(c.app.canvas_rect.has_value());
      const uik::Vec2 at = c.app.canvas_rect->center();
      // The pointer is brought over the canvas in a frame of its own, and whatever was recorded up
      // to then is thrown away, so the final check sees what follows the press.
      c.backend.move_to(at);
      c.frame();
      (void)c.recorder.take();
      // Opening here, after the last frame and before press(), puts the window's first appearance
      // and the press into the same frame.
      window.open(c.app);
      c.backend.press();
      c.frame();
      // Moving with the button held is what would turn a press wrongly taken by a tool into a
      // stroke, a marquee or a layer move. Without it such a press might leave no trace.
      c.backend.move_to(at + uik::Vec2{6.0f, 3.0f});
      c.frame();
      c.backend.release();
      c.frame();
      EXPECT_FALSE(c.app.gestures.drag.has_value());
      EXPECT_TRUE(c.recorder.take().empty());
      // The window must also survive the press, drag and release, none of which is an answer to
      // it.
      EXPECT_FALSE(window.closed(c.app));
    }
  }
}

TEST(ModalPress, AWindowTakesAClickInTheFrameAfterItsFirst) {
  // A person clicks what the first frame showed: one frame moves the pointer there, presses and
  // releases (no frame of hovering first), and the button answers, in a window laid out in its
  // place from its first frame. The fallback notice of the CPU renderer is one of them.
  std::vector<ModalWindow> rows(std::begin(kModalWindows), std::end(kModalWindows));
  // The notice is added to a copy of the table, so the press test above does not run with it.
  rows.push_back({"the fallback notice",
                  [](CorvanthelApp& app) {
                    // The notice is open while this optional holds a text, and closing it empties
                    // the optional.
                    app.ui_state.gpu_fallback_notice = "No compatible hardware graphics adapter.";
                  },
                  "Keep Using CPU",
                  [](const CorvanthelApp& app) { return !app.ui_state.gpu_fallback_notice; }});
  for (const ModalWindow& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas c;
    // One frame runs without the window, so the next one is truly the window's first and its
    // output tells where the button was laid out.
    c.frame();
    row.open(c.app);
    c.frame();
    std::optional<uik::Vec2> at;
    // The search does not stop at the first match, so if a label is drawn more than once the last
    // one drawn is clicked.
    for (const auto& [text, pos] : widget_fixture::texts(c.backend.last_output()))
      if (text == row.button) at = pos;
    ASSERT_TRUE(at.has_value()) << row.button;
    // The small offset moves the click from the reported position of the text into the label.
    // Move, press and release are all queued before one frame, so the button has to answer without
    // having been hovered earlier.
    c.backend.move_to(*at + uik::Vec2{3.0f, 5.0f});
    c.backend.press();
    c.backend.release();
    c.frame();
    EXPECT_TRUE(row.closed(c.app));
    // Nothing but the answers' own commands.
    EXPECT_TRUE(c.recorder.take({"layer.pickAt", "file.close", "prefs.set"}).empty());
  }
}

TEST(SecondaryClick, ErasesWithTheBrushWhenThePreferenceSaysSo) {
  Canvas c;
  c.app.engine.prefs.tools.right_click_with_painting_tools =
      corvanthel_engine::prefs::RightClickPaint::Erase;
  c.app.ui_state.tool = Tool::Brush;
  (void)c.pointer(
      R"({"button": "right", "events": [{"x": 1, "y": 1, "kind": "down"}, {"x": 4, "y": 1, "kind": "up"}]})");
  // The press and release together make a single command, and the ASSERT keeps calls[0] valid.
  const auto calls = c.recorder.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "paint.stroke");
  EXPECT_EQ(*calls[0].params.find("erase"), json::Value(true));
  // The next primary stroke paints again.
  (void)c.pointer(
      R"({"events": [{"x": 1, "y": 1, "kind": "down"}, {"x": 4, "y": 1, "kind": "up"}]})");
  // The first take() emptied the recorder, so entry 0 is now the second stroke; had the first one
  // remained, erase would still be true. at() throws on an empty list, which fails the test
  // instead of reading past the end.
  EXPECT_EQ(*c.recorder.take().at(0).params.find("erase"), json::Value(false));
}

TEST(PenEraserEnd, SelectsTheEraserAndBack) {
  Canvas c;
  const auto flip = [&](bool eraser) {
    // Setting the feed changes nothing by itself; the tool is switched when the next frame reads
    // the sample.
    c.app.gestures.feed.set(canvas::PenSample{1.0f, 0.0f, 0.0f, 0.0f, eraser});
    c.frame();
  };
  c.app.ui_state.tool = Tool::Brush;
  flip(true);
  EXPECT_EQ(c.app.ui_state.tool, Tool::Eraser);
  flip(false);
  EXPECT_EQ(c.app.ui_state.tool, Tool::Brush);
  // A tool chosen while the eraser end is down stays chosen.
  flip(true);
  // Brush was in use when the eraser end went down. Lifting the end must not bring Brush back over
  // the newer choice.
  c.app.ui_state.tool = Tool::Lasso;
  flip(false);
  EXPECT_EQ(c.app.ui_state.tool, Tool::Lasso);
}

// Presses of `keys` in one frame, with the digit and arrow handling of the frame.
void keys(Canvas& c, const std::vector<std::pair<uik::Key, uik::Modifiers>>& presses) {
  // All the events are queued before the single frame runs, which is how several presses, or
  // repeats of one key, come to share a frame.
  for (const auto& [k, m] : presses) c.backend.key(k, m);
  c.frame();
}

TEST(ArrowKeys, NudgeTheLayerOncePerFrame) {
  struct Row {
    const char* name;
    Tool tool;
    std::vector<std::pair<uik::Key, uik::Modifiers>> presses;
    const char* expected;
  };
  // A nudge is 1 unit, or 10 with shift, and y grows downwards, so up is negative. With alt the
  // copy is sent first, so the move applies to the copy. When two arrows share a frame the choice
  // does not follow the order of presses: Down is queued first, yet Left wins.
  const Row rows[] = {
      {"left",
       Tool::Move,
       {{uik::Key::ArrowLeft, {}}},
       R"([["layer.translate", {"dx": -1.0, "dy": 0.0}]])"},
      {"shift up",
       Tool::Move,
       {{uik::Key::ArrowUp, {.shift = true}}},
       R"([["layer.translate", {"dx": 0.0, "dy": -10.0}]])"},
      {"alt right copies",
       Tool::Move,
       {{uik::Key::ArrowRight, {.alt = true}}},
       R"([["layer.duplicate", {}], ["layer.translate", {"dx": 1.0, "dy": 0.0}]])"},
      {"alt shift down copies",
       Tool::Move,
       {{uik::Key::ArrowDown, {.alt = true, .shift = true}}},
       R"([["layer.duplicate", {}], ["layer.translate", {"dx": 0.0, "dy": 10.0}]])"},
      {"three repeats make one nudge",
       Tool::Move,
       {{uik::Key::ArrowLeft, {}}, {uik::Key::ArrowLeft, {}}, {uik::Key::ArrowLeft, {}}},
       R"([["layer.translate", {"dx": -1.0, "dy": 0.0}]])"},
      {"left and down: only left",
       Tool::Move,
       {{uik::Key::ArrowDown, {}}, {uik::Key::ArrowLeft, {}}},
       R"([["layer.translate", {"dx": -1.0, "dy": 0.0}]])"},
      {"control is not a nudge", Tool::Move, {{uik::Key::ArrowLeft, {.ctrl = true}}}, "[]"},
      {"command is not a nudge", Tool::Move, {{uik::Key::ArrowLeft, {.command = true}}}, "[]"},
      {"another tool does not nudge", Tool::Brush, {{uik::Key::ArrowLeft, {}}}, "[]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas c;
    c.app.ui_state.tool = row.tool;
    keys(c, row.presses);
    std::vector<Call> want;
    const json::Value expected = parse(row.expected);
    for (const auto& e : expected.as_array())
      want.push_back({e.as_array()[0].as_string(), e.as_array()[1]});
    // The whole list is compared, ids and parameters in order, so an extra command fails as well
    // as a missing one. The text "[]" leaves want empty and thus demands silence.
    EXPECT_EQ(c.recorder.take(), want);
  }
}

TEST(ArrowKeys, CopyAndMoveAreOneUndoStep) {
  Canvas c;
  c.app.ui_state.tool = Tool::Move;
  // This reference is used only to read the counts before the key press. Afterwards documents[0]
  // is looked up afresh, which stays right even if the element has been replaced.
  const auto& state = c.app.engine.documents[0];
  const std::size_t layers = state.doc->layers.size();
  const std::size_t past = state.history.past().size();
  keys(c, {{uik::Key::ArrowRight, {.alt = true}}});
  EXPECT_EQ(c.app.engine.documents[0].doc->layers.size(), layers + 1);
  // Two commands ran but the history grows by one entry, so they have to be grouped under the
  // joint label.
  EXPECT_EQ(c.app.engine.documents[0].history.past().size(), past + 1);
  EXPECT_EQ(c.app.engine.documents[0].history.current_label(), "Duplicate + Move");
  ASSERT_TRUE(c.app.engine.undo());
  // A single undo removes the copy along with its move; were they two steps, it would take back
  // the move and leave the extra layer.
  EXPECT_EQ(c.app.engine.documents[0].doc->layers.size(), layers);
}

TEST(ArrowKeys, MoveAnOpenTransformWithoutCommands) {
  Canvas c;
  // The tool is deliberately not the Move Tool: with that one chosen, the arrows could be nudging
  // the layer instead of the open transform.
  c.app.ui_state.tool = Tool::Brush;
  c.app.ui_state.transform =
      TransformSession::begin(1, c.app.engine.documents[0].active_layer()->value, {0, 0, 10, 10});
  keys(c, {{uik::Key::ArrowRight, {.shift = true}}});
  ASSERT_TRUE(c.app.ui_state.transform.has_value());
  // Shift makes the step 10. The corner (0, 0) goes to (10, 0), the opposite one from (10, 10) to
  // (20, 10), and the pivot from the centre (5, 5) to (15, 5), so the box moves without changing
  // shape.
  EXPECT_EQ(c.app.ui_state.transform->quad[0], (Point2{10, 0}));
  EXPECT_EQ(c.app.ui_state.transform->quad[2], (Point2{20, 10}));
  EXPECT_EQ(c.app.ui_state.transform->pivot, (Point2{15, 5}));
  // The step is held in the transform session alone, so no layer.translate may be sent.
  EXPECT_TRUE(c.recorder.take().empty());
}

// The Move Tool's drag point for a pointer `length` away from the press at `degrees`.
std::array<double, 2> at(double degrees, double length) {
  // The angle is measured from the positive x axis. At length 10, 44 degrees gives about (7.19,
  // 6.95) and 46 degrees about (6.95, 7.19), which puts them just on either side of the diagonal.
  const double a = degrees * std::numbers::pi / 180.0;
  return {length * std::cos(a), length * std::sin(a)};
}

TEST(MoveDrag, ShiftLocksToAnAxisWithHysteresis) {
  Canvas c;
  c.app.ui_state.tool = Tool::Move;
  const canvas::Mods shift{.shift = true};
  const auto drag_to = [&](std::array<double, 2> p) {
    canvas::tool_event(c.app, {canvas::Phase::Dragged, 1.0f, p[0], p[1]}, shift);
    // Reads the end of the drag after the axis lock has been applied. It dereferences the drag, so
    // press() has to come first.
    return c.app.gestures.drag->end();
  };
  const auto press = [&] {
    // Dropping the old drag before the new press makes each sequence start without an axis locked
    // by the previous one.
    c.app.gestures.drag.reset();
    canvas::tool_event(c.app, {canvas::Phase::Pressed, 1.0f, 0.0, 0.0}, shift);
  };
  press();
  EXPECT_EQ(drag_to(at(44, 10))[1], 0.0);  // horizontal
  press();
  EXPECT_EQ(drag_to(at(46, 10))[0], 0.0);  // vertical
  press();
  (void)drag_to(at(44, 10));
  // The point is about (12.9, 15.3), already more vertical than horizontal, yet the lock holds. At
  // 60 degrees it is about (15, 26) and the axis changes, so the switch lies between 50 and 60
  // degrees and not at 45.
  EXPECT_EQ(drag_to(at(50, 20))[1], 0.0);  // stays horizontal
  EXPECT_EQ(drag_to(at(60, 30))[0], 0.0);  // switches to vertical
  // Backwards along the locked axis does not move past the press.
  press();
  (void)drag_to(at(0, 10));
  // The exact comparison works because the lock writes a true 0: sin(180°) computed in floating
  // point leaves a tiny remainder, which would otherwise show up in y.
  EXPECT_EQ(drag_to(at(180, 5)), (std::array<double, 2>{-5.0, 0.0}));
}

TEST(MoveDrag, AltCopiesOnceAfterTwoScreenPoints) {
  Canvas c;
  c.app.ui_state.tool = Tool::Move;
  const canvas::Mods alt{.alt = true};
  const auto ev = [&](canvas::Phase phase, double x) {
    canvas::tool_event(c.app, {phase, 1.0f, x, 0.0}, alt);
  };
  const std::size_t past = c.app.engine.documents[0].history.past().size();
  // Counts in the recorder without emptying it, so each check gives the total since the start of
  // the drag.
  const auto duplicates = [&] {
    std::size_t n = 0;
    for (const Call& call : c.recorder.calls) n += call.id == "layer.duplicate";
    return n;
  };
  ev(canvas::Phase::Pressed, 0.0);
  ev(canvas::Phase::Dragged, 1.9);
  EXPECT_EQ(duplicates(), 0u);
  // 1.9 makes no copy and 2.0 does, so the limit itself already counts as reached. The event at
  // 6.0 is well past it and must not copy again.
  ev(canvas::Phase::Dragged, 2.0);
  ev(canvas::Phase::Dragged, 6.0);
  EXPECT_EQ(duplicates(), 1u);
  ev(canvas::Phase::Released, 6.0);
  EXPECT_EQ(duplicates(), 1u);
  // Copying during the drag and moving at its end add one history entry between them, as with the
  // alt arrow keys.
  EXPECT_EQ(c.app.engine.documents[0].history.past().size(), past + 1);
  EXPECT_EQ(c.app.engine.documents[0].history.current_label(), "Duplicate + Move");
  EXPECT_FALSE(c.app.gestures.move.active);
}

TEST(DigitKeys, PairWithinEightHundredMilliseconds) {
  struct Row {
    const char* name;
    std::vector<std::tuple<bool, std::uint8_t, double>> typed;  // shift, digit, time
    std::uint32_t last;                                         // the last value set
  };
  // A lone digit stands for tens, with 0 meaning 100. A second digit in time joins the first: 4
  // and 5 give 45, 0 and 5 give 5. In the last row 6 follows 5 by just 100 ms but gives 60 and not
  // 56, because a finished pair leaves nothing to join.
  const Row rows[] = {
      {"5", {{false, 5, 0}}, 50},
      {"0 is 100", {{false, 0, 0}}, 100},
      {"4 then 5 within 800 ms", {{false, 4, 0}, {false, 5, 799}}, 45},
      {"4 then 5 after 900 ms", {{false, 4, 0}, {false, 5, 900}}, 50},
      {"0 then 5", {{false, 0, 0}, {false, 5, 100}}, 5},
      {"shift breaks the pair", {{false, 4, 0}, {true, 5, 100}}, 50},
      {"a pair clears the state", {{false, 4, 0}, {false, 5, 100}, {false, 6, 200}}, 60},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<opacity_keys::Digit> last;
    std::uint32_t v = 0;
    // The variable last carries the pending digit from one call to the next, so it must outlive
    // the loop. Each digit gives a value at once (4 is 40 until 5 makes it 45), and v keeps the
    // final one.
    for (const auto& [shift, d, t] : row.typed) v = opacity_keys::value(last, shift, d, t);
    EXPECT_EQ(v, row.last);
  }
}

TEST(DigitKeys, SetOpacityFlowOrLayerByTool) {
  struct Row {
    const char* name;
    Tool tool;
    std::vector<std::pair<uik::Key, uik::Modifiers>> presses;  // one frame each, 100 ms apart
    const char* expected;
  };
  // Percentages are sent as fractions, and the first digit acts without waiting for a second, so 4
  // then 5 sends 0.4 and then 0.45. With shift, 0 gives 1.0; the second 0 makes the pair 00, which
  // is 0 and is raised to 0.01.
  const Row rows[] = {
      {"brush 4 then 5",
       Tool::Brush,
       {{uik::Key::Num4, {}}, {uik::Key::Num5, {}}},
       R"([["tools.setBrush", {"brush": {"opacity": 0.4}}], ["tools.setBrush", {"brush": {"opacity": 0.45}}]])"},
      {"brush shift 3 sets flow",
       Tool::Brush,
       {{uik::Key::Num3, {.shift = true}}},
       R"([["tools.setBrush", {"brush": {"flow": 0.3}}]])"},
      {"shift 0 0 floors the flow at 1 %",
       Tool::Eraser,
       {{uik::Key::Num0, {.shift = true}}, {uik::Key::Num0, {.shift = true}}},
       R"([["tools.setBrush", {"brush": {"flow": 1.0}}], ["tools.setBrush", {"brush": {"flow": 0.01}}]])"},
      {"pencil ignores shift", Tool::Pencil, {{uik::Key::Num3, {.shift = true}}}, "[]"},
      {"clone stamp changes nothing", Tool::CloneStamp, {{uik::Key::Num3, {}}}, "[]"},
      {"alt digits are not opacity", Tool::Brush, {{uik::Key::Num3, {.alt = true}}}, "[]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas c;
    c.app.ui_state.tool = row.tool;
    double t = 1000.0;
    for (const auto& [k, m] : row.presses) {
      c.backend.key(k, m);
      // The frame runs the digit handling alone and gets its time from the test, so pairing does
      // not depend on how fast the test runs. Steps of 100 ms keep successive digits close enough
      // to pair.
      c.backend.frame([&](uik::Context& ctx) { opacity_keys::handle(c.app, ctx, t); });
      t += 100.0;
    }
    std::vector<Call> want;
    const json::Value expected = parse(row.expected);
    for (const auto& e : expected.as_array())
      want.push_back({e.as_array()[0].as_string(), e.as_array()[1]});
    EXPECT_EQ(c.recorder.take(), want);
  }
}

TEST(DigitKeys, GradientSetsFillOpacityAndLayersTheirOpacity) {
  Canvas c;
  c.app.ui_state.tool = Tool::Gradient;
  c.backend.key(uik::Key::Num7);
  c.backend.frame([&](uik::Context& ctx) { opacity_keys::handle(c.app, ctx, 0.0); });
  // In percent, as the fill commands read it: 0.7 would fill at 0.7 %.
  EXPECT_FLOAT_EQ(c.app.ui_state.tool_options.fill_opacity, 70.0f);
  EXPECT_TRUE(c.recorder.take().empty());
  // The background layer keeps its opacity; another layer gets "layer.setProps".
  c.app.ui_state.tool = Tool::Lasso;
  c.backend.key(uik::Key::Num7);
  // The times 0, 5000 and 9000 are far enough apart that each 7 stands alone; closer together they
  // would pair up as 77.
  c.backend.frame([&](uik::Context& ctx) { opacity_keys::handle(c.app, ctx, 5000.0); });
  EXPECT_TRUE(c.recorder.take().empty());
  ASSERT_TRUE(c.app.run("layer.new.layer", json::Object{}));
  // Creating the layer is itself a command, so the recorder is cleared to leave the digit's
  // command as the single entry expected below.
  c.recorder.calls.clear();
  c.backend.key(uik::Key::Num7, {.shift = true});
  c.backend.frame([&](uik::Context& ctx) { opacity_keys::handle(c.app, ctx, 9000.0); });
  const auto calls = c.recorder.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "layer.setProps");
  // Shift selects the layer's fill in place of its opacity. The value is a fraction here, unlike
  // the 70 stored for the gradient's fill above.
  EXPECT_EQ(*calls[0].params.find("fill"), json::Value(0.7));
  // The command names its layer explicitly, and that must be the newly created active one, not the
  // background that ignored the key before.
  EXPECT_EQ(*calls[0].params.find("layer"),
            json::Value(c.app.engine.documents[0].active_layer()->value));
}

}  // namespace
}  // namespace input_routing_test
