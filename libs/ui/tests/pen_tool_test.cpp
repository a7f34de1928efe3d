// The pen, anchor point, Direct Selection, Convert Point and Path Selection tools driven through
// the canvas's pointer entry, checked by the commands that reach the command door, with the
// paths they send written knot by knot.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_ui/direct_select.hpp"
#include "corvanthel_ui/pen_tool.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "gesture_recorder.hpp"

namespace pen_tool_test {
namespace {

using namespace corvanthel_ui;
using gesture_fixture::Call;
using gesture_fixture::Canvas;
namespace json = corvanthel_base::json;

// "12.5" for numbers, at most three decimals.
std::string num(const json::Value& v) {
  // A value that is not a number becomes the word "null" in the text, so it shows up as a plain
  // mismatch in the compared string.
  if (!v.is_number()) return "null";
  std::ostringstream out;
  // Three decimals hide floating-point noise: 13.5355339 becomes 13.536, the form the tables use.
  // The stream keeps its default precision of six significant digits, so a larger value such as
  // 1234.567 would print as 1234.57.
  const double x = std::round(v.as_float() * 1000.0) / 1000.0;
  // Negative zero compares equal to 0.0 and is replaced by it, so a tiny negative result prints as
  // "0" and not as "-0".
  out << (x == 0.0 ? 0.0 : x);
  return out.str();
}

// Reads the first two elements without a length check, so the value must be an array of at least
// two.
std::string pt(const json::Value& v) { return num(v.as_array()[0]) + "," + num(v.as_array()[1]); }

// A path as "[open combine: a | b ...]" per subpath; a corner knot is its anchor, other knots
// add "<in >out" and "~" when smooth.
std::string path_text(const json::Value& path) {
  // The results of find are dereferenced directly, so the path needs "subpaths", and its subpaths
  // need "closed", "op" and "knots". Subpaths follow one another without a separator, as in
  // "[closed ...][open ...]".
  std::string out;
  for (const auto& s : path.find("subpaths")->as_array()) {
    out += s.find("closed")->as_bool() ? "[closed " : "[open ";
    out += s.find("op")->as_string() + ":";
    for (const auto& k : s.find("knots")->as_array()) {
      // The three points are compared as rounded texts, so a handle whose distance from its anchor
      // vanishes at three decimals counts as lying on it.
      const std::string a = pt(*k.find("anchor")), i = pt(*k.find("in")), o = pt(*k.find("out"));
      out += " " + a;
      if (i != a || o != a) out += " <" + i + " >" + o;
      // The smooth mark does not depend on the handles: the first knot of the curvature pen prints
      // as "10,10 ~", smooth with both handles on the anchor.
      if (k.find("smooth")->as_bool()) out += " ~";
      out += " |";
    }
    out += "]";
  }
  return out;
}

// A recorded call in short: the id, then the keys other than "path" as compact JSON, then the
// path as `path_text`.
std::string call_text(const Call& c) {
  // The path is split from the other keys so that it can be printed in the short knot form instead
  // of as nested JSON. A call without other keys still prints its empty object after the id.
  std::string out = c.id;
  json::Object rest;
  const json::Value* path = nullptr;
  for (const auto& [k, v] : c.params.as_object()) {
    if (k == "path")
      path = &v;
    else
      rest.insert_or_assign(k, v);
  }
  out += " " + json::write_compact(json::Value(std::move(rest)));
  if (path != nullptr) out += " " + path_text(*path);
  return out;
}

// Steps as "d x y", "m x y" and "u x y" (press, move, release) with modifier letters after
// the phase: S shift, A alt, C command, e.g. "dS 20 14".
void drive(Canvas& c, std::string_view steps) {
  std::istringstream in{std::string(steps)};
  std::string word;
  while (in >> word) {
    double x = 0, y = 0;
    in >> x >> y;
    // The modifiers start empty for each step, so a letter has to be repeated on the move and the
    // release, as in "dS 13 14 uS 13 14". Leaving it off the release means the key was let go
    // before the button.
    canvas::Mods mods;
    // A successful extraction gives at least one character, so substr(1) is valid and is empty for
    // a step without modifiers.
    for (const char m : word.substr(1)) {
      mods.shift = mods.shift || m == 'S';
      mods.alt = mods.alt || m == 'A';
      mods.command = mods.command || m == 'C';
      // The letter C sets both command and ctrl, so a row holds whichever of the two flags the
      // tool code reads.
      mods.ctrl = mods.ctrl || m == 'C';
    }
    // Any first letter other than d and m counts as a release, so a mistyped step is not reported
    // but ends the gesture.
    const canvas::Phase phase = word[0] == 'd'   ? canvas::Phase::Pressed
                                : word[0] == 'm' ? canvas::Phase::Dragged
                                                 : canvas::Phase::Released;
    canvas::tool_event(c.app, canvas::ToolEvent{phase, 1.0f, x, y}, mods);
  }
}

// Taking the calls also empties the recorder, which lets a test look at one gesture at a time. The
// texts keep the order in which the commands arrived.
std::vector<std::string> taken(Canvas& c) {
  std::vector<std::string> out;
  for (const Call& call : c.recorder.take()) out.push_back(call_text(call));
  return out;
}

// A work path of one open subpath (10,10) - (30,10), or of the given knots.
void work_path(Canvas& c, std::string_view subpaths =
                              R"([{"closed": false, "knots": [
                                   {"anchor": [10, 10], "in": [10, 10], "out": [10, 10]},
                                   {"anchor": [30, 10], "in": [30, 10], "out": [30, 10]}]}])") {
  // A failed ASSERT in a helper returns from the helper alone. The calling row would go on without
  // its path and then fail a second time on its commands.
  ASSERT_TRUE(
      c.app.run("path.set",
                json::Object{{"name", "work"},
                             {"path", json::Object{{"subpaths", app_fixture::parse(subpaths)}}}}));
}

