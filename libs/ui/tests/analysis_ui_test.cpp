// The analysis tools on the null backend with the engine behind the application: the Ruler,
// Count and Note gestures and the commands they send, the 45° constraint, the overlay's sizes
// in screen points, the options bars, the menu entries with their check marks, the panels'
// pending actions and the dialogs.
#include "corvanthel_ui/analysis_ui.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <map>
#include <numbers>

#include "app_fixture.hpp"
#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/analysis_cmds.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/output.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "menus/analysis_menu.hpp"
#include "widget_fixture.hpp"

namespace analysis_ui_test {
namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace an = corvanthel_ui::analysis_ui;
using app_fixture::parse;

using AnalysisRan = std::vector<std::pair<std::string, std::string>>;

// An application with one 200 × 100 document and the commands it runs recorded.
struct AnalysisApp {
  // Wide enough for the whole Ruler options bar.
  app_fixture::Harness h{uik::Vec2{1400.0f, 800.0f}};
  // Shared with the command hook, which holds its own reference; the hook therefore doesn't depend
  // on the address of this struct.
  std::shared_ptr<AnalysisRan> ran = std::make_shared<AnalysisRan>();
  // The hook is installed last, so the log starts empty whatever the setup does. The height is
  // called `h_px` because `h` is the harness.
  explicit AnalysisApp(Tool tool, std::uint32_t w = 200, std::uint32_t h_px = 100) {
    h.add_document("doc", w, h_px);
    h.app.ui_state.tool = tool;
    auto log = ran;
    h.app.command_hook = [log](std::string_view id, const json::Value& p) {
      log->emplace_back(std::string(id), json::write_compact(p));
    };
  }
  // Looks the active document up on every call. A command can put a new document in its place, so
  // a reference taken earlier should not be used after one has run.
  const corvanthel_doc::Document& doc() const { return *h.app.engine.active_doc()->doc; }
  an::AnalysisUi& state() { return h.app.ui_state.analysis; }
  void zoom(float z) { h.app.ui_state.views.at(*h.app.engine.active).zoom = z; }
  // Feeds the tool handler directly, past the canvas dispatch, and returns whether the handler
  // took the event.
  bool event(canvas::Phase phase, double x, double y, canvas::Mods mods = {}) {
    return an::pointer(EditContext(h.app), canvas::ToolEvent{phase, 1.0f, x, y}, mods);
  }
  void press(double x, double y, canvas::Mods mods = {}) { event(canvas::Phase::Pressed, x, y, mods); }
  void drag(double x, double y, canvas::Mods mods = {}) { event(canvas::Phase::Dragged, x, y, mods); }
  void release(double x, double y) { event(canvas::Phase::Released, x, y); }
  // Returns the commands logged since the last call and leaves the log empty. The hook keeps
  // writing to the same vector, so gestures can be checked one after another.
  AnalysisRan take() { return std::exchange(*ran, {}); }
  // Commands run through here are recorded like those of a gesture, which is why tests call `take`
  // after their setup. The assertion leaves just this helper when it fails, not the calling test.
  void run(std::string_view id, std::string_view params) {
    ASSERT_TRUE(h.app.run(id, parse(params))) << id;
  }
};

canvas::Mods with_alt() { return canvas::Mods{.alt = true}; }
canvas::Mods with_shift() { return canvas::Mods{.shift = true}; }

// Four events give three commands: the press already sends a ruler with both ends at the pointer,
// each drag sends the new end, and the release at the last dragged point adds nothing. Coordinates
// go out unrounded.
TEST(RulerTool, APressDragAndReleaseSendTheExactPointsAndLeaveTheRuler) {
  AnalysisApp a(Tool::Ruler);
  a.press(10.25, 10.5);
  a.drag(60.0, 10.5);
  a.drag(110.75, 30.125);
  a.release(110.75, 30.125);
  EXPECT_EQ(a.take(),
            (AnalysisRan{{"image.analysis.rulerTool",
                  R"({"end":[10.25,10.5],"protractor":null,"start":[10.25,10.5]})"},
                 {"image.analysis.rulerTool",
                  R"({"end":[60.0,10.5],"protractor":null,"start":[10.25,10.5]})"},
                 {"image.analysis.rulerTool",
                  R"({"end":[110.75,30.125],"protractor":null,"start":[10.25,10.5]})"}}));
  ASSERT_TRUE(a.doc().measurement.ruler);
  EXPECT_EQ(a.doc().measurement.ruler->end, (std::pair{110.75, 30.125}));
  // The gesture has to be back at idle, or the next press would start from a leftover state.
  EXPECT_TRUE(std::holds_alternative<an::Idle>(a.state().gesture));
}

// The press sends a ruler of length zero before it is known whether a drag follows, so a release
// on the same point has to take it away again with a clear.
TEST(RulerTool, AClickWithoutMovingMakesAndThenClearsAZeroLengthRuler) {
  AnalysisApp a(Tool::Ruler);
  a.press(40, 40);
  a.release(40, 40);
  EXPECT_EQ(a.take(), (AnalysisRan{{"image.analysis.rulerTool",
                            R"({"end":[40.0,40.0],"protractor":null,"start":[40.0,40.0]})"},
                           {"image.analysis.rulerTool", R"({"clear":true})"}}));
  EXPECT_FALSE(a.doc().measurement.ruler);
}

TEST(RulerTool, HandlesAreGrabbedWithinTheHitRadiusAndAltStartsTheProtractorAtTheEnd) {
  AnalysisApp a(Tool::Ruler);
  a.run("image.analysis.rulerTool", R"({"start":[10,10],"end":[110,10]})");
  a.zoom(2.0f);  // the radius is 3.5 document pixels
  a.take();
  // Within 3.5 of the end: the end moves; nothing is sent by the press itself.
  a.press(113.5, 10);
  EXPECT_EQ(a.state().gesture, an::ToolGesture(an::RulerHandle{an::RulerHandleKind::End}));
  EXPECT_TRUE(a.take().empty());
  a.drag(120, 20);
  // The release repeats the last dragged point, so the list below holds the drag's command alone.
  a.release(120, 20);
  EXPECT_EQ(a.take(), (AnalysisRan{{"image.analysis.rulerTool",
                            R"({"end":[120.0,20.0],"protractor":null,"start":[10.0,10.0]})"}}));
  // Alt near the end (not the start): start and end change places, the pointer is the
  // protractor.
  a.press(121, 20, with_alt());
  // The press is 1 pixel from the end at (120, 20). That end becomes the start, because the
  // protractor's two legs meet there, and the old start (10, 10) becomes the end.
  EXPECT_EQ(a.take(), (AnalysisRan{{"image.analysis.rulerTool",
                            R"({"end":[10.0,10.0],"protractor":[121.0,20.0],"start":[120.0,20.0]})"}}));
  EXPECT_EQ(a.state().gesture, an::ToolGesture(an::RulerHandle{an::RulerHandleKind::Protractor}));
  a.release(121, 20);
  // Just beyond the radius of every point: a new ruler replaces the old one.
  a.press(10, 13.6);
  // (10, 13.6) is 3.6 from the nearest ruler point (10, 10), a tenth past the radius. The new
  // ruler is sent with a null protractor, which drops the old one.
  EXPECT_EQ(a.take(), (AnalysisRan{{"image.analysis.rulerTool",
                            R"({"end":[10.0,13.6],"protractor":null,"start":[10.0,13.6]})"}}));
  EXPECT_EQ(a.state().gesture, an::ToolGesture(an::NewRuler{}));
}

TEST(RulerTool, ShiftSnapsTheMovedLegToFortyFiveDegreesKeepingItsLength) {
  struct Case {
    an::Point p, anchor, want;
  };
  // The cosine of 45°, and also its sine, so a snapped diagonal leg has length × r on both axes.
  const double r = std::sqrt(2.0) / 2.0;
  // (10, 1) is about 6° off the axis and snaps flat at length √101 ≈ 10.05. (10, 9) is at about
  // 42° and snaps to the diagonal with length √181 ≈ 13.45, so about 9.51 on each axis. The third
  // point is already vertical from its anchor and stays, and the fourth shows that the direction
  // is kept on the negative side.
  const Case cases[] = {
      {{10, 1}, {0, 0}, {std::hypot(10.0, 1.0), 0}},
      {{10, 9}, {0, 0}, {std::hypot(10.0, 9.0) * r, std::hypot(10.0, 9.0) * r}},
      {{5, 15}, {5, 5}, {5, 15}},
      {{-10, -1}, {0, 0}, {-std::hypot(10.0, 1.0), 0}},
  };
  for (const Case& c : cases) {
    const auto got = an::constrain(c.p, true, c.anchor);
    EXPECT_NEAR(got[0], c.want[0], 1e-9);
    EXPECT_NEAR(got[1], c.want[1], 1e-9);
    // Without the constraint the point comes back exactly as given, hence the exact comparison
    // here and the tolerance above.
    EXPECT_EQ(an::constrain(c.p, false, c.anchor), c.p);
  }
  // The protractor leg snaps around the vertex.
  AnalysisApp a(Tool::Ruler);
  a.run("image.analysis.rulerTool", R"({"start":[50,50],"end":[100,50],"protractor":[50,0]})");
  a.take();
  // Presses right on the protractor point, so that point is grabbed and the start at (50, 50)
  // serves as the vertex.
  a.press(50, 0);
  a.drag(52, 10, with_shift());
  a.release(52, 10);
  ASSERT_TRUE(a.doc().measurement.ruler->protractor);
  // From the vertex the pointer is at (2, -40), nearly vertical, so x goes back to 50 and the
  // length √1604 ≈ 40.05 gives y ≈ 9.95. The release carried no Shift, yet the snapped point
  // stands.
  const auto [px, py] = *a.doc().measurement.ruler->protractor;
  EXPECT_NEAR(px, 50.0, 1e-9);
  EXPECT_NEAR(py, 50.0 - std::hypot(2.0, 40.0), 1e-9);
}

TEST(CountTool, AddMoveAndRemoveThroughTheHitRadius) {
  AnalysisApp a(Tool::Count);
  a.zoom(2.0f);
  a.press(20.5, 30.25);
  a.release(20.5, 30.25);
  a.press(40, 30);
  a.release(40, 30);
  EXPECT_EQ(a.take(), (AnalysisRan{{"count.add", R"({"x":20.5,"y":30.25})"},
                           {"count.add", R"({"x":40.0,"y":30.0})"}}));
  // 3.5 away hits the marker; a move of 0.5 or less sends nothing.
  a.press(24.0, 30.25);
  EXPECT_EQ(a.state().gesture, an::ToolGesture(an::CountMarker{0, 0, 24.0, 30.25}));
  a.release(24.5, 30.25);
  EXPECT_TRUE(a.take().empty());
  a.press(24.0, 30.25);
  // The drag itself sends no command. One move goes out on release with the release point (60,
  // 61), not the dragged (60, 60).
  a.drag(60, 60);
  a.release(60, 61);
  EXPECT_EQ(a.take(), (AnalysisRan{{"count.move", R"({"group":0,"index":0,"to":[60.0,61.0]})"}}));
  // Alt on a marker removes it; Alt on empty canvas sends nothing.
  a.press(41, 31, with_alt());
  a.release(41, 31);
  a.press(150, 90, with_alt());
  a.release(150, 90);
  EXPECT_EQ(a.take(), (AnalysisRan{{"count.remove", R"({"group":0,"index":1})"}}));
}

TEST(CountTool, EqualDistancesTakeTheEarlierGroupAndHiddenGroupsAreNeverHit) {
  AnalysisApp a(Tool::Count);
  a.run("count.add", R"({"x":10,"y":10})");
  a.run("count.newGroup", "{}");
  // The marker goes into the group just made, which is why it is later found as index 0 of group
  // 1.
  a.run("count.add", R"({"x":14,"y":10})");
  a.take();
  // The press is 2 pixels from both markers, so the distance can't decide and the order of the
  // groups has to.
  a.press(12, 10);
  EXPECT_EQ(a.state().gesture, an::ToolGesture(an::CountMarker{0, 0, 12, 10}));
  a.release(12, 10);
  a.run("count.setGroup", R"({"group":0,"visible":false})");
  a.take();
  // With the first group hidden, the same press finds the marker of the second group instead of
  // nothing.
  a.press(12, 10);
  EXPECT_EQ(a.state().gesture, an::ToolGesture(an::CountMarker{1, 0, 12, 10}));
  a.release(12, 10);
}

// The radius is 7 divided by the zoom, with the zoom raised to at least 0.01: 7 / 8 = 0.875 and 7
// / 0.01 = 700. NaN has to end at the same floor, since a NaN radius would make every distance
// comparison false and nothing could be grabbed.
TEST(HitRadius, SevenScreenPointsWithTheZoomRaisedToAHundredth) {
  AnalysisApp a(Tool::Count);
  const std::pair<float, double> cases[] = {
      {1.0f, 7.0}, {2.0f, 3.5}, {0.001f, 700.0}, {std::nanf(""), 700.0}, {8.0f, 0.875}};
  for (const auto& [zoom, radius] : cases) {
    a.zoom(zoom);
    EXPECT_DOUBLE_EQ(an::hit_radius(a.h.app), radius) << zoom;
  }
}

TEST(NoteTool, AddRoundsTheClickSelectsTheNoteAndADragMovesIt) {
  AnalysisApp a(Tool::Note);
  a.state().note_author = "Ann";
  // Both coordinates end in a half, which tells the roundings apart: away from zero gives 11 and
  // -3, while rounding halves to even would give 10 and -2.
  a.press(10.5, -2.5);
  a.release(10.5, -2.5);
  const AnalysisRan added = a.take();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].first, "notes.add");
  // The fields are read from the parsed command, so the check depends neither on their order nor
  // on other fields.
  const json::Value sent = parse(added[0].second);
  EXPECT_EQ(*sent.find("x"), json::Value(11.0));
  EXPECT_EQ(*sent.find("y"), json::Value(-3.0));
  EXPECT_EQ(*sent.find("author"), json::Value("Ann"));
  ASSERT_EQ(a.doc().notes.size(), 1u);
  EXPECT_EQ(a.state().selected_note, std::optional<std::uint64_t>(0));
  EXPECT_TRUE(a.state().notes_open);
  // A press inside the 16 × 20 icon (bounds included) grabs it.
  const auto [nx, ny] = a.doc().notes[0].position;
  a.state().selected_note.reset();
  // This is the far corner of the icon, measured from the note's position, so it shows that both
  // far edges belong to the icon.
  a.press(nx + 16, ny + 20);
  EXPECT_EQ(a.state().selected_note, std::optional<std::uint64_t>(0));
  // The drag remembers the note's index and where inside the icon it was grabbed. The note
  // therefore moves by the pointer's travel and doesn't jump to the pointer.
  EXPECT_EQ(a.state().gesture, an::ToolGesture(an::NoteDrag{0, 16, 20}));
  // Less than one pixel after rounding: nothing.
  a.release(nx + 16.4, ny + 20);
  EXPECT_TRUE(a.take().empty());
  a.press(nx + 2, ny + 2);
  // The travel is 32.6 - 2 = 30.6 across and 12 - 2 = 10 down, which rounds to the 31 and 10
  // expected below.
  a.release(nx + 32.6, ny + 12);
  EXPECT_EQ(a.take(), (AnalysisRan{{"notes.set", fmt::format(R"({{"index":0,"x":{:.1f},"y":{:.1f}}})",
                                                       nx + 31, ny + 10)}}));
}

