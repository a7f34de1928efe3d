// Floating selections: cutting, moving, dropping and the dispatch around a floating piece.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "select/float_cmds.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
namespace float_cmds_test {
namespace {

using namespace testing;

// GoogleTest builds a new object for each test, so no state carries over. SetUp selects (2,
// 2)-(14, 14), a two-pixel margin around the red square of "Layer 1", so a float lifts the whole
// square.
class FloatTest : public ::testing::Test {
 protected:
  Session s;
  void SetUp() override {
    s.add_document(small_document(), std::nullopt);
    run(s, "select.rect", R"({"x":2,"y":2,"width":12,"height":12})");
  }
  DocState& state() { return *s.active_doc(); }
  // Looked up again on every call, because an edit puts another document in place; index 1 is
  // "Layer 1", above the background.
  const Surface& layer_pixels() { return *state().doc->layers[1].content.as_raster(); }
  std::string reply(std::string_view id, std::string_view params = "{}") {
    return json::write_compact(run(s, id, params));
  }
};

TEST(CutPartsTest, SplitsAlphaByTheSelection) {
  Document doc = small_document();
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  // Three zones over the red square: columns 4-7 fully selected, 8-9 by a quarter, 10-11 not at
  // all.
  mask.fill_rect({4, 4, 8, 12}, std::vector<float>{1.0f});
  mask.fill_rect({8, 4, 10, 12}, std::vector<float>{0.25f});
  doc.selection = mask;
  // A layer without alpha is cut into surfaces with alpha.
  Surface opaque(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  opaque.fill_rect({0, 0, 16, 16}, std::vector<float>{0, 0, 1});
  doc.layers.push_back(Layer("Opaque", LayerContent::raster(std::move(opaque))));
  auto parts = float_cmds::CutParts::create(doc, doc.layers[1].id);
  ASSERT_TRUE(parts) << error_text(parts);
  EXPECT_EQ(parts->rest.rgba(5, 5)[3], 0.0f);
  EXPECT_EQ(parts->piece.rgba(5, 5), (corvanthel_raster::Rgba{1, 0, 0, 1}));
  // Alpha 1 splits into 0.75 that stays and 0.25 that goes; eight bits hold 0.25 as about 64/255,
  // hence the tolerance.
  EXPECT_NEAR(parts->rest.rgba(8, 5)[3], 0.75f, 1.0f / 255);
  EXPECT_NEAR(parts->piece.rgba(8, 5)[3], 0.25f, 1.0f / 255);
  EXPECT_EQ(parts->piece.rgba(11, 5), (corvanthel_raster::Rgba{0, 0, 0, 0}));
  auto flat = float_cmds::CutParts::create(doc, doc.layers[2].id);
  ASSERT_TRUE(flat);
  // A cut leaves holes and soft edges, which the layer's own format without alpha could not hold.
  EXPECT_TRUE(flat->rest.format().alpha);
  EXPECT_TRUE(flat->piece.format().alpha);
  doc.selection.reset();
  EXPECT_EQ(error_text(float_cmds::CutParts::create(doc, doc.layers[1].id)), "no selection");
}

TEST_F(FloatTest, MovesThenDropsAsOneStep) {
  const LayerId layer = *state().active_layer();
  const auto snapshot = state().doc;
  // Offsets are whole pixels: 2.5 becomes 3.
  EXPECT_EQ(reply("select.float", R"({"dx":2.5})"),
            R"({"layer":)" + std::to_string(layer.value) + R"(,"offset":[3,0]})");
  // A further step adds to the offset, 3 - 1 = 2, and the string "4" counts as 0.
  EXPECT_EQ(reply("select.float", R"({"dx":-1,"dy":"4"})"),
            R"({"layer":)" + std::to_string(layer.value) + R"(,"offset":[2,0]})");
  EXPECT_EQ(state().doc, snapshot);  // floating changes nothing
  // Red columns 4-11 stand at 6-13 with offset 2; the extra step of 1 shows them at 7-14, so
  // column 14 is red in this view.
  const auto shown = float_cmds::displayed(state(), 1, 0);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->layers[1].content.as_raster()->rgba(14, 5)[0], 1.0f);
  const auto past = state().history.past().size();
  EXPECT_EQ(reply("select.drop"), R"({"dropped":true,"offset":[2,0]})");
  EXPECT_EQ(state().history.past().size(), past + 1);
  EXPECT_EQ(state().history.current_label(), "Move Selected Pixels");
  EXPECT_EQ(layer_pixels().rgba(13, 5)[0], 1.0f);
  EXPECT_EQ(layer_pixels().rgba(4, 5)[3], 0.0f);
  // The selection travels with the pixels: columns 2-14 become 4-16 and the rows stay.
  EXPECT_EQ(state().doc->selection->content_bounds(), (Rect{4, 2, 16, 14}));
  EXPECT_EQ(reply("select.drop"), R"({"dropped":false})");
  EXPECT_EQ(state().history.past().size(), past + 1);
}

TEST_F(FloatTest, ThereAndBackDropsWithoutAStep) {
  const auto past = state().history.past().size();
  run(s, "select.float", R"({"dx":5})");
  run(s, "select.float", R"({"dx":-5})");
  // There was a piece to drop, so the answer is true, but 5 - 5 = 0 leaves nothing to record.
  EXPECT_EQ(reply("select.drop"), R"({"dropped":true,"offset":[0,0]})");
  EXPECT_EQ(state().history.past().size(), past);
  // Steps are clamped to ±10,000,000 and accumulate with saturation.
  EXPECT_EQ(
      json::write_compact(*run(s, "select.float", R"({"dx":1e9,"dy":-1e300})").find("offset")),
      "[10000000,-10000000]");
}

TEST_F(FloatTest, DispatchAroundAFloatingPiece) {
  run(s, "select.float", R"({"dx":3})");
  const auto past = state().history.past().size();
  // With a piece floating, undo puts it back and leaves the history as it was.
  EXPECT_EQ(reply("edit.undo"), R"({"floating":"returned"})");
  EXPECT_EQ(state().floating, nullptr);
  EXPECT_EQ(state().history.past().size(), past);
  // View and preference commands leave the piece floating; a layer command merges it first.
  run(s, "select.float", R"({"dx":3})");
  run(s, "view.layerMask", R"({"mode":"off"})");
  run(s, "prefs.get", "{}");
  EXPECT_NE(state().floating, nullptr);
  run(s, "layer.new.layer");
  EXPECT_EQ(state().floating, nullptr);
  ASSERT_EQ(state().history.past().size(), past + 2);
  // A past entry carries the label of the state before the following step, so back() names the
  // merge, not the new layer that came after it.
  EXPECT_EQ(state().history.past().back().label, "Move Selected Pixels");
}

TEST_F(FloatTest, EnabledRule) {
  const LayerId layer = *state().active_layer();
  // Documents are shared, so the lock goes on a copy that then replaces the current one.
  auto locked = std::make_shared<Document>(*state().doc);
  locked->layer_mut(layer)->locks.position = true;
  state().replace_doc(locked, layer);
  EXPECT_EQ(float_cmds::can_float(s), "layer \"Layer 1\" is locked");
  auto group = std::make_shared<Document>(*state().doc);
  group->layers.emplace_back("Group", LayerContent::group());
  state().replace_doc(group, group->layers.back().id);
  EXPECT_EQ(float_cmds::can_float(s), "the active layer has no pixels to move");
  run(s, "select.deselect");
  // The group is still active here, so this answer shows that the selection is checked before the
  // layer.
  EXPECT_EQ(float_cmds::can_float(s), "there is no selection");
  Session empty;
  EXPECT_EQ(float_cmds::can_float(empty), "no document");
  EXPECT_EQ(run_error(empty, "select.drop"),
            "command `select.drop` is not available right now: no document");
}

}  // namespace
}  // namespace float_cmds_test
}  // namespace corvanthel_engine