// One gesture and the commands it must send, as call_text writes them and in the order sent. An
// empty expected list is a check too: the gesture must send nothing.
struct PenRow {
  const char* name;
  Tool tool;
  const char* steps;
  std::vector<std::string> expected;
  // May stay empty, in which case the row begins on a new document with no work path.
  std::function<void(Canvas&)> setup = {};
};

// Each row runs on a fresh document of the same application with the default options.
void run_rows(const std::vector<PenRow>& rows) {
  // The application outlives the rows, and the pen, the direct selection, the tool options and the
  // mask flag live in it and not in the document. They are therefore reset by hand below. Further
  // tool state that is kept in the application needs a reset here as well, or a row would depend
  // on the rows before it.
  Canvas c;
  for (const PenRow& row : rows) {
    SCOPED_TRACE(row.name);
    c.add_document(row.name);
    pen_tool::pen(c.app) = {};
    direct_select::direct_selection(c.app) = {};
    c.app.ui_state.tool_options = {};
    c.app.ui_state.vector_mask_target = false;
    // Setup comes after the resets, so that the options it changes hold for the row, and before
    // the recorder is cleared, so that its own "path.set" does not count as sent by the gesture.
    if (row.setup) row.setup(c);
    c.recorder.calls.clear();
    c.app.ui_state.tool = row.tool;
    drive(c, row.steps);
    // "{layer}" stands for the id of the active layer after the row.
    std::vector<std::string> expected = row.expected;
    // The id is read after the steps have run, because the shape row creates its layer during the
    // gesture and the id is not known when the table is written.
    const auto* state = c.app.engine.active_doc();
    const std::string id =
        state && state->active_layer() ? std::to_string(state->active_layer()->value) : "none";
    // One placeholder per string is replaced, the first; 7 is the length of "{layer}".
    for (std::string& e : expected)
      if (const auto at = e.find("{layer}"); at != std::string::npos) e.replace(at, 7, id);
    // The status line goes into the failure message, since an error shown there often explains a
    // missing command.
    EXPECT_EQ(taken(c), expected) << c.app.ui_state.status;
    // A finished gesture leaves no pen drag behind, so the steps of a row have to end with a
    // release.
    EXPECT_FALSE(pen_tool::pen(c.app).drag.has_value());
  }
}