// For the three analysis tools the handler reports the event as taken even with no document, so it
// doesn't fall through to another tool. For Brush it reports false and leaves the event to others.
TEST(AnalysisTools, WithoutADocumentTheEventsAreTakenAndNothingIsSent) {
  app_fixture::Harness h;
  for (const Tool tool : {Tool::Ruler, Tool::Count, Tool::Note}) {
    h.app.ui_state.tool = tool;
    EXPECT_TRUE(an::pointer(EditContext(h.app), {canvas::Phase::Pressed, 1.0f, 1, 1}, {}));
  }
  h.app.ui_state.tool = Tool::Brush;
  EXPECT_FALSE(an::pointer(EditContext(h.app), {canvas::Phase::Pressed, 1.0f, 1, 1}, {}));
}

TEST(AnalysisTools, TheCanvasEntryHandsTheRulerItsDragAndEndsIt) {
  AnalysisApp a(Tool::Ruler);
  // Goes through the canvas dispatch that other tools share, not through the handler directly, so
  // the dispatch's own drag state has to be gone after the release.
  const GestureContext c(a.h.app);
  canvas::tool_event(c, {canvas::Phase::Pressed, 1.0f, 5, 5}, {});
  canvas::tool_event(c, {canvas::Phase::Dragged, 1.0f, 25, 5}, {});
  canvas::tool_event(c, {canvas::Phase::Released, 1.0f, 25, 5}, {});
  ASSERT_TRUE(a.doc().measurement.ruler);
  EXPECT_EQ(a.doc().measurement.ruler->end, (std::pair{25.0, 5.0}));
  EXPECT_FALSE(a.h.app.gestures.drag);
}

