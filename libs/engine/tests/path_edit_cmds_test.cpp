// The path-editing commands through dispatch: parameters, targets, edits and undo steps.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine {
namespace path_edit_cmds_test {
namespace {

using testing::parse;
using testing::run;
using testing::run_error;
namespace vec = corvanthel_doc::vector;

// The fixture gives each test its own session holding one 64 by 64 document. Commands run through
// dispatch against that session, and the helpers look the active document up again on each call,
// so they show the state after the latest command.
class PathEditTest : public ::testing::Test {
 protected:
  void SetUp() override { session.add_document(testing::small_document(64, 64), std::nullopt); }
  // The reference points into whatever document the session holds at this moment. Replacing that
  // pointer, as set_work_path does, can free the old document, so call doc() again after an edit
  // instead of keeping the reference.
  const Document& doc() { return *session.active_doc()->doc; }
  std::string label() { return session.active_doc()->history.current_label(); }
  std::size_t steps() { return session.active_doc()->history.past().size(); }
  // Puts a path in place without a command: it copies the document, changes the copy and swaps the
  // pointer. History is not touched, so steps() and label() stay as they were. The JSON must
  // describe a valid path, because the parse result is taken with value().
  void set_work_path(std::string_view json) {
    Document d = doc();
    d.work_path = vector_cmds::parse_path(parse(json)).value();
    session.active_doc()->doc = std::make_shared<const Document>(std::move(d));
  }
  // The work path's knots of subpath `s` as [x, y] anchors.
  std::vector<std::array<double, 2>> anchors(std::size_t s = 0) {
    std::vector<std::array<double, 2>> out;
    // A work path must be set before this runs. A subpath index past the end makes at() throw,
    // which fails the test instead of reading stray memory.
    for (const vec::Knot& k : doc().work_path->subpaths.at(s).knots)
      out.push_back({k.anchor.x, k.anchor.y});
    return out;
  }