TEST(PenTool, GestureTable) {
  // Builds a setup that marks a subpath as the pen's active one without clicking it first. The
  // index is captured by value because the returned function runs long after active_at has
  // returned.
  const auto active_at = [](std::uint64_t subpath) {
    return [subpath](Canvas& c) {
      work_path(c);
      pen_tool::pen(c.app).active =
          pen_tool::Active{direct_select::PathRef::work(), subpath, false};
    };
  };
  // Numbers behind the rows: with shift, (3,4) is 5 long at 53 degrees, so the knot goes 5 along
  // the 45-degree ray, which adds 3.536 to both coordinates. A plain drag from 10,10 to 20,10 puts
  // the out handle at the pointer and mirrors the in handle to 0,10. The curvature pen gives an
  // end knot a third of the way to its neighbour, 10,10 to 20,0 giving 13.333,6.667, and an inner
  // knot a sixth of the span between its neighbours, (20,0)/6 or 3.333 to either side.
  run_rows({
      {"a click starts the work path with a corner knot",
       Tool::Pen,
       "d 10 10 u 10 10",
       {R"(path.pen {"action":"new","name":"work"} [open combine: 10,10 |])"}},
      {"a second click appends a knot",
       Tool::Pen,
       "d 10 10 u 10 10 d 20 10 u 20 10",
       {R"(path.pen {"action":"new","name":"work"} [open combine: 10,10 |])",
        R"(path.pen {"action":"add","name":"work"} [open combine: 10,10 | 20,10 |])"}},
      {"shift puts the knot on the nearest 45-degree ray at the same distance",
       Tool::Pen,
       "d 10 10 u 10 10 dS 13 14 uS 13 14",
       {R"(path.pen {"action":"new","name":"work"} [open combine: 10,10 |])",
        R"(path.pen {"action":"add","name":"work"} [open combine: 10,10 | 13.536,13.536 |])"}},
      {"clicking the first anchor closes; the next click starts a new subpath",
       Tool::Pen,
       "d 10 10 u 10 10 d 30 10 u 30 10 d 10 10 u 10 10 d 40 40 u 40 40",
       {R"(path.pen {"action":"new","name":"work"} [open combine: 10,10 |])",
        R"(path.pen {"action":"add","name":"work"} [open combine: 10,10 | 30,10 |])",
        R"(path.pen {"action":"close","name":"work"} [closed combine: 10,10 | 30,10 |])",
        R"(path.pen {"action":"add","name":"work"} [closed combine: 10,10 | 30,10 |][open combine: 40,40 |])"}},
      {"a lone knot does not close on itself",
       Tool::Pen,
       "d 10 10 u 10 10 d 10 10 u 10 10",
       {R"(path.pen {"action":"new","name":"work"} [open combine: 10,10 |])",
        R"(path.pen {"action":"add","name":"work"} [open combine: 10,10 | 10,10 |])"}},
      {"a drag pulls mirrored handles and makes the knot smooth",
       Tool::Pen,
       "d 10 10 m 20 10 u 20 10",
       {R"(path.pen {"action":"new","name":"work"} [open combine: 10,10 <0,10 >20,10 ~ |])"}},
      {"alt breaks the mirror: a cusp",
       Tool::Pen,
       "d 10 10 mA 20 10 uA 20 10",
       {R"(path.pen {"action":"new","name":"work"} [open combine: 10,10 <10,10 >20,10 |])"}},
      {"a drag under two screen pixels is a click",
       Tool::Pen,
       "d 10 10 m 11 10 u 11 10",
       {R"(path.pen {"action":"new","name":"work"} [open combine: 10,10 |])"}},
      {"clicking the end of another open subpath continues it without a command",
       Tool::Pen,
       "d 30 10 u 30 10 d 40 10 u 40 10",
       {R"(path.pen {"action":"add","name":"work"} [open combine: 10,10 | 30,10 | 40,10 |])"},
       [](Canvas& c) { work_path(c); }},
      {"dragging from the end pulls its out handle alone and sends add",
       Tool::Pen,
       "d 30 10 m 30 20 u 30 20",
       {R"(path.pen {"action":"add","name":"work"} [open combine: 10,10 | 30,10 <30,10 >30,20 |])"},
       [](Canvas& c) { work_path(c); }},
      {"continuing from the first knot adds before it",
       Tool::Pen,
       "d 10 10 u 10 10 d 0 20 u 0 20",
       {R"(path.pen {"action":"add","name":"work"} [open combine: 0,20 | 10,10 | 30,10 |])"},
       [](Canvas& c) { work_path(c); }},
      {"auto add: a click on a segment inserts an anchor",
       Tool::Pen,
       "d 20 10 u 20 10",
       {R"(path.pen {"action":"insert","name":"work"} [open combine: 10,10 | 20,10 | 30,10 |])"},
       [](Canvas& c) { work_path(c); }},
      {"without auto add the click starts a new subpath by the path operation",
       Tool::Pen,
       "d 20 10 u 20 10",
       {R"(path.pen {"action":"add","name":"work"} [open combine: 10,10 | 30,10 |][open subtract: 20,10 |])"},
       [](Canvas& c) {
         // The press lies exactly on the segment, where the pen would otherwise insert an anchor,
         // so the row shows that the option alone decides.
         work_path(c);
         c.app.ui_state.tool_options.auto_add_delete = false;
         // The operation goes to the subpath being started; the existing one keeps "combine" in
         // the expected text.
         c.app.ui_state.tool_options.pen_op = "subtract";
       }},
      {"auto delete: a click on a middle anchor deletes it",
       Tool::Pen,
       "d 20 10 u 20 10",
       {R"(path.pen {"action":"delete","name":"work"} [open combine: 10,10 | 30,10 |])"},
       [](Canvas& c) {
         // The anchor to delete has to be an inner one, because a click on an end knot of an open
         // subpath continues that subpath instead.
         work_path(c, R"([{"closed": false, "knots": [
             {"anchor": [10, 10], "in": [10, 10], "out": [10, 10]},
             {"anchor": [20, 10], "in": [20, 10], "out": [20, 10]},
             {"anchor": [30, 10], "in": [30, 10], "out": [30, 10]}]}])");
       }},
      {"with an active subpath a click near its segment inserts",
       Tool::Pen,
       "d 20 11 u 20 11",
       {R"(path.pen {"action":"insert","name":"work"} [open combine: 10,10 | 20,10 | 30,10 |])"},
       active_at(0)},
      {"the pen in shape mode makes a shape layer, then edits it",
       Tool::Pen,
       "d 10 10 u 10 10 d 20 10 u 20 10",
       {R"(shape.create {"fill":"#000000","kind":"path","stroke":null} [open combine: 10,10 |])",
        R"(path.pen {"action":"add","layer":{layer},"name":"layer"} [open combine: 10,10 | 20,10 |])"},
       [](Canvas& c) { c.app.ui_state.tool_options.vector_mode = "shape"; }},
      {"the curvature pen smooths its neighbours",
       Tool::CurvaturePen,
       "d 10 10 u 10 10 d 20 0 u 20 0 d 30 10 u 30 10",
       {R"(path.pen {"action":"new","name":"work"} [open combine: 10,10 ~ |])",
        R"(path.pen {"action":"add","name":"work"} [open combine: 10,10 <10,10 >13.333,6.667 ~ | 20,0 <16.667,3.333 >20,0 ~ |])",
        R"(path.pen {"action":"add","name":"work"} [open combine: 10,10 <10,10 >13.333,6.667 ~ | 20,0 <16.667,0 >23.333,0 ~ | 30,10 <26.667,6.667 >30,10 ~ |])"}},
      {"the curvature pen's alt-click adds a corner",
       Tool::CurvaturePen,
       "d 10 10 u 10 10 dA 20 0 uA 20 0",
       {R"(path.pen {"action":"new","name":"work"} [open combine: 10,10 ~ |])",
        R"(path.pen {"action":"add","name":"work"} [open combine: 10,10 <10,10 >13.333,6.667 ~ | 20,0 |])"}},
      {"the curvature pen drags an anchor it hits",
       Tool::CurvaturePen,
       "d 20 10 m 20 20 u 20 20",
       {R"(path.pen {"action":"move","name":"work"} [open combine: 10,10 | 20,20 | 30,10 |])"},
       [](Canvas& c) {
         // The same three corners on which the plain pen deletes the middle anchor. Here the press
         // starts a move, and the knots are still corners without handles afterwards.
         work_path(c, R"([{"closed": false, "knots": [
             {"anchor": [10, 10], "in": [10, 10], "out": [10, 10]},
             {"anchor": [20, 10], "in": [20, 10], "out": [20, 10]},
             {"anchor": [30, 10], "in": [30, 10], "out": [30, 10]}]}])");
       }},
      {"add anchor point inserts on a segment",
       Tool::AddAnchorPoint,
       "d 20 10 u 20 10",
       {R"(path.pen {"action":"insert","name":"work"} [open combine: 10,10 | 20,10 | 30,10 |])"},
       [](Canvas& c) { work_path(c); }},
      {"add anchor point off every path sends nothing",
       Tool::AddAnchorPoint,
       "d 15 30 u 15 30",
       {},
       [](Canvas& c) { work_path(c); }},
      {"delete anchor point removes the anchor",
       Tool::DeleteAnchorPoint,
       "d 30 10 u 30 10",
       {R"(path.pen {"action":"delete","name":"work"} [open combine: 10,10 |])"},
       [](Canvas& c) { work_path(c); }},
  });
}