// ---- overlay ----

struct OverlayShapes {
  std::vector<uik::shape::CircleShape> circles;
  std::vector<uik::shape::RectShape> rects;
  std::vector<uik::shape::LineSegment> lines;
};

// Draws the overlay alone in one frame and sorts the resulting shapes by type. Shapes can be
// nested lists, so the walk has to descend, and it is a `std::function` because the lambda calls
// itself.
OverlayShapes overlay_shapes(AnalysisApp& a, const canvas::ViewXform& xf) {
  OverlayShapes out;
  a.h.backend.frame([&](uik::Context& ctx) {
    const uik::Painter painter = ctx.layer_painter(uik::LayerId::background());
    an::draw_overlay(a.h.app, ctx, painter, xf);
  });
  std::function<void(const uik::Shape&)> walk = [&](const uik::Shape& s) {
    if (const auto* list = std::get_if<std::vector<uik::Shape>>(&s.v)) {
      for (const auto& c : *list) walk(c);
    } else if (const auto* c = std::get_if<uik::shape::CircleShape>(&s.v)) {
      out.circles.push_back(*c);
    } else if (const auto* r = std::get_if<uik::shape::RectShape>(&s.v)) {
      out.rects.push_back(*r);
    } else if (const auto* l = std::get_if<uik::shape::LineSegment>(&s.v)) {
      out.lines.push_back(*l);
    }
  };
  for (const auto& c : a.h.backend.last_output().shapes) walk(c.shape);
  return out;
}