  Session session;
};

// Each parameter fault is reported with the command's id, before the document is looked at:
// the document here has no work path, so only parameter errors can come first.
TEST_F(PathEditTest, ParameterFaults) {
  // The rows pin how strict the reading is. An index must be a whole non-negative number, so 1.0,
  // -1 and "0" count as missing; handle names are case-sensitive; and a coordinate of 1000001 is
  // already past the limit.
  const struct Case {
    const char* id;
    const char* params;
    const char* message;
  } cases[] = {
      {"path.addAnchor", R"({"knot": 0})", "missing `subpath` index"},
      {"path.addAnchor", R"({"subpath": 1.0, "knot": 0})", "missing `subpath` index"},
      {"path.addAnchor", R"({"subpath": 0, "knot": -1})", "missing `knot` index"},
      {"path.deleteAnchor", R"({"subpath": "0", "knot": 0})", "missing `subpath` index"},
      {"path.moveHandle", R"({"subpath": 0, "knot": 0, "handle": "IN", "to": [1, 2]})",
       R"(`handle` must be "in" or "out")"},
      {"path.moveHandle", R"({"subpath": 0, "knot": 0, "to": [1, 2]})",
       R"(`handle` must be "in" or "out")"},
      {"path.moveHandle", R"({"subpath": 0, "knot": 0, "handle": "in"})", "missing `to`"},
      {"path.moveHandle", R"({"subpath": 0, "knot": 0, "handle": "out", "to": [1e300, 2]})",
       "`to` must be [x, y] with finite numbers of magnitude at most 1000000"},
      {"path.moveHandle", R"({"subpath": 0, "knot": 0, "handle": "out", "to": {"x": 1}})",
       "`to` must be [x, y] with finite numbers of magnitude at most 1000000"},
      {"path.convertPoint", R"({"subpath": 0, "knot": 0, "out": [1000001, 0]})",
       "`out` must be [x, y] with finite numbers of magnitude at most 1000000"},
      {"path.bendSegment", R"({"subpath": 0, "knot": 0, "t": 1.5, "move": [1, 1]})",
       "`t` must be between 0 and 1"},
      {"path.bendSegment", R"({"subpath": 0, "knot": 0, "t": "half", "move": [1, 1]})",
       "`t` must be between 0 and 1"},
      {"path.bendSegment", R"({"subpath": 0, "knot": 0})",
       "`move` must be [dx, dy] with finite numbers of magnitude at most 1000000"},
      {"path.moveAnchors", R"({"anchors": [], "move": [5, 0]})",
       "`anchors` must list [subpath, knot] pairs"},
      {"path.moveAnchors", R"({"move": [5, 0]})", "`anchors` must list [subpath, knot] pairs"},
      {"path.moveAnchors", R"({"anchors": [[0]], "move": [5, 0]})",
       "each anchor is [subpath, knot]"},
      {"path.moveAnchors", R"({"anchors": [[0, -2]], "move": [5, 0]})",
       "each anchor is [subpath, knot]"},
      {"path.moveAnchors", R"({"anchors": [[0, 1]], "move": [5, "0"]})",
       "`move` must be [dx, dy] with finite numbers of magnitude at most 1000000"},
      {"path.pen", "{}", "missing `path`"},
      {"path.pen", R"({"path": {"subpaths": [{"knots": [[1, 2], [3, 4]]}]}, "action": "drag"})",
       "unknown action `drag` (add|close|new|insert|delete|move)"},
  };
  // The cases hold only the tail of the message. The common prefix is built here from the command
  // id, so a fault reported under another command's name would fail as well.
  for (const Case& c : cases)
    EXPECT_EQ(run_error(session, c.id, c.params),
              "invalid parameters for `" + std::string(c.id) + "`: " + c.message)
        << c.id << " " << c.params;
  // The same command with sound parameters gets past the checks and fails on the absent target,
  // which shows that the errors above came from the parameters.
  EXPECT_EQ(run_error(session, "path.moveHandle",
                      R"({"subpath": 0, "knot": 0, "handle": "in", "to": [1, 2]})"),
            "no work path");
  // A refused command must not leave an undo step behind.
  EXPECT_EQ(steps(), 0u);
}

TEST_F(PathEditTest, EditsOfTheWorkPath) {
  // The path is marked open explicitly, because a subpath that leaves "closed" out is read as
  // closed. Three open knots give two segments, leaving from knots 0 and 1.
  set_work_path(R"({"subpaths": [{"closed": false, "knots": [[0, 0], [10, 0], [10, 10]]}]})");
  // Moving a knot listed twice moves it once; a knot out of range moves nothing.
  EXPECT_EQ(
      run_error(session, "path.moveAnchors", R"({"anchors": [[0, 1], [0, 9]], "move": [5, 0]})"),
      "invalid parameters for `path.moveAnchors`: no knot 9 in subpath 0");
  // Knot 1 goes from x = 10 to 15. It would end at 20 if the duplicate entry counted twice, or if
  // the refused call before had moved the valid knot of its list.
  const json::Value moved =
      run(session, "path.moveAnchors", R"({"anchors": [[0, 1], [0, 1]], "move": [5, 0]})");
  EXPECT_EQ(moved.find("name")->as_string(), "work");
  // The answer carries the path as it stands after the edit, in the same JSON form that path_json
  // gives for the document's own copy.
  EXPECT_EQ(*moved.find("path"), vector_cmds::path_json(*doc().work_path));
  EXPECT_EQ(anchors(), (std::vector<std::array<double, 2>>{{0, 0}, {15, 0}, {10, 10}}));
  EXPECT_EQ(label(), "Drag Anchor Points");

  // The last knot of an open subpath has no segment; "t" out of range clamps in the edit.
  EXPECT_EQ(run_error(session, "path.addAnchor", R"({"subpath": 0, "knot": 2})"),
            "invalid parameters for `path.addAnchor`: no segment leaves knot 2 of subpath 0");
  // A "t" that is not a number falls back to the middle here, unlike path.bendSegment, which
  // refuses it. The segment runs from x = 0 to 15, so the new knot sits at 7.5.
  run(session, "path.addAnchor", R"({"subpath": 0, "knot": 0, "t": "half"})");
  EXPECT_EQ(anchors()[1], (std::array<double, 2>{7.5, 0}));
  EXPECT_EQ(label(), "Add Anchor Point");
  // The segment now runs from 0 to 7.5. A "t" of 7 is cut to the segment's end, so the new knot
  // lands on top of the old one, and the x values become 0, 7.5, 7.5, 15 and 10.
  run(session, "path.addAnchor", R"({"subpath": 0, "knot": 0, "t": 7})");
  EXPECT_EQ(anchors().size(), 5u);
  EXPECT_EQ(anchors()[1], (std::array<double, 2>{7.5, 0}));

  // A straight segment bends by moving both anchors.
  const std::size_t before = steps();
  // The two added knots have shifted the indexes: knot 3 is now (15, 0) and knot 4 is (10, 10).
  // Adding (0, 2) to both gives (15, 2) and (10, 12). Leaving "t" out is accepted.
  run(session, "path.bendSegment", R"({"subpath": 0, "knot": 3, "move": [0, 2]})");
  EXPECT_EQ(anchors()[3], (std::array<double, 2>{15, 2}));
  EXPECT_EQ(anchors()[4], (std::array<double, 2>{10, 12}));
  EXPECT_EQ(label(), "Drag Segment");
  // Two anchors moved, but one command makes one undo step.
  EXPECT_EQ(steps(), before + 1);

  // Converting to smooth mirrors the out handle; moving the in handle turns the out handle
  // collinear keeping its length of 2, unless independent.
  run(session, "path.convertPoint", R"({"subpath": 0, "knot": 3, "out": [17, 2]})");
  // Copied by value, because the commands that follow replace the document this knot lives in.
  const vec::Knot smooth = doc().work_path->subpaths[0].knots[3];
  EXPECT_TRUE(smooth.smooth);
  // The out handle lies 2 to the right of the anchor (15, 2), so its mirror lies 2 to the left: 2
  // × 15 - 17 = 13.
  EXPECT_EQ(smooth.in_ctrl, (corvanthel_geom::Point{13, 2}));
  EXPECT_EQ(label(), "Convert Point");
  // Only a real boolean makes the handles independent, so "yes" leaves them linked. The in handle
  // moves to 4 above the anchor, and the out handle swings to the opposite side at its own length
  // of 2, from (17, 2) to (15, 4).
  run(session, "path.moveHandle",
      R"({"subpath": 0, "knot": 3, "handle": "in", "to": [15, -2], "independent": "yes"})");
  EXPECT_EQ(doc().work_path->subpaths[0].knots[3].out_ctrl, (corvanthel_geom::Point{15, 4}));
  EXPECT_EQ(label(), "Drag Direction Point");
  // With true, the out handle stays at (15, 4); a linked one would have turned to (17, 2). As the
  // handles no longer lie on one line, the knot also stops being smooth.
  run(session, "path.moveHandle",
      R"({"subpath": 0, "knot": 3, "handle": "in", "to": [11, 2], "independent": true})");
  EXPECT_EQ(doc().work_path->subpaths[0].knots[3].out_ctrl, (corvanthel_geom::Point{15, 4}));
  EXPECT_FALSE(doc().work_path->subpaths[0].knots[3].smooth);

  run(session, "path.deleteAnchor", R"({"subpath": 0, "knot": 3})");
  EXPECT_EQ(anchors().size(), 4u);
  EXPECT_EQ(label(), "Delete Anchor Point");
}

TEST_F(PathEditTest, ClosedSubpathsAndDeletingDown) {
  // Both subpaths leave "closed" out and are therefore closed. The second has a single knot, so
  // one deletion empties it.
  set_work_path(R"({"subpaths": [{"knots": [[0, 0], [10, 0]]}, {"knots": [[20, 20]]}]})");
  // The closing segment of a closed subpath leaves its last knot.
  run(session, "path.addAnchor", R"({"subpath": 0, "knot": 1, "t": 0.5})");
  // The closing segment runs from (10, 0) back to (0, 0). Its midpoint is appended as the last
  // knot, so the existing knots keep their indexes.
  EXPECT_EQ(anchors(0), (std::vector<std::array<double, 2>>{{0, 0}, {10, 0}, {5, 0}}));
  run(session, "path.deleteAnchor", R"({"subpath": 0, "knot": 2})");
  run(session, "path.deleteAnchor", R"({"subpath": 0, "knot": 0})");
  // After the two deletions one knot is left, and a single knot cannot enclose anything, so the
  // subpath has become open.
  EXPECT_FALSE(doc().work_path->subpaths[0].closed);
  run(session, "path.deleteAnchor", R"({"subpath": 1, "knot": 0})");
  // Deleting the last knot of a subpath removes the subpath itself rather than leaving an empty
  // one, which is why index 1 is refused next.
  EXPECT_EQ(doc().work_path->subpaths.size(), 1u);
  EXPECT_EQ(run_error(session, "path.deleteAnchor", R"({"subpath": 1, "knot": 0})"),
            "invalid parameters for `path.deleteAnchor`: no subpath 1");
}

TEST_F(PathEditTest, TargetsByName) {
  Document d = doc();
  d.paths.push_back(
      {"Outline",
       vector_cmds::parse_path(parse(R"({"subpaths": [{"knots": [[1, 1], [2, 2]]}]})")).value(),
       {}});
  // The saved path is planted directly, without a command. The document has no work path, so a
  // command that ignored "name" would fail here.
  session.active_doc()->doc = std::make_shared<const Document>(std::move(d));
  const json::Value r = run(session, "path.moveAnchors",
                            R"({"name": "Outline", "anchors": [[0, 0]], "move": [1, 1]})");
  EXPECT_EQ(r.find("name")->as_string(), "Outline");
  EXPECT_EQ(doc().paths[0].path.subpaths[0].knots[0].anchor, (corvanthel_geom::Point{2, 2}));
  EXPECT_EQ(run_error(session, "path.moveAnchors",
                      R"({"name": "Other", "anchors": [[0, 0]], "move": [1, 1]})"),
            R"(no path named "Other")");
  // A pixel layer without a vector mask has no path; with one, the mask is edited.
  EXPECT_EQ(
      run_error(session, "path.convertPoint", R"({"name": "layer", "subpath": 0, "knot": 0})"),
      "active layer has no shape path or vector mask");
  // A "layer" id picks a layer other than the active one, and an unknown id is reported before the
  // question of a path on it comes up.
  EXPECT_EQ(run_error(session, "path.convertPoint",
                      R"({"name": "layer", "layer": 999, "subpath": 0, "knot": 0})"),
            "no such layer LayerId(999)");
  run(session, "layer.vectorMask.add",
      R"({"path": {"subpaths": [{"knots": [[1, 1], [5, 1], [5, 5]]}]}})");
  run(session, "path.moveAnchors", R"({"name": "layer", "anchors": [[0, 2]], "move": [1, 0]})");
  // Neither command named a layer, so both worked on the active one, which is layers[1] in this
  // document. Knot 2 moves from (5, 5) to (6, 5).
  EXPECT_EQ(doc().layers[1].vector_mask->path.subpaths[0].knots[2].anchor,
            (corvanthel_geom::Point{6, 5}));
}

// A shape layer's outline is edited in place: the live shape goes and the layer renders anew.
TEST_F(PathEditTest, ShapeLayersLoseTheirLiveShape) {
  const json::Value made = run(session, "shape.create", R"({"rect": [10, 10, 20, 20]})");
  const LayerId id{made.find("layer")->as_uint()};
  // Sums the alpha of the layer's rendered cache over the canvas, so a fully covered pixel adds 1
  // and the total is the shape's area in pixels. It looks the layer up afresh on each call, so a
  // stale rendering would show as an unchanged area.
  const auto covered = [&] {
    const auto px = vector_cmds::shape_layer(doc(), id).value()->cache->read_region({0, 0, 64, 64});
    double sum = 0;
    // Pixels hold four values with alpha last, so the walk starts at index 3 and steps by 4.
    for (std::size_t i = 3; i < px.size(); i += 4) sum += px[i];
    return sum;
  };
  EXPECT_NEAR(covered(), 400, 1e-3);
  // Knots 1 and 2 are the right-hand corners. Moving them by 10 widens the 20 by 20 rectangle to
  // 30 by 20, so the covered area goes from 400 to 600.
  const json::Value r = run(session, "path.moveAnchors",
                            R"({"name": "layer", "anchors": [[0, 1], [0, 2]], "move": [10, 0]})");
  EXPECT_EQ(r.find("name")->as_string(), "layer");
  const vec::ShapeLayer& shape = *vector_cmds::shape_layer(doc(), id).value();
  EXPECT_FALSE(shape.live);
  EXPECT_EQ(*r.find("path"), vector_cmds::path_json(shape.path));
  EXPECT_NEAR(covered(), 600, 1e-3);
  // Without its live shape the layer can no longer be described as a rectangle and is reported as
  // a plain path.
  EXPECT_EQ(run(session, "shape.info", "{}").find("kind")->as_string(), "path");
  EXPECT_EQ(run_error(session, "path.addAnchor", R"({"name": "layer", "subpath": 3, "knot": 0})"),
            "invalid parameters for `path.addAnchor`: no subpath 3");

  // The pen replaces the outline's subpaths and keeps the shape's fill rule.
  run(session, "shape.edit", R"({"fillRule": "evenodd"})");
  // The path sent says "nonzero" on purpose: the shape has just been set to even-odd, and that
  // setting has to win. The action changes only the undo label, since the pen sends the whole path
  // each time.
  run(session, "path.pen", R"({"name": "layer", "action": "move", "path": {"fillRule": "nonzero",
      "subpaths": [{"knots": [[0, 0], [8, 0], [8, 8]]}]}})");
  EXPECT_EQ(label(), "Drag Anchor Points");
  const vec::ShapeLayer& after = *vector_cmds::shape_layer(doc(), id).value();
  EXPECT_EQ(after.path.fill_rule, vec::FillRule::EvenOdd);
  EXPECT_EQ(after.path.subpaths.size(), 1u);
  EXPECT_EQ(after.path.subpaths[0].knots.size(), 3u);
}