// The fit chooses the knots between the ends, so the test pins just the first and last anchors and
// the number of commands: the whole trail arrives as one call.
TEST(PenTool, FreeformFitsTheTrailAndFailedCommandsKeepTheActiveSubpath) {
  Canvas c;
  c.app.ui_state.tool = Tool::FreeformPen;
  drive(c, "d 10 10 m 20 12 m 30 10 m 40 12 u 40 12");
  const auto calls = c.recorder.take();
  // An ASSERT and not an EXPECT, because calls[0] is read next and would be out of bounds on an
  // empty list.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].params.find("action")->as_string(), "new");
  // This is a pointer into calls, which has to stay alive while the anchors are read.
  const auto& knots = calls[0].params.find("path")->find("subpaths")->as_array()[0].find("knots");
  EXPECT_EQ(pt(*knots->as_array().front().find("anchor")), "10,10");
  EXPECT_EQ(pt(*knots->as_array().back().find("anchor")), "40,12");
  // A press without movement has one point: nothing to fit, nothing sent.
  drive(c, "d 5 5 u 5 5");
  EXPECT_TRUE(c.recorder.take().empty());

  // A "path.pen" that fails (no document is open any more) shows its error and leaves the
  // active subpath as it was.
  c.app.ui_state.tool = Tool::Pen;
  // Subpath 4 is a value the tool would not arrive at by itself here, so a reset or a replaced
  // subpath would show in the comparison below.
  const pen_tool::Active kept{direct_select::PathRef::work(), 4, false};
  pen_tool::pen(c.app).active = kept;
  // The document is closed on the engine itself, so the views are synced before the next pointer
  // event comes in.
  ASSERT_TRUE(c.app.engine.close_document(0));
  c.app.sync_views();
  drive(c, "d 50 30 u 50 30");
  // The pen must not advance its state before the command has succeeded; otherwise the next click
  // would continue a subpath that was not made.
  EXPECT_EQ(pen_tool::pen(c.app).active, kept);
  EXPECT_TRUE(c.app.ui_state.status_error);
  EXPECT_FALSE(c.app.ui_state.status.empty());
}

