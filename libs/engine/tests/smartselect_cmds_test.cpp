// The automatic selection commands through dispatch: parameters, the commit of a region with
// its undo step, and Refine Edge's outputs.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "select/smartselect_cmds.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
namespace smartselect_cmds_test {
namespace {

using namespace testing;

// A 64 × 64 document: mid-grey "Background" and an opaque red square "Subject" over
// (20, 20)-(44, 44).
Document square_document() {
  // The grey is the backdrop and the red square the only thing in the document that stands out
  // from it, so expected positions below follow from the square's edges at 20 and 44.
  Document doc =
      Document::with_background("Doc", 64, 64, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0}, 1});
  doc.layers.push_back(pixel_layer("Subject", {20, 20, 44, 44}, {1, 0, 0, 1}));
  return doc;
}

// A 64 × 64 document of one flat colour.
Document flat_document() {
  // With no edge or second colour anywhere, an automatic selection has nothing to find here.
  return Document::with_background(
      "Flat", 64, 64, ColorMode::Rgb, SampleType::U8,
      corvanthel_color::Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0}, 1});
}

// Gives each test a fresh session holding the square document. The accessors look the active
// document up again on each call, so an assertion after a command or an undo reads the state of
// that moment.
class SmartSelectTest : public ::testing::Test {
 protected:
  Session s;
  void SetUp() override { s.add_document(square_document(), std::nullopt); }
  DocState& state() { return *s.active_doc(); }
  const Document& doc() { return *state().doc; }
  // Returns 0 both for an unselected pixel and when there is no selection at all; tests that need
  // to tell these apart check `has_value()` as well.
  float selected_at(std::int32_t x, std::int32_t y) {
    return doc().selection ? value_at(*doc().selection, x, y) : 0.0f;
  }
};

TEST_F(SmartSelectTest, ParameterErrorsComeFirst) {
  const struct {
    const char* id;
    const char* params;
    const char* error;
  } cases[] = {
      {"select.quick", R"({"points":[["a",1]]})",
       "invalid parameters for `select.quick`: needs at least one point"},
      {"select.quick", "{}", "invalid parameters for `select.quick`: needs at least one point"},
      {"select.object", R"({"rect":[1,2,3]})",
       "invalid parameters for `select.object`: needs \"rect\": [x, y, w, h]"},
      {"select.object", R"({"rect":"1,2,3,4"})",
       "invalid parameters for `select.object`: needs \"rect\": [x, y, w, h]"},
  };
  // The whole message is compared, and the parameters are printed on failure because the ids
  // repeat between cases.
  for (const auto& c : cases) EXPECT_EQ(run_error(s, c.id, c.params), c.error) << c.params;
  // A rejected command must leave no undo step behind.
  EXPECT_EQ(state().history.past().size(), 0u);
}

TEST_F(SmartSelectTest, QuickAndObjectSelectionFindTheSquare) {
  // "new" replaces, so an earlier selection elsewhere goes; the stroke's extra numbers are
  // ignored.
  run(s, "select.rect", R"({"x":0,"y":0,"width":4,"height":4})");
  const json::Value q =
      run(s, "select.quick", R"({"points":[[32,32,5],[30,34]],"size":8,"mode":"new"})");
  EXPECT_EQ(json::write_compact(*q.find("changed")), "true");
  EXPECT_EQ(state().history.current_label(), "Quick Selection");
  EXPECT_GT(selected_at(32, 32), 0.5f);
  // (1, 1) lay inside the earlier 4 × 4 selection, so a zero here proves that "new" replaced it
  // instead of adding to it.
  EXPECT_EQ(selected_at(1, 1), 0.0f);
  EXPECT_LT(selected_at(10, 32), 0.5f);

  // Starts the object selection from nothing, which is also the state that the undo at the end
  // must return to.
  run(s, "select.deselect");
  // Negative sizes: the rectangle 10..54 × 12..56.
  const json::Value o = run(s, "select.object", R"({"rect":[54,56,-44,-44]})");
  EXPECT_EQ(state().history.current_label(), "Object Selection");
  EXPECT_GT(selected_at(32, 32), 0.5f);
  // x = 12 is inside the dragged rectangle but left of the square, so this fails if the rectangle
  // itself were selected.
  EXPECT_LT(selected_at(12, 32), 0.5f);
  const auto& b = o.find("bounds")->as_array();
  ASSERT_EQ(b.size(), 4u);
  // Bounds are x, y, width, height. An exact fit gives 20 and 20 + 24 = 44; the inequalities also
  // accept a slightly larger region.
  EXPECT_LE(commands::number_of(b[0]), 20.0);
  EXPECT_GE(commands::number_of(b[0]) + commands::number_of(b[2]), 44.0);
  ASSERT_TRUE(s.undo());
  EXPECT_FALSE(doc().selection.has_value());
}