TEST_F(PathEditTest, PenMakesTheWorkPath) {
  constexpr std::string_view kPath = R"({"subpaths": [{"knots": [[1, 2], [3, 4]]}]})";
  // Appended in place: g++ 12 mistakes the sum of two temporaries for an out-of-bounds copy here.
  std::string with_path = R"({"path": )";
  // The JSON object is left open on purpose. Each use adds either the closing brace or a comma
  // with more members and the brace.
  with_path += kPath;
  // Names that mean the work path but are not "work" itself find no work path to edit.
  EXPECT_EQ(run_error(session, "path.pen", with_path + R"(, "name": "Work Path"})"),
            "no work path");
  EXPECT_EQ(run_error(session, "path.pen", with_path + R"(, "name": ""})"), "no work path");
  // Leaving "action" out gives the same label as "new". A "name" that is not a string, such as 5,
  // is treated as absent, so the work path is made.
  const struct Case {
    const char* extra;
    const char* label;
  } cases[] = {
      {"}", "New Work Path"},
      {R"(, "action": "new"})", "New Work Path"},
      {R"(, "action": "close"})", "Close Path"},
      {R"(, "action": "delete", "name": 5})", "Delete Anchor Point"},
  };
  for (const Case& c : cases) {
    const json::Value r = run(session, "path.pen", with_path + c.extra);
    EXPECT_EQ(label(), c.label) << c.extra;
    // The whole answer is compared, so a member beyond "name" and "path" would fail the test.
    EXPECT_EQ(r, parse(R"({"name": "work", "path": )" +
                       json::write_compact(vector_cmds::path_json(*doc().work_path)) + "}"));
    // Removes the work path so that the next case starts without one again. The label is checked
    // before this, because the deletion is a command of its own.
    run(session, "path.delete", "{}");
  }
  // With a work path the pen replaces it whole.
  run(session, "path.pen", with_path + "}");
  // Here the fill rule sent with the path is taken over, while a shape layer keeps its own.
  run(session, "path.pen", R"({"action": "close", "path": {"fillRule": "evenodd", "subpaths": [
      {"closed": true, "knots": [[1, 2], [3, 4], [5, 0]]}]}})");
  EXPECT_EQ(label(), "Close Path");
  EXPECT_EQ(doc().work_path->fill_rule, vec::FillRule::EvenOdd);
  EXPECT_EQ(anchors().size(), 3u);
}

// Every call is its own step unless the calls share a "coalesce" key.
TEST_F(PathEditTest, DragsCoalesceIntoOneStep) {
  set_work_path(R"({"subpaths": [{"knots": [[0, 0], [10, 0], [10, 10]]}]})");
  // Counted after the path is set, so the difference below comes from the drag alone.
  const std::size_t before = steps();
  // Each move is relative to where the previous one left the knot, so five moves of 1 add up to x
  // = 5 although they share one step.
  for (int i = 0; i < 5; ++i)
    run(session, "path.moveAnchors",
        R"({"anchors": [[0, 0]], "move": [1, 0], "coalesce": "drag-1"})");
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(anchors()[0], (std::array<double, 2>{5, 0}));
  // One undo goes back to x = 0. If the calls had been separate steps, it would stop at 4.
  run(session, "edit.undo", "{}");
  EXPECT_EQ(anchors()[0], (std::array<double, 2>{0, 0}));
}

}  // namespace
}  // namespace path_edit_cmds_test
}  // namespace corvanthel_engine