TEST(PenTool, ConstrainAndResmooth) {
  using corvanthel_geom::Point;
  // The distance is kept rather than projected: x becomes the square root of 109, about 10.44, and
  // not 10.
  const Point at = pen_tool::constrain({0, 0}, {10, 3});  // 16.7 degrees: onto the x axis
  EXPECT_NEAR(at.x, std::hypot(10.0, 3.0), 1e-12);
  EXPECT_NEAR(at.y, 0.0, 1e-12);
  // Two equal points give no direction. The result has to be the point itself, and a NaN would
  // fail here because it compares equal to nothing.
  const Point same = pen_tool::constrain({1, 1}, {1, 1});
  EXPECT_EQ(same.x, 1.0);
  // A closed subpath of three smooth knots wraps: knot 0 takes (knot 1 - knot 2) / 6.
  std::vector<corvanthel_doc::vector::Subpath> subs(1);
  // Being closed is what gives knot 0 a previous neighbour, the last knot.
  subs[0].closed = true;
  for (const Point p : {Point{0, 0}, Point{12, 0}, Point{0, 12}}) {
    auto k = corvanthel_doc::vector::Knot::corner(p);
    k.smooth = true;
    subs[0].knots.push_back(k);
  }
  // With numbers: (12,0) minus (0,12) is (12,-12), and a sixth of it is (2,-2). Knot 0 sits at the
  // origin, so its handle positions equal these offsets, and the in handle takes the opposite
  // sign.
  pen_tool::resmooth(subs, 0, 0);
  EXPECT_EQ(subs[0].knots[0].out_ctrl.x, 2.0);
  EXPECT_EQ(subs[0].knots[0].out_ctrl.y, -2.0);
  EXPECT_EQ(subs[0].knots[0].in_ctrl.x, -2.0);
  pen_tool::resmooth(subs, 5, 0);  // out of range: nothing
}