TEST(AnalysisOverlay, SizesStayInScreenPointsAtEveryZoomAndInAMirroredView) {
  AnalysisApp a(Tool::Ruler);
  a.run("count.add", R"({"x":20,"y":30})");
  a.run("notes.add", R"({"x":50,"y":40})");
  a.run("image.analysis.rulerTool", R"({"start":[10,10],"end":[60,10]})");
  // Commands could replace the document behind this reference. The loop below draws but runs none,
  // so the reference stays good.
  const auto& group = a.doc().measurement.count_groups.at(0);
  for (const float zoom : {0.25f, 1.0f, 8.0f}) {
    for (const bool flip : {false, true}) {
      const canvas::ViewXform xf{uik::Rect{{0, 0}, {400, 300}}, zoom, {100, 50}, flip};
      const OverlayShapes d = overlay_shapes(a, xf);
      ASSERT_EQ(d.circles.size(), 1u);
      // The radius is compared with the marker size plus 1 and never with the zoom, which would
      // make it 32 times larger at 8 than at 0.25.
      EXPECT_FLOAT_EQ(d.circles[0].radius, float(group.marker_size) + 1.0f);
      // The expected position comes from the view transform itself, so the same check holds for
      // the mirrored view.
      const uik::Vec2 at = xf.to_screen({20, 30});
      EXPECT_FLOAT_EQ(d.circles[0].center.x, at.x);
      ASSERT_GE(d.rects.size(), 1u);
      const uik::Rect icon = d.rects.front().rect;
      EXPECT_FLOAT_EQ(icon.width(), 16.0f);
      EXPECT_FLOAT_EQ(icon.height(), 20.0f);
      // The icon's upper left corner sits on the note's position in both views: mirroring moves
      // the icon but doesn't turn it to the other side of the point.
      EXPECT_EQ(icon.min, xf.to_screen({50, 40}));
      // The crosses at both ends: two segments of 10 points each, black under white.
      std::size_t crosses = 0;
      for (const auto& l : d.lines) {
        const uik::Vec2 mid{(l.a.x + l.b.x) / 2, (l.a.y + l.b.y) / 2};
        // The cross segments are told from the ruler's own line by their midpoint and length: the
        // line's midpoint is at (35, 10) and matches neither end.
        const bool centred = mid == xf.to_screen({10, 10}) || mid == xf.to_screen({60, 10});
        if (centred && std::hypot(l.a.x - l.b.x, l.a.y - l.b.y) == 10.0f) ++crosses;
      }
      EXPECT_EQ(crosses, 8u);  // the end and start crosses, twice each (black, then white)
    }
  }
  // With Extras off, no markers and no notes; the ruler still shows.
  a.h.app.ui_state.view_options.extras = false;
  const OverlayShapes d = overlay_shapes(a, {uik::Rect{{0, 0}, {400, 300}}, 1.0f, {100, 50}, false});
  EXPECT_TRUE(d.circles.empty());
  // The ruler must still give line segments, since Extras hides the markers and the notes but not
  // the ruler.
  EXPECT_FALSE(d.lines.empty());
}

// ---- options bar ----

struct AnalysisBar {
  AnalysisApp a;
  explicit AnalysisBar(Tool tool) : a(tool) {}
  std::vector<std::pair<std::string, uik::Vec2>> texts() {
    a.h.frame();
    a.h.frame();
    std::vector<std::pair<std::string, uik::Vec2>> out;
    // The bar is recognised by its height in the window, 32 to 68 points, so that equal words in
    // menus or panels are not picked up.
    for (auto& [t, pos] : widget_fixture::texts(a.h.backend.last_output()))
      if (pos.y >= 32.0f && pos.y <= 68.0f) out.emplace_back(t, pos);
    return out;
  }
  // The text drawn right after `label` in the bar.
  std::optional<std::string> after(std::string_view label) {
    const auto all = texts();
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
      if (all[i].first == label) return all[i + 1].first;
    return std::nullopt;
  }
};

// 100 pixels stand for 2 mm, so the 100 pixel ruler reads 100 × 2 / 100 = 2.00, and with the scale
// off the plain 100.00. The angle doesn't depend on the scale.
TEST(RulerOptionsBar, OneHundredPixelsAtTwoMillimetresReadTwoAndALevelAngle) {
  AnalysisBar b(Tool::Ruler);
  b.a.run("image.analysis.setMeasurementScale",
          R"({"preset":"custom","pixelLength":100,"logicalLength":2,"units":"mm"})");
  b.a.press(10, 10);
  b.a.drag(110, 10);
  b.a.release(110, 10);
  b.a.state().use_scale = true;
  EXPECT_EQ(b.after("L1:"), std::optional<std::string>("2.00"));
  EXPECT_EQ(b.after("A:"), std::optional<std::string>("0.00"));
  EXPECT_EQ(b.after("W:"), std::optional<std::string>("2.00"));
  b.a.state().use_scale = false;
  EXPECT_EQ(b.after("L1:"), std::optional<std::string>("100.00"));
}

TEST(RulerOptionsBar, StraightenLayerLevelsATiltedLayerAndClearRemovesTheRuler) {
  AnalysisBar b(Tool::Ruler);
  b.a.run("image.analysis.rulerTool", R"({"start":[20,20],"end":[120,40]})");
  // Finds the button by its text in a fresh frame, then clicks slightly inside that text. The
  // click has to run the application's logic and interface, and the extra frame lets the result be
  // drawn before the next lookup.
  const auto click = [&](std::string_view label) {
    const auto all = b.texts();
    const auto it = std::ranges::find_if(all, [&](const auto& t) { return t.first == label; });
    ASSERT_NE(it, all.end()) << label;
    b.a.h.backend.click({it->second.x + 4.0f, it->second.y + 4.0f}, [&](uik::Context& c) {
      b.a.h.app.logic(c);
      b.a.h.app.ui(c);
    });
    b.a.h.frame();
  };
  // Holding the shared pointer keeps the document from before the click alive, so its pixels can
  // still be compared after the command has put another in its place.
  const std::shared_ptr<const corvanthel_doc::Document> before = b.a.h.app.engine.active_doc()->doc;
  b.a.take();
  click("Straighten Layer");
  EXPECT_EQ(b.a.take(), (AnalysisRan{{"image.analysis.straightenLayer", "{}"}}));
  // The layer turned: its pixels are no longer the untouched background's.
  EXPECT_FALSE(b.a.doc().layers.back().content == before->layers.back().content);
  // Sets the ruler afresh, so that Clear has one to remove whatever straightening did to it.
  b.a.run("image.analysis.rulerTool", R"({"start":[20,20],"end":[120,40]})");
  b.a.take();
  click("Clear");
  EXPECT_EQ(b.a.take(), (AnalysisRan{{"image.analysis.rulerTool", R"({"clear":true})"}}));
  EXPECT_FALSE(b.a.doc().measurement.ruler);
}

