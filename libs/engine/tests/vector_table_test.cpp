// The shape, path and vector-mask commands reached by id: dispatch, enabled rules, the commands
// that forward with fixed parameters, and the path listings.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_vector/shapes.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace vector_table_test {
namespace {

using testing::parse;
using testing::run;
using testing::run_error;
namespace vec = corvanthel_doc::vector;

// Runs shape, path and vector-mask commands by id through one session and checks the JSON they
// return, the history label, the undo depth and the document pointer. The fixture opens a 64 × 64
// document before each test, and its helpers ask the session for the active document at each call,
// so they follow a test that opens a second document or closes the first. A command that changes
// something is expected to swap in a new document and add one history step, while a refused one
// leaves both alone. Error texts are compared whole, so a reworded message fails here. The plain
// suite in the middle builds its own session, because it has to start with no document open.
class VectorDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { session.add_document(testing::small_document(64, 64), std::nullopt); }
  // The reference points into the document held at the moment of the call. Commands and edit_doc
  // replace that document, so call this again after either instead of keeping the reference.
  const Document& doc() { return *session.active_doc()->doc; }
  std::string label() { return session.active_doc()->history.current_label(); }
  // Changes a copy and swaps the pointer, because the session holds the document as const. The
  // swap goes round the history: no undo step or label is made, so it suits setting up state but
  // not testing undo.
  void edit_doc(const std::function<void(Document&)>& change) {
    Document d = doc();
    change(d);
    session.active_doc()->doc = std::make_shared<const Document>(std::move(d));
  }

  Session session;
};

// Every changing command is one labelled undo step; undoing them all gives back the document.
TEST_F(VectorDispatchTest, CommandsAreLabelledStepsAndUndoRestores) {
  // Holding the pointer keeps the first document alive, and the comparison at the end is between
  // pointers. Undo must therefore bring back this very object; an equal copy would fail.
  const auto original = session.active_doc()->doc;
  const json::Value made = run(session, "shape.create",
                               R"({"kind": "path", "path": {"subpaths": [
          {"knots": [[4, 4], [24, 4], [24, 24], [4, 24]]},
          {"knots": [[14, 14], [34, 14], [34, 34], [14, 34]]}]}})");
  const std::string layer = std::to_string(made.find("layer")->as_uint());
  EXPECT_EQ(label(), "New Shape Layer");
  // The order matters: the transform of "layer" and the merge need the shape layer made above, so
  // rasterizing, which ends its life as a shape, comes last.
  const struct Step {
    const char* id;
    std::string params;
    const char* label;
  } steps[] = {
      {"shape.edit", R"({"fill": "#336699"})", "Edit Shape"},
      {"path.set", R"({"path": {"subpaths": [{"knots": [[1, 1], [9, 1], [9, 9]]}]}})", "Work Path"},
      {"path.transform", R"({"matrix": [1, 0, 0, 1, 5, 5]})", "Transform Path"},
      {"path.transform", R"({"name": "layer", "translateX": 2})", "Transform Path"},
      {"layer.combineShapes.mergeShapeComponents", "{}", "Merge Shape Components"},
      {"layer.rasterize.shape", R"({"layer": )" + layer + "}", "Rasterize Shape"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.id);
    // Read again for each step, so that a command recording two steps, or none, fails under its
    // own id.
    const std::size_t before = session.active_doc()->history.past().size();
    run(session, s.id, s.params);
    EXPECT_EQ(label(), s.label);
    EXPECT_EQ(session.active_doc()->history.past().size(), before + 1);
  }
  EXPECT_NE(doc().layer(LayerId{made.find("layer")->as_uint()})->content.as_raster(), nullptr);
  // Six steps in the table plus the shape.create before it make seven undos.
  for (std::size_t i = 0; i < std::size(steps) + 1; ++i) run(session, "edit.undo", "{}");
  EXPECT_EQ(session.active_doc()->doc, original);
  // One undo more finds nothing, which shows that opening the document was not itself recorded as
  // a step.
  EXPECT_EQ(run_error(session, "edit.undo", "{}"),
            "command `edit.undo` is not available right now: nothing to undo");
}