TEST(DirectSelect, GestureTable) {
  // Anchors are written as [subpath, knot], and a move is the release point minus the press point:
  // 30,10 to 33,14 gives [3.0,4.0]. The shift-marquee is drawn upwards, from 25,20 to 35,0, so its
  // corners may come in either order. A release exactly 0.5 away still sends nothing. The bend
  // reports t 0.5 because 20 is halfway between 10 and 30. Path selection adds its (2,3) to both
  // anchors and sends the whole path, while an offset of (0.3,0.1), about 0.32 long, is dropped.
  run_rows({
      {"a marquee selects two anchors, a drag moves them both",
       Tool::DirectSelection,
       "d 5 5 m 35 15 u 35 15 d 30 10 m 33 14 u 33 14",
       {R"(path.moveAnchors {"anchors":[[0,0],[0,1]],"move":[3.0,4.0],"name":"work"})"},
       [](Canvas& c) { work_path(c); }},
      {"shift-marquee adds to the selection",
       Tool::DirectSelection,
       "d 5 5 m 15 15 u 15 15 dS 25 20 mS 35 0 uS 35 0 d 10 10 m 10 12 u 10 12",
       {R"(path.moveAnchors {"anchors":[[0,0],[0,1]],"move":[0.0,2.0],"name":"work"})"},
       [](Canvas& c) { work_path(c); }},
      {"a click on an anchor selects it alone; a small release sends nothing",
       Tool::DirectSelection,
       "d 30 10 m 30.5 10 u 30.5 10 d 30 10 m 30 13 u 30 13",
       {R"(path.moveAnchors {"anchors":[[0,1]],"move":[0.0,3.0],"name":"work"})"},
       [](Canvas& c) { work_path(c); }},
      {"shift-clicking a selected anchor deselects it without a drag",
       Tool::DirectSelection,
       "d 5 5 m 35 15 u 35 15 dS 10 10 mS 10 20 uS 10 20 d 30 10 m 30 12 u 30 12",
       {R"(path.moveAnchors {"anchors":[[0,1]],"move":[0.0,2.0],"name":"work"})"},
       [](Canvas& c) { work_path(c); }},
      {"alt-click on a segment takes its whole subpath",
       Tool::DirectSelection,
       "dA 20 10 mA 20 15 uA 20 15",
       {R"(path.moveAnchors {"anchors":[[0,0],[0,1]],"move":[0.0,5.0],"name":"work"})"},
       [](Canvas& c) { work_path(c); }},
      {"a segment drag bends it",
       Tool::DirectSelection,
       "d 20 10 m 20 16 u 20 16",
       {R"(path.bendSegment {"knot":0,"move":[0.0,6.0],"name":"work","subpath":0,"t":0.5})"},
       [](Canvas& c) { work_path(c); }},
      {"a handle of the selected anchor drags alone with alt",
       Tool::DirectSelection,
       "d 30 10 u 30 10 dA 30 20 mA 34 22 uA 34 22",
       {R"(path.moveHandle {"handle":"out","independent":true,"knot":1,"name":"work","subpath":0,"to":[34.0,22.0]})"},
       [](Canvas& c) {
         // The first click selects the anchor, which makes its handles available; the second press
         // then takes the out handle at 30,20. Alt sets "independent", although the knot is smooth
         // and has a second handle at 30,0.
         work_path(c, R"([{"closed": false, "knots": [
             {"anchor": [10, 10], "in": [10, 10], "out": [10, 10]},
             {"anchor": [30, 10], "in": [30, 0], "out": [30, 20], "smooth": true}]}])");
       }},
      {"a convert point click always converts",
       Tool::ConvertPoint,
       "d 30 10 u 30 10",
       {R"(path.convertPoint {"knot":1,"name":"work","subpath":0})"},
       [](Canvas& c) { work_path(c); }},
      {"a convert point drag makes it smooth with the pointer as out handle",
       Tool::ConvertPoint,
       "d 30 10 m 36 14 u 36 14",
       {R"(path.convertPoint {"knot":1,"name":"work","out":[36.0,14.0],"subpath":0})"},
       [](Canvas& c) { work_path(c); }},
      {"the pen with alt and no open path converts",
       Tool::Pen,
       "dA 30 10 mA 36 14 uA 36 14",
       {R"(path.convertPoint {"knot":1,"name":"work","out":[36.0,14.0],"subpath":0})"},
       [](Canvas& c) { work_path(c); }},
      {"the pen with alt on empty canvas starts a subpath",
       Tool::Pen,
       "dA 40 40 uA 40 40",
       {R"(path.pen {"action":"add","name":"work"} [open combine: 10,10 | 30,10 |][open combine: 40,40 |])"},
       [](Canvas& c) { work_path(c); }},
      {"the pen with command held selects and drags anchors, dropping the open subpath",
       Tool::Pen,
       "dC 30 10 mC 30 14 uC 30 14",
       {R"(path.moveAnchors {"anchors":[[0,1]],"move":[0.0,4.0],"name":"work"})"},
       [](Canvas& c) {
         work_path(c);
         // The end at 30,10 belongs to the active subpath, where the pen has its own use for a
         // press. The row shows that command held takes precedence over it.
         pen_tool::pen(c.app).active = pen_tool::Active{direct_select::PathRef::work(), 0, false};
       }},
      {"path selection moves the work path",
       Tool::PathSelection,
       "d 20 10 m 22 13 u 22 13",
       {R"(path.set {"name":"work"} [open combine: 12,13 | 32,13 |])"},
       [](Canvas& c) { work_path(c); }},
      {"path selection under half a pixel sends nothing",
       Tool::PathSelection,
       "d 20 10 m 20.3 10.1 u 20.3 10.1",
       {},
       [](Canvas& c) { work_path(c); }},
  });
}