TEST(RulerOptionsBar, WithoutARulerTheLabelsShowEmptyValues) {
  AnalysisBar b(Tool::Ruler);
  const auto all = b.texts();
  for (std::string_view label : {"X:", "Y:", "W:", "H:", "A:", "L1:", "L2:"}) {
    const auto it = std::ranges::find_if(all, [&](const auto& t) { return t.first == label; });
    ASSERT_NE(it, all.end()) << label;
    const auto next = std::next(it);
    // With no ruler a label is followed by the next label or by nothing. Text ending in ".00"
    // would mean that a value was formatted from a ruler that isn't there.
    EXPECT_TRUE(next == all.end() || !next->first.ends_with(".00")) << label;
  }
}

// One marker in the first group and two in the second make 3, and hiding the first group doesn't
// take its marker out of the total.
TEST(CountOptionsBar, TheCountLabelTotalsEveryGroupHiddenOnesIncluded) {
  AnalysisBar b(Tool::Count);
  const auto has = [&](std::string_view text) {
    const auto all = b.texts();
    return std::ranges::any_of(all, [&](const auto& t) { return t.first == text; });
  };
  EXPECT_TRUE(has("Count: 0"));
  b.a.run("count.add", R"({"x":1,"y":1})");
  b.a.run("count.newGroup", "{}");
  b.a.run("count.add", R"({"x":2,"y":2})");
  b.a.run("count.add", R"({"x":3,"y":3})");
  b.a.run("count.setGroup", R"({"group":0,"visible":false})");
  EXPECT_TRUE(has("Count: 3"));
}

// ---- menu ----

TEST(AnalysisMenu, TheHandledIdsTheirResultsAndTheCheckMarks) {
  AnalysisApp a(Tool::Brush, 1000, 100);
  CorvanthelApp& app = a.h.app;
  struct Case {
    std::string_view id, params, result;
  };
  // The rows run in this order on one application, so each starts from the state the row before
  // left. The first opens the notes panel. "yes" is not a boolean and counts as no value, so the
  // second toggles the panel shut again, and the third opens it explicitly.
  const Case cases[] = {
      {"window.panel.notes", "{}", R"({"visible":true})"},
      {"window.panel.notes", R"({"show":"yes"})", R"({"visible":false})"},
      {"window.panel.notes", R"({"show":true})", R"({"visible":true})"},
      {"window.panel.measurementLog", R"({"show":false})", R"({"visible":false})"},
      {"image.analysis.rulerTool", "{}", R"({"tool":"Ruler"})"},
      {"image.analysis.countTool", "{}", R"({"tool":"Count"})"},
      {"image.analysis.placeScaleMarker", "{}", R"({"dialog":"scaleMarker"})"},
      {"image.analysis.setMeasurementScale", "{}", R"({"dialog":"scale"})"},
      {"image.analysis.selectDataPoints", "{}", R"({"dialog":"dataPoints"})"},
  };
  for (const Case& c : cases) {
    // The result has two layers: an empty outer one means the id isn't answered here, an inner
    // error means it was tried and failed. Both have to be checked before the value is read.
    const auto got = an::menu(app, c.id, parse(c.params));
    ASSERT_TRUE(got && *got) << c.id;
    EXPECT_EQ(json::write_compact(**got), c.result) << c.id;
  }
  EXPECT_EQ(an::checked(app, "window.panel.notes"), std::optional<bool>(true));
  EXPECT_EQ(an::checked(app, "window.panel.measurementLog"), std::optional<bool>(false));
  // The Count row came after the Ruler row, so Count is the tool that is left active. An id from
  // elsewhere has no check mark at all, which differs from an unchecked one.
  EXPECT_EQ(an::checked(app, "image.analysis.countTool"), std::optional<bool>(true));
  EXPECT_EQ(an::checked(app, "image.analysis.rulerTool"), std::optional<bool>(false));
  EXPECT_EQ(an::checked(app, "layer.new"), std::nullopt);
  // The marker dialog on a 1000-pixel document with the default scale.
  (void)an::menu(app, "image.analysis.placeScaleMarker", json::Object{});
  // The suggested length is a fifth of the 1000 pixels, so 200.0.
  EXPECT_EQ(json::write_compact(app.ui_state.analysis.dialog->params),
            R"({"color":"black","displayText":true,"fontSize":12,"length":200.0,)"
            R"("textPosition":"bottom","units":"pixels"})");
  // Parameters given: the engine runs the id, and the tool stays.
  EXPECT_FALSE(an::menu(app, "image.analysis.rulerTool", parse(R"({"clear":true})")));
  EXPECT_TRUE(an::handles("window.panel.notes"));
  EXPECT_TRUE(an::handles("window.panel.measurementLog"));
  // The ruler id is not claimed outright, because with parameters it is an engine command; it is
  // answered here just for the empty call that picks the tool.
  EXPECT_FALSE(an::handles("image.analysis.rulerTool"));
  // Through the menu layer: the tool changes and the check mark follows.
  uik::Context& ctx = a.h.backend.ctx();
  ASSERT_TRUE(menus::invoke(app, ctx, "image.analysis.rulerTool", json::Object{}));
  EXPECT_EQ(app.ui_state.tool, Tool::Ruler);
  EXPECT_EQ(menus::checked(app, "image.analysis.rulerTool"), std::optional<bool>(true));
  EXPECT_TRUE(menus::is_live("window.panel.notes"));
}

TEST(AnalysisMenu, RecordMeasurementsTakesTheSourceOfTheActiveToolAndShowsTheLog) {
  AnalysisApp a(Tool::Ruler);
  a.run("image.analysis.rulerTool", R"({"start":[0,0],"end":[30,40]})");
  a.take();
  const auto got = an::menu(a.h.app, "image.analysis.recordMeasurements", json::Object{});
  ASSERT_TRUE(got && *got);
  // The call gave no parameters, so the "ruler" source was filled in from the active tool. A
  // successful record also opens the log, which the next check looks at.
  EXPECT_EQ(a.take(), (AnalysisRan{{"image.analysis.recordMeasurements", R"({"source":"ruler"})"}}));
  EXPECT_TRUE(a.state().measurement_log_open);
  EXPECT_EQ(a.h.app.engine.analysis.log.size(), 1u);
}