TEST(SmartSelectNothingTest, NothingFoundAddsNoStepButReplaceRemovesTheSelection) {
  Session s;
  s.add_document(flat_document(), std::nullopt);
  run(s, "select.rect", R"({"x":0,"y":0,"width":8,"height":8})");
  const auto past = s.active_doc()->history.past().size();
  // Adding an empty result keeps the old selection, so nothing changes and no step is recorded.
  EXPECT_EQ(json::write_compact(run(s, "select.subject", R"({"mode":"add"})")),
            R"({"changed":false,"selected":true})");
  EXPECT_EQ(s.active_doc()->history.past().size(), past);
  // Without a mode the command replaces, so the empty result removes the selection, and that is a
  // change with its own undo step.
  EXPECT_EQ(json::write_compact(run(s, "select.subject")),
            R"({"bounds":null,"changed":true,"selected":false})");
  EXPECT_EQ(s.active_doc()->history.past().size(), past + 1);
  EXPECT_EQ(s.active_doc()->history.current_label(), "Select Subject");
}

TEST_F(SmartSelectTest, RefineEdgeOutputs) {
  EXPECT_EQ(run_error(s, "select.refineEdge", "{}"),
            "command `select.refineEdge` is not available right now: no selection");
  run(s, "select.rect", R"({"x":20,"y":20,"width":24,"height":24})");
  EXPECT_EQ(run_error(s, "select.refineEdge", R"({"output":"mask"})"),
            "invalid parameters for `select.refineEdge`: output must be "
            "selection|layerMask|newLayer|newLayerWithMask");
  // Copied before the command runs, because afterwards the new layer is the active one.
  const LayerId subject = *state().active_layer();
  // No output is named: decontaminating yields a new layer with a mask, whereas the last call of
  // this test, without it, yields a selection.
  const json::Value r = run(s, "select.refineEdge", R"({"decontaminate":true,"radius":400})");
  EXPECT_EQ(r.find("output")->as_string(), "newLayerWithMask");
  EXPECT_EQ(state().history.current_label(), "Select and Mask");
  const LayerId made{r.find("layer")->as_uint()};
  EXPECT_EQ(state().active_layer(), made);
  ASSERT_EQ(doc().layers.size(), 3u);
  EXPECT_EQ(doc().layers[2].name, "Subject copy");
  EXPECT_EQ(doc().layers[2].id, made);
  EXPECT_TRUE(doc().layers[2].mask.has_value());
  EXPECT_FALSE(doc().layer(subject)->visible);
  EXPECT_FALSE(doc().selection.has_value());
  // One undo takes back the added layer, the hidden source and the dropped selection together.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(doc().layers.size(), 2u);
  EXPECT_TRUE(doc().layer(subject)->visible);
  EXPECT_TRUE(doc().selection.has_value());

  // Into the layer's mask; the selection goes.
  const json::Value m = run(s, "select.refineEdge", R"({"output":"layerMask"})");
  // Doubled braces are literal ones for `fmt::format`; the single pair takes the layer id.
  EXPECT_EQ(json::write_compact(m),
            fmt::format(R"({{"layer":{},"output":"layerMask","selected":false}})", subject.value));
  ASSERT_TRUE(doc().layer(subject)->mask.has_value());
  EXPECT_GT(value_at(doc().layer(subject)->mask->surface, 32, 32), 0.5f);
  EXPECT_EQ(value_at(doc().layer(subject)->mask->surface, 2, 2), 0.0f);
  // Brings the selection back, without which the calls below would stop at the "no selection"
  // error.
  ASSERT_TRUE(s.undo());

  // A group has no pixels to copy.
  run(s, "layer.new.group");
  EXPECT_EQ(run_error(s, "select.refineEdge", R"({"output":"newLayer"})"),
            "the active layer is a Group layer without pixels");
  // As a selection it works whatever the layer: the composite is read.
  EXPECT_EQ(json::write_compact(run(s, "select.refineEdge", R"({"smooth":20})")),
            R"({"output":"selection","selected":true})");
}

}  // namespace
}  // namespace smartselect_cmds_test
}  // namespace corvanthel_engine