TEST(DirectSelect, CandidatesInHitOrder) {
  Canvas c;
  // Lists the references in the order in which candidates returns them, so the comparisons below
  // check the order as well as the contents.
  const auto names = [&c] {
    std::vector<std::string> out;
    for (const auto& [ref, path] : direct_select::candidates(c.app))
      out.push_back(json::write_compact(json::Value(ref.to_json())));
    return out;
  };
  EXPECT_EQ(names(), std::vector<std::string>{});  // a pixel layer, no work path
  work_path(c);
  EXPECT_EQ(names(), std::vector<std::string>{R"({"name":"work"})"});
  // A vector mask counts only while it is targeted.
  ASSERT_TRUE(c.app.run("layer.new.layer", json::Object{}));
  const auto id = c.app.engine.active_doc()->active_layer()->value;
  ASSERT_TRUE(c.app.run("layer.vectorMask.add", json::Object{{"layer", id}}));
  EXPECT_EQ(names(), std::vector<std::string>{R"({"name":"work"})"});
  // The flag is the one thing that changes between the two comparisons, and it puts the mask ahead
  // of the work path.
  c.app.ui_state.vector_mask_target = true;
  const std::string mask = R"({"layer":)" + std::to_string(id) + R"(,"name":"layer"})";
  EXPECT_EQ(names(), (std::vector<std::string>{mask, R"({"name":"work"})"}));
  // A shape layer gives its own path, whatever the target flag says.
  ASSERT_TRUE(
      c.app.run("shape.create", app_fixture::parse(R"({"kind": "rect", "rect": [1, 1, 5, 5]})")));
  // Read again because the shape is a new layer, which is now the active one in place of the
  // masked layer.
  const auto shape = c.app.engine.active_doc()->active_layer()->value;
  EXPECT_EQ(names(), (std::vector<std::string>{
                         R"({"layer":)" + std::to_string(shape) + R"(,"name":"layer"})",
                         R"({"name":"work"})"}));
  // Shown handles leave out those on their anchors and out of range.
  direct_select::DirectSelection sel;
  // Knot 7 does not exist in the subpath below, as when a selection outlives an edit that removed
  // knots. It has to be skipped, not indexed.
  sel.anchors = {{0, 0}, {0, 7}};
  corvanthel_doc::vector::Subpath sp;
  sp.closed = true;
  // A knot is written as anchor, in handle, out handle and smooth flag. Two handles lie off their
  // anchors: the out handle of knot 0 at 5,0 and the in handle of knot 1 at 8,9.
  sp.knots = {{{0, 0}, {0, 0}, {5, 0}, true}, {{9, 9}, {8, 9}, {9, 9}, false}};
  // The last number of a handle reference is 0 for in and 1 for out. Knot 1 is not selected, so
  // its in handle is missing here.
  EXPECT_EQ(direct_select::shown_handles(sel, {sp}),
            (std::vector<direct_select::HandleRef>{{0, 0, 1}}));
  sel.anchors.clear();
  // A segment shows the out handle of its start and the in handle of its end. For this one both
  // lie on their anchors, so the list is empty.
  sel.segment = {{0, 1}};  // the closing segment: its end is knot 0
  EXPECT_EQ(direct_select::shown_handles(sel, {sp}), (std::vector<direct_select::HandleRef>{}));
  // From knot 0 to knot 1 the two handles are the ones that lie off their anchors, so both are
  // listed, start first.
  sel.segment = {{0, 0}};
  EXPECT_EQ(direct_select::shown_handles(sel, {sp}),
            (std::vector<direct_select::HandleRef>{{0, 0, 1}, {0, 1, 0}}));
}

}  // namespace
}  // namespace pen_tool_test