TEST(AnalysisMenu, ProofSetupMarksNeedAKindAndADocument) {
  AnalysisApp a(Tool::Brush);
  // Three answers are possible: no mark for an unknown kind or without a document, false for a
  // known kind that isn't in effect, and true for the one that is.
  EXPECT_EQ(an::checked(a.h.app, "view.proofSetup.nothing"), std::nullopt);
  EXPECT_EQ(an::checked(a.h.app, "view.proofSetup.workingCyanPlate"), std::optional<bool>(false));
  EXPECT_EQ(an::checked(a.h.app, "view.proofSetup.profile"), std::optional<bool>(false));
  // Proofing is switched on with the setup left as it was, and that state counts as the profile
  // entry.
  a.h.app.engine.color.proof_mut(a.doc().id).proof_colors = true;
  EXPECT_EQ(an::checked(a.h.app, "view.proofSetup.profile"), std::optional<bool>(true));
  app_fixture::Harness empty;
  EXPECT_EQ(an::checked(empty.app, "view.proofSetup.profile"), std::nullopt);
}

TEST(SuggestedLength, TheLargestOfOneTwoFiveTimesAPowerOfTenUnderAFifthOfTheWidth) {
  struct Case {
    std::uint32_t width;
    double pixel, logical, want;
  };
  // A fifth of 64 is 12.8, which gives 10; a fifth of 2600 is 520, which gives 500; and 200 itself
  // is allowed for 1000. With 100 pixels to 2 units, 1000 pixels are 20 units, a fifth is 4 and
  // the step below is 2. A pixel length of 0 can't be divided by, and the result is that of an
  // unscaled document.
  const Case cases[] = {{1000, 1, 1, 200}, {64, 1, 1, 10},   {2600, 1, 1, 500},
                        {1000, 100, 2, 2}, {1000, 0, 5, 200}, {99, 1, 1, 10}};
  for (const Case& c : cases) {
    corvanthel_doc::Document d = corvanthel_doc::Document::with_background(
        "d", c.width, 10, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
        corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
    d.measurement.scale.pixel_length = c.pixel;
    d.measurement.scale.logical_length = c.logical;
    EXPECT_DOUBLE_EQ(an::suggested_length(d), c.want) << c.width;
  }
}

// ---- dialogs ----

TEST(AnalysisDialogs, EachKindSendsOnlyItsOwnParameters) {
  struct Case {
    std::string_view kind, params, id, sent;
  };
  // A default preset drops the custom lengths, and parameters without a preset are sent as
  // "custom". Fields of the dialog that the command doesn't take, such as `x` or the marker's
  // `units`, are left out, and those it takes but the dialog lacks are sent as null.
  const Case cases[] = {
      {"scale", R"({"preset":"default","pixelLength":5,"units":"mm"})",
       "image.analysis.setMeasurementScale", R"({"preset":"default"})"},
      {"scale", R"({"pixelLength":200,"logicalLength":5,"units":"mm","x":1})",
       "image.analysis.setMeasurementScale",
       R"({"logicalLength":5,"pixelLength":200,"preset":"custom","units":"mm"})"},
      {"dataPoints", R"({"selection":["area"],"count":["count"]})",
       "image.analysis.selectDataPoints", R"({"count":["count"],"ruler":null,"selection":["area"]})"},
      {"scaleMarker", R"({"length":2,"units":"mm","fontSize":12})", "image.analysis.placeScaleMarker",
       R"({"color":null,"displayText":null,"fontSize":12,"length":2,"textPosition":null})"},
  };
  for (const Case& c : cases) {
    const auto cmd = an::dialog_command(c.kind, parse(c.params).as_object());
    ASSERT_TRUE(cmd) << c.kind;
    EXPECT_EQ(cmd->first, c.id);
    EXPECT_EQ(json::write_compact(cmd->second), c.sent) << c.kind;
  }
  // An unknown kind gives no command, so the caller has to check before sending.
  EXPECT_FALSE(an::dialog_command("other", {}));
}

}  // namespace