TEST_F(VectorDispatchTest, ErrorsNameTheCommandAndLeaveNoStep) {
  const std::size_t steps = session.active_doc()->history.past().size();
  EXPECT_EQ(run_error(session, "shape.create", R"({"kind": "ellipse"})"),
            "invalid parameters for `shape.create`: `rect`: [x, y, w, h] is required");
  // Five numbers are given where six are needed; a short matrix is refused, not filled up.
  EXPECT_EQ(run_error(session, "path.transform", R"({"matrix": [1, 0, 0, 1, 5]})"),
            "invalid parameters for `path.transform`: `matrix` must contain six numbers");
  // An unknown path name is found out while the command runs, so the message has neither the
  // "invalid parameters" prefix nor the command id.
  EXPECT_EQ(run_error(session, "path.info", R"({"name": "Outline"})"),
            R"(no path named "Outline")");
  EXPECT_EQ(session.active_doc()->history.past().size(), steps);
}

// The enabled rules refuse before the run function, with their reasons.
TEST(VectorEnabledRulesTest, ReasonsOfTheRules) {
  Session session;
  const struct Case {
    const char* id;
    const char* reason;
  } no_document[] = {
      {"shape.create", "no document open"},
      {"shape.edit", "no document open"},
      {"path.list", "no document open"},
      {"path.fill", "no document open"},
      {"select.toWorkPath", "no selection"},
      {"select.convertToShape", "no selection"},
      {"layer.vectorMask.info", "no document open"},
  };
  // Empty parameters are enough, since the rule answers before they are looked at. The two select
  // commands report the missing selection even though no document is open either.
  for (const Case& c : no_document)
    EXPECT_EQ(run_error(session, c.id, "{}"),
              "command `" + std::string(c.id) + "` is not available right now: " + c.reason);
  Document doc = testing::small_document();
  session.add_document(std::move(doc), std::nullopt);
  // The document stays open but no layer is active. That moves shape.edit on to its next reason,
  // while path.list needs only a document and answers with nulls and an empty list.
  session.active_doc()->set_layer_selection(std::nullopt, {});
  EXPECT_EQ(run_error(session, "shape.edit", "{}"),
            "command `shape.edit` is not available right now: no active layer");
  EXPECT_EQ(run(session, "path.list", "{}"), parse(R"({"clippingPath": null, "layerPath": null,
      "paths": [], "workPath": null})"));
}

// The commands that forward with a fixed parameter replace the caller's value.
TEST_F(VectorDispatchTest, FixedParametersReplaceTheCallers) {
  // The first subpath names no operation and the other two start as "exclude", so a change to
  // "combine" can be seen on both.
  run(session, "shape.create", R"({"kind": "path", "path": {"subpaths": [
          {"knots": [[4, 4], [24, 4], [24, 24], [4, 24]]},
          {"knots": [[14, 14], [34, 14], [34, 34], [14, 34]], "op": "exclude"},
          {"knots": [[40, 40], [50, 40], [50, 50]], "op": "exclude"}]}})");
  const json::Value united = run(session, "layer.combineShapes.unite", R"({"op": "subtract"})");
  const auto& subs = united.find("path")->find("subpaths")->as_array();
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[1].find("op")->as_string(), "combine");
  EXPECT_EQ(subs[2].find("op")->as_string(), "combine");
  // With "subpath" given, only index 2 may change: index 1 must still hold the "combine" left by
  // the unite before it, and the caller's "exclude" must appear nowhere.
  const json::Value one =
      run(session, "layer.combineShapes.intersectShapeAreas", R"({"op": "exclude", "subpath": 2})");
  EXPECT_EQ(one.find("path")->find("subpaths")->as_array()[1].find("op")->as_string(), "combine");
  EXPECT_EQ(one.find("path")->find("subpaths")->as_array()[2].find("op")->as_string(), "intersect");
  EXPECT_EQ(label(), "Edit Shape");

  // Hide All makes an inverted mask whatever "hide" says; Reveal All an uninverted one.
  const std::string pixel = std::to_string(doc().layers[1].id.value);
  run(session, "layer.vectorMask.hideAll", R"({"layer": )" + pixel + R"(, "hide": false})");
  EXPECT_TRUE(doc().layers[1].vector_mask->path.inverted);
  // The layer already has the inverted mask from Hide All, so this also checks that an existing
  // mask is replaced and not kept.
  run(session, "layer.vectorMask.revealAll", R"({"layer": )" + pixel + R"(, "hide": true})");
  EXPECT_FALSE(doc().layers[1].vector_mask->path.inverted);
  EXPECT_EQ(run(session, "layer.vectorMask.enabled", R"({"layer": )" + pixel + "}")
                .find("enabled")
                ->as_bool(),
            false);
  // Asking again through a separate command shows that the disabled state was stored in the
  // document and not just reported by the command before.
  EXPECT_EQ(run(session, "layer.vectorMask.info", R"({"layer": )" + pixel + "}")
                .find("enabled")
                ->as_bool(),
            false);
}