namespace {

// ---- panels ----

// The whole window with the analysis panels, a stubbed save panel and a file writer that
// keeps what it was given.
struct AnalysisWindows {
  // `files` and `chosen` have to be declared before `h`. Members are initialised in this order,
  // and the harness is built from `services()`, which already copies both pointers.
  std::shared_ptr<std::map<std::string, std::string>> files =
      std::make_shared<std::map<std::string, std::string>>();
  // The path the stubbed save panel answers with; an empty optional plays a panel the user
  // dismissed. Tests can change it at any time, because the stub reads it on each call.
  std::shared_ptr<std::optional<std::string>> chosen =
      std::make_shared<std::optional<std::string>>("/tmp/picked/Measurements.csv");
  app_fixture::Harness h;
  AnalysisWindows() : h(uik::Vec2{1400.0f, 900.0f}, app_fixture::english_session(), services()) {
    // No dock panel over the floating ones.
    app_fixture::without_chrome(h.app);
    h.add_document("doc", 200, 100);
  }
  Services services() {
    Services s = app_fixture::test_services(std::make_shared<app_fixture::Written>());
    s.save_panel = [c = chosen](std::string_view) { return *c; };
    // Keeps the bytes under their path and reports success, so an export can be compared without
    // touching the disk.
    s.write_file = [f = files](std::string_view path, const std::vector<std::uint8_t>& bytes)
        -> corvanthel_base::Expected<void, UiError> {
      (*f)[std::string(path)] = std::string(bytes.begin(), bytes.end());
      return {};
    };
    return s;
  }
  an::AnalysisUi& state() { return h.app.ui_state.analysis; }
  void run(std::string_view id, std::string_view params) {
    ASSERT_TRUE(h.app.run(id, parse(params))) << id;
  }
  // Draws before it reads, so each lookup shows the state as it is now, and any correction a panel
  // makes to its state while drawing has happened by the time it returns.
  std::vector<std::pair<std::string, uik::Vec2>> texts() {
    h.frame();
    h.frame();
    return widget_fixture::texts(h.backend.last_output());
  }
  // Gives the first match in drawing order, so a text that occurs twice is found at the place
  // drawn first.
  std::optional<uik::Vec2> find(std::string_view text) {
    for (const auto& [t, pos] : texts())
      if (t == text) return pos;
    return std::nullopt;
  }
  void click(uik::Vec2 at) {
    h.backend.click(at, [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    });
    h.frame();
  }
  void click_text(std::string_view text) {
    const auto at = find(text);
    ASSERT_TRUE(at) << text;
    click({at->x + 3.0f, at->y + 4.0f});
  }
  // The icons drawn on the row of `text`, left to right.
  std::vector<uik::Rect> icons_beside(std::string_view text) {
    (void)texts();  // the icons load in the frames before
    const auto at = find(text);
    std::vector<uik::Rect> out;
    if (!at) return out;
    // An icon belongs to the row when its centre is within 8 points of the text's middle and it
    // lies between 150 points left and 250 points right of the text's start. This keeps icons of
    // other rows and windows out.
    for (const auto& r : widget_fixture::image_rects(h.backend.last_output()))
      if (std::abs(r.center().y - (at->y + 6.0f)) < 8.0f && r.min.x > at->x - 150.0f &&
          r.max.x < at->x + 250.0f)
        out.push_back(r);
    // Sorted by their left edge, since callers pick icons by position and the order of drawing
    // need not match it.
    std::ranges::sort(out, {}, [](const uik::Rect& r) { return r.min.x; });
    return out;
  }
};

TEST(NotesPanel, TheStoredNoteIsClampedAndTheArrowsWrapAround) {
  AnalysisWindows p;
  for (int i = 0; i < 3; ++i)
    p.run("notes.add", fmt::format(R"({{"x":{},"y":10,"author":"A{}","text":"t{}"}})", i * 30, i, i));
  p.state().notes_open = true;
  // 5 is past the three notes. The panel falls back to the first note, not to the nearest, and
  // does so while drawing, so the lookup has to come before the check of the stored index.
  p.state().selected_note = 5;
  EXPECT_TRUE(p.find("1 of 3"));
  EXPECT_EQ(p.state().selected_note, std::optional<std::uint64_t>(0));
  EXPECT_TRUE(p.find("A0"));
  // Left to right: previous, next, then the delete button at the row's end.
  auto icons = p.icons_beside("1 of 3");
  ASSERT_GE(icons.size(), 3u);
  // Going back from the first note wraps around to the third.
  p.click(icons[0].center());
  EXPECT_TRUE(p.find("3 of 3"));
  // The icons are looked up again for each step, because the text they are found by has changed
  // and the row may have shifted with it.
  icons = p.icons_beside("3 of 3");
  p.click(icons[1].center());
  EXPECT_TRUE(p.find("1 of 3"));
  // Deleting the last of three selects the new last one.
  p.state().selected_note = 2;
  icons = p.icons_beside("3 of 3");
  // Index 2 no longer exists once the note is gone, so the selection moves to index 1, the last of
  // the two that remain.
  p.click(icons.back().center());
  EXPECT_EQ(p.h.app.engine.active_doc()->doc->notes.size(), 2u);
  EXPECT_EQ(p.state().selected_note, std::optional<std::uint64_t>(1));
}

TEST(NotesPanel, WithoutNotesAHintAndTheEmptyPositionShow) {
  AnalysisWindows p;
  p.state().notes_open = true;
  EXPECT_TRUE(p.find("Click with the Note tool to add a note."));
  EXPECT_TRUE(p.find("0 of 0"));
  EXPECT_FALSE(p.state().selected_note);
  p.run("notes.add", R"({"x":5,"y":5})");
  // The note was added by a command without an author, so a placeholder stands in its place. The
  // panel shows it as the first of one although the test selected nothing.
  EXPECT_TRUE(p.find("No author"));
  EXPECT_TRUE(p.find("1 of 1"));
}

TEST(MeasurementLogPanel, RowsSelectByTheirFirstCellAndExportWritesTheChosenRows) {
  AnalysisWindows p;
  p.run("image.analysis.rulerTool", R"({"start":[0,0],"end":[30,40]})");
  for (int i = 0; i < 3; ++i) p.run("image.analysis.recordMeasurements", R"({"source":"ruler"})");
  p.state().measurement_log_open = true;
  // A copy of the log, so the rows can still be compared after some have been deleted from the
  // engine.
  const auto rows = p.h.app.engine.analysis.log;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(p.find("Label"));
  EXPECT_TRUE(p.find("Length"));
  // The first cell of the second row toggles it.
  const std::string second = rows[1].values.at("label").as_string();
  p.click_text(second);
  EXPECT_EQ(p.state().log_selection, std::vector<std::uint64_t>{rows[1].id});
  p.click_text(second);
  EXPECT_TRUE(p.state().log_selection.empty());
  p.click_text("Select All");
  EXPECT_EQ(p.state().log_selection, (std::vector<std::uint64_t>{rows[0].id, rows[1].id, rows[2].id}));
  // Taking the middle row out keeps the others in order, first and third.
  p.click_text(second);
  EXPECT_EQ(p.state().log_selection, (std::vector<std::uint64_t>{rows[0].id, rows[2].id}));
  // Export of the selection through the save panel.
  const auto done = an::export_log(p.h.app, std::vector<std::uint64_t>{rows[0].id, rows[2].id});
  ASSERT_TRUE(done) << done.error().message;
  const std::vector<corvanthel_engine::analysis_cmds::LogRow> chosen{rows[0], rows[2]};
  // The written file has to equal the engine's CSV of just these two rows, so both the choice of
  // rows and the text are checked.
  EXPECT_EQ(p.files->at("/tmp/picked/Measurements.csv"),
            corvanthel_engine::analysis_cmds::log_csv(chosen));
  EXPECT_EQ(*done->find("path"), json::Value("/tmp/picked/Measurements.csv"));
  // A dismissed panel is "cancelled", and the menu command exports every row.
  *p.chosen = std::nullopt;
  // Dismissing the panel is reported as an error with a fixed message and not as an empty success,
  // so a caller can tell it from an export that was written.
  const auto cancelled = an::export_log(p.h.app, std::nullopt);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "cancelled");
  *p.chosen = "/tmp/picked/all.csv";
  // The menu entry takes no rows and exports the whole log, whatever is selected in the panel.
  ASSERT_TRUE(an::menu(p.h.app, "measurementLog.export", json::Object{}));
  EXPECT_EQ(p.files->at("/tmp/picked/all.csv"), corvanthel_engine::analysis_cmds::log_csv(rows));
  // Delete through the panel's command: the selection empties with the rows.
  p.state().log_selection = {rows[0].id};
  ASSERT_TRUE(p.h.app.run("measurementLog.delete", parse(fmt::format(R"({{"rows":[{}]}})", rows[0].id))));
  EXPECT_EQ(p.h.app.engine.analysis.log.size(), 2u);
}

TEST(MeasurementLogPanel, ALongLogDrawsOnlyItsVisibleRowsAndItsColumnsFollowTheLog) {
  AnalysisWindows p;
  p.run("image.analysis.recordMeasurements", R"({"source":"count"})");
  auto& log = p.h.app.engine.analysis.log;
  // A real recorded row serves as the template, so the thousand copies have exactly the columns of
  // a count measurement and none of a ruler's.
  const corvanthel_engine::analysis_cmds::LogRow counted = log.at(0);
  log.clear();
  constexpr std::size_t kRows = 1'000;
  for (std::size_t i = 0; i < kRows; ++i) {
    auto row = counted;
    row.id = i + 1;
    row.values.insert_or_assign("label", json::Value(fmt::format("Row {}", i + 1)));
    log.push_back(std::move(row));
  }
  // The counter has to follow the rows made by hand, or a row recorded later could get an id that
  // is already taken and the delete below would hit the wrong one.
  p.h.app.engine.analysis.last_row_id = kRows;
  p.state().measurement_log_open = true;
  const auto drawn_rows = [&p] {
    std::vector<std::string> out;
    for (const auto& [text, at] : p.texts())
      if (text.starts_with("Row ")) out.push_back(text);
    return out;
  };
  // The grid is 220 points high and a row 20: the first rows in order, none past the view.
  const auto rows = drawn_rows();
  // 220 / 20 is 11 rows; the bounds leave room for the header and for rows cut off at the edge. A
  // panel that drew the whole log would give 1000.
  ASSERT_GE(rows.size(), 8u);
  ASSERT_LE(rows.size(), 13u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], fmt::format("Row {}", i + 1));
  EXPECT_TRUE(p.find("Count"));
  EXPECT_FALSE(p.find("Length"));
  // A ruler row at the end brings its columns; deleting it takes them away again.
  p.run("image.analysis.rulerTool", R"({"start":[0,0],"end":[30,40]})");
  p.run("image.analysis.recordMeasurements", R"({"source":"ruler"})");
  // The new row lies far below the visible part, so the columns have to come from the whole log
  // and not from the rows on screen.
  EXPECT_TRUE(p.find("Length"));
  EXPECT_EQ(drawn_rows(), rows);
  p.run("measurementLog.delete", fmt::format(R"({{"rows":[{}]}})", log.back().id));
  EXPECT_FALSE(p.find("Length"));
  EXPECT_TRUE(p.find("Count"));
}

TEST(AnalysisDialogWindow, OkSendsTheEditedCommandAndCancelSendsNothing) {
  AnalysisWindows p;
  auto ran = std::make_shared<AnalysisRan>();
  // The hook just records: the command still reaches the engine, which the check of the document's
  // units after OK relies on.
  p.h.app.command_hook = [ran](std::string_view id, const json::Value& params) {
    ran->emplace_back(std::string(id), json::write_compact(params));
  };
  (void)an::menu(p.h.app, "image.analysis.setMeasurementScale", json::Object{});
  EXPECT_TRUE(p.find("Measurement Scale"));
  EXPECT_TRUE(p.find("1 pixels = 1.0000 pixels"));
  // Writes the dialog's parameters directly instead of typing into its fields. The preview line
  // must follow from them in the next frame, with the logical length at four decimals.
  p.state().dialog->params = parse(R"({"pixelLength":200,"logicalLength":5,"units":"mm"})").as_object();
  EXPECT_TRUE(p.find("200 pixels = 5.0000 mm"));
  p.click_text("OK");
  EXPECT_FALSE(p.state().dialog);
  // The dialog held no preset. OK sends the command in the form `dialog_command` builds, with the
  // preset filled in as "custom".
  EXPECT_EQ(*ran, (AnalysisRan{{"image.analysis.setMeasurementScale",
                        R"({"logicalLength":5,"pixelLength":200,"preset":"custom","units":"mm"})"}}));
  EXPECT_EQ(p.h.app.engine.active_doc()->doc->measurement.scale.units, "mm");
  ran->clear();
  (void)an::menu(p.h.app, "image.analysis.placeScaleMarker", json::Object{});
  EXPECT_TRUE(p.find("Measurement Scale Marker"));
  p.click_text("Cancel");
  EXPECT_FALSE(p.state().dialog);
  EXPECT_TRUE(ran->empty());
}

}  // namespace

namespace {

TEST(NotesPanel, TypedCharactersSendOneSetEachWithTheNotesCoalesceKey) {
  AnalysisWindows p;
  p.run("notes.add", R"({"x":5,"y":5,"text":""})");
  p.state().notes_open = true;
  p.state().selected_note = 0;
  // The author placeholder is the landmark for the text box, which has no text of its own to
  // search for while the note is empty.
  const auto author = p.find("No author");
  ASSERT_TRUE(author);
  auto ran = std::make_shared<AnalysisRan>();
  p.h.app.command_hook = [ran](std::string_view id, const json::Value& params) {
    ran->emplace_back(std::string(id), json::write_compact(params));
  };
  // The click 40 points below the author line puts the focus into the note's text box; without it
  // the typed characters would go nowhere.
  p.click({author->x + 20.0f, author->y + 40.0f});
  // A frame is drawn after each character, so each is handled alone and gives its own command.
  for (const char* c : {"a", "b", "c"}) {
    p.h.backend.text(c);
    p.h.frame();
  }
  // Each command carries the whole text so far, not just the new character, so the last one alone
  // is enough to set the note. The coalesce key is the same in all three because it is made from
  // the note's index.
  EXPECT_EQ(*ran, (AnalysisRan{{"notes.set", R"({"coalesce":"note-0","index":0,"text":"a"})"},
                       {"notes.set", R"({"coalesce":"note-0","index":0,"text":"ab"})"},
                       {"notes.set", R"({"coalesce":"note-0","index":0,"text":"abc"})"}}));
  EXPECT_EQ(p.h.app.engine.active_doc()->doc->notes[0].text, "abc");
}

TEST(PanelWindow, LockWorkspaceKeepsThePanelsWhereTheyAreWhenDragged) {
  for (const bool locked : {true, false}) {
    AnalysisWindows p;
    p.h.app.engine.prefs.workspace_locked = locked;
    p.state().notes_open = true;
    const auto before = p.find("Notes");
    ASSERT_TRUE(before);
    // Grabs the title bar to the right of the title text and pulls 100 points left and 100 down,
    // far enough that an unlocked panel must have moved.
    p.h.backend.drag({before->x + 120.0f, before->y + 4.0f}, {before->x + 20.0f, before->y + 104.0f},
                     [&p](uik::Context& c) {
                       p.h.app.logic(c);
                       p.h.app.ui(c);
                     });
    const auto after = p.find("Notes");
    ASSERT_TRUE(after);
    // One check covers both runs: the position is unchanged exactly when the workspace is locked.
    // The unlocked run proves that the drag really catches the panel.
    EXPECT_EQ(*after == *before, locked) << locked;
  }
}

}  // namespace
}  // namespace analysis_ui_test