// The shape style clipboard lives in the session: a fill or stroke copied in one document pastes
// onto a shape layer of another, also after the first is closed, every field of the stroke
// included; copying records no step, and a failed copy keeps what was copied before.
TEST_F(VectorDispatchTest, StyleClipboardCopiesAndPastes) {
  EXPECT_EQ(run_error(session, "path.style.copyFill", "{}"),
            "command `path.style.copyFill` is not available right now: active layer is not a "
            "shape layer");
  // A stroke with no field at its default, so that a field the paste lost would show.
  run(session, "shape.create",
      R"({"rect": [2, 2, 20, 20], "fill": "#ff0000", "stroke": {"width": 4, "color": "#0000ff",
          "opacity": 50, "align": "inside", "cap": "round", "join": "bevel", "miterLimit": 7,
          "dashes": [2, 1], "dashOffset": 0.5}})");
  // Fill and stroke are held apart on the clipboard, each with its own reason when it is empty.
  EXPECT_EQ(run_error(session, "path.style.pasteFill", "{}"),
            "command `path.style.pasteFill` is not available right now: no shape fill copied");
  EXPECT_EQ(run_error(session, "path.style.pasteStroke", "{}"),
            "command `path.style.pasteStroke` is not available right now: no shape stroke copied");
  // Copying must leave both the step count and the document pointer as they were, so both are
  // saved first.
  const std::size_t steps = session.active_doc()->history.past().size();
  const auto copied_from = session.active_doc()->doc;
  EXPECT_TRUE(run(session, "path.style.copyFill", "{}").is_null());
  EXPECT_TRUE(run(session, "path.style.copyStroke", "{}").is_null());
  EXPECT_EQ(session.active_doc()->history.past().size(), steps);
  EXPECT_EQ(session.active_doc()->doc, copied_from);

  // Another document: a shape without a stroke gets both, keeping its path and live shape.
  session.add_document(testing::small_document(40, 40), std::nullopt);
  // Closing index 0 removes the document the style came from. The pastes below can then succeed
  // only from values the session itself holds.
  session.close(0);
  const json::Value plain =
      run(session, "shape.create", R"({"kind": "ellipse", "rect": [5, 5, 10, 10], "fill": "#00ff00"})");
  // This copy fails on a shape without a stroke. The stroke pasted further down must still be the
  // earlier one, so a failure may not clear the clipboard.
  EXPECT_EQ(run_error(session, "path.style.copyStroke", "{}"),
            "command `path.style.copyStroke` is not available right now: shape has no stroke");
  const LayerId shape_id{plain.find("layer")->as_uint()};
  // Looks the layer up at each call, because a paste replaces the document. std::get throws if the
  // layer has stopped being a shape layer.
  auto cache = [&] { return std::get<vec::ShapeLayer>(doc().layer(shape_id)->content.kind).cache; };
  const json::Value filled = run(session, "path.style.pasteFill", "{}");
  const auto filled_pixels = cache();
  EXPECT_EQ(label(), "Paste Fill");
  EXPECT_EQ(json::write_compact(*filled.find("fill")), R"("#ff0000")");
  EXPECT_TRUE(filled.find("stroke")->is_null());
  const json::Value stroked = run(session, "path.style.pasteStroke", "{}");
  EXPECT_EQ(label(), "Paste Complete Stroke");
  // The stroke colour goes in as "color" but comes out as "fill", and whole numbers are written as
  // floats, so 4 returns as 4.0. The keys are expected in alphabetical order.
  EXPECT_EQ(json::write_compact(*stroked.find("stroke")),
            R"({"align":"inside","cap":"round","dashOffset":0.5,"dashes":[2.0,1.0],)"
            R"("fill":"#0000ff","join":"bevel","miterLimit":7.0,"opacity":50.0,"width":4.0})");
  EXPECT_EQ(*stroked.find("kind"), json::Value("ellipse"));
  EXPECT_EQ(*stroked.find("path"), *plain.find("path"));
  EXPECT_EQ(*stroked.find("fill"), json::Value("#ff0000"));
  // The shape is drawn again with the pasted stroke.
  ASSERT_TRUE(filled_pixels && cache());
  // Compares the pixels and not the pointers: a new cache with the old picture would fail. The
  // check before it keeps a null cache from being dereferenced.
  EXPECT_NE(*cache(), *filled_pixels);

  // Undo takes the pastes back one at a time; the clipboard keeps its values.
  run(session, "edit.undo", "{}");
  // The first undo took back the stroke and this one takes back the fill, which leaves the green
  // ellipse with no stroke.
  run(session, "edit.undo", "{}");
  const json::Value undone = run(session, "shape.info", "{}");
  EXPECT_EQ(*undone.find("fill"), json::Value("#00ff00"));
  EXPECT_TRUE(undone.find("stroke")->is_null());
  EXPECT_EQ(*run(session, "path.style.pasteFill", "{}").find("fill"), json::Value("#ff0000"));

  // A pixel layer named by "layer" is refused even while the active layer is a shape.
  const std::string other_pixel = std::to_string(doc().layers[1].id.value);
  const auto before = session.active_doc()->doc;
  // The message lacks the "not available right now" wording: the enabled rule passes on the active
  // shape, and the command itself refuses the layer named in the parameters.
  EXPECT_EQ(run_error(session, "path.style.pasteFill", R"({"layer": )" + other_pixel + "}"),
            "layer " + other_pixel + " is a Pixel layer, not a shape layer");
  EXPECT_EQ(session.active_doc()->doc, before);
}

TEST_F(VectorDispatchTest, PathListingsCountEverySubpath) {
  const LayerId pixel = doc().layers[1].id;
  // The rectangle has four knots and the added corner path three, so the listing must say 7 knots
  // in 2 subpaths; counting the first subpath alone would give 4.
  edit_doc([&](Document& d) {
    vec::Path two = corvanthel_vector::shapes::rect(0, 0, 10, 10);
    two.subpaths.push_back(vec::Subpath{});
    two.subpaths.back().knots = {vec::Knot::corner({1, 1}), vec::Knot::corner({2, 1}),
                                 vec::Knot::corner({2, 2})};
    d.paths.push_back({"Outline", std::move(two), {}});
    d.work_path = corvanthel_vector::shapes::rect(0, 0, 5, 5);
    // 2.5 has an exact float value, so the flatness can be compared with the parsed JSON without a
    // tolerance.
    d.clipping_path = vec::ClippingPath{"Outline", 2.5f};
  });
  EXPECT_EQ(run(session, "path.list", "{}"), parse(R"({
      "clippingPath": {"flatness": 2.5, "name": "Outline"},
      "layerPath": null,
      "paths": [{"knots": 7, "name": "Outline", "subpaths": 2}],
      "workPath": {"knots": 4, "subpaths": 1}})"));
  // No layer is named, so the mask goes to the active one, and "layerPath" then describes it under
  // a name built from the layer's own.
  run(session, "layer.vectorMask.add",
      R"({"path": {"subpaths": [{"knots": [[1, 1], [5, 1], [5, 5]]}]}})");
  EXPECT_EQ(*run(session, "path.list", "{}").find("layerPath"),
            parse(R"({"kind": "vectorMask", "knots": 3, "layer": )" + std::to_string(pixel.value) +
                  R"(, "name": "Layer 1 Vector Mask"})"));
  // The new shape becomes the active layer, so "layerPath" turns from the mask to the shape's
  // path, although the mask is still on the pixel layer.
  const json::Value made = run(session, "shape.create", R"({"rect": [1, 2, 3, 4], "name": "Box"})");
  EXPECT_EQ(
      *run(session, "path.list", "{}").find("layerPath"),
      parse(R"({"kind": "shape", "knots": 4, "layer": )" +
            std::to_string(made.find("layer")->as_uint()) + R"(, "name": "Box Shape Path"})"));

  // Without a name the work path is chosen, even with a saved path and a layer path present.
  const json::Value info = run(session, "path.info", "{}");
  EXPECT_EQ(info.find("name")->as_string(), "work");
  EXPECT_EQ(info.find("path")->find("subpaths")->as_array().size(), 1u);
  EXPECT_EQ(run(session, "path.info", R"({"name": "Outline"})")
                .find("path")
                ->find("subpaths")
                ->as_array()
                .size(),
            2u);
  // The word "layer" is not looked up among the saved paths; it selects the active layer's path.
  EXPECT_EQ(run(session, "path.info", R"({"name": "layer"})").find("name")->as_string(), "layer");
}

}  // namespace
}  // namespace vector_table_test
}  // namespace corvanthel_engine
