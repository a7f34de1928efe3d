// Magic Wand, Lasso, Select › Modify, Grow, Similar and Color Range through the dispatch.
#include <gtest/gtest.h>

#include <cmath>

#include "corvanthel_algo/selection.hpp"
#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"
#include "select/selection_cmds.hpp"

namespace corvanthel_engine {
namespace selection_cmds_test {
namespace {

using namespace testing;
namespace sel = corvanthel_algo::selection;

std::vector<float> mask_of(const Document& doc) {
  return sel::mask_from_surface(doc.selection,
                                Rect::from_size(0, 0, doc.size.width, doc.size.height));
}

class SelectionCmdsTest : public ::testing::Test {
 protected:
  Session s;
  void SetUp() override { s.add_document(small_document(), std::nullopt); }
  DocState& state() { return *s.active_doc(); }
  const Document& doc() { return *state().doc; }
  float at(std::int32_t x, std::int32_t y) { return value_at(*doc().selection, x, y); }
  // Replaces the pixels of "Layer 1" over `r`, without an undo step.
  void paint(const Rect& r, std::vector<float> rgba) {
    auto next = std::make_shared<Document>(doc());
    next->layers.mut(1).content.as_raster()->fill_rect(r, rgba);
    state().replace_doc(next, state().active_layer());
  }
};

// The chain of selection steps through the dispatch: every step is one undo step labelled with
// its command, and undo and redo give back the exact selections.
TEST_F(SelectionCmdsTest, StepsUndoAndRedoExactly) {
  const struct {
    const char* id;
    const char* params;
    const char* label;
  } steps[] = {
      {"select.magicWand", R"({"x":6,"y":6})", "Magic Wand"},
      {"select.modify.expand", R"({"radius":2})", "Expand Selection"},
      {"select.modify.feather", R"({"radius":3})", "Feather Selection"},
      {"select.saveSelection", "{}", "Save Selection"},
      {"select.deselect", "{}", "Deselect"},
      {"select.loadSelection", R"({"channel":0})", "Load Selection"},
  };
  std::vector<std::vector<float>> masks = {mask_of(doc())};
  for (const auto& step : steps) {
    run(s, step.id, step.params);
    EXPECT_EQ(state().history.current_label(), step.label) << step.id;
    masks.push_back(mask_of(doc()));
  }
  // The wand found the red square; expand grew it by 2.
  EXPECT_EQ(masks[1][5 * 32 + 5], 1.0f);
  EXPECT_EQ(masks[1][2 * 32 + 2], 0.0f);
  EXPECT_EQ(masks[2][2 * 32 + 4], 1.0f);
  EXPECT_GT(masks[3][1 * 32 + 4], 0.0f);  // the feather reaches beyond
  EXPECT_EQ(masks[5], std::vector<float>(32 * 32, 0.0f));
  EXPECT_EQ(masks[6], masks[3]);  // loaded back from the saved channel
  for (std::size_t i = std::size(steps); i > 0; --i) {
    ASSERT_EQ(run(s, "edit.undo"), json::Value(true));
    EXPECT_EQ(mask_of(doc()), masks[i - 1]) << "undo of " << steps[i - 1].id;
  }
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    ASSERT_EQ(run(s, "edit.redo"), json::Value(true));
    EXPECT_EQ(mask_of(doc()), masks[i + 1]) << "redo of " << steps[i].id;
    EXPECT_EQ(state().history.current_label(), steps[i].label);
  }
}

TEST_F(SelectionCmdsTest, MagicWandSamplingAndModes) {
  // With the top layer active only its pixels count: the transparent area around the square.
  EXPECT_EQ(json::write_compact(run(s, "select.magicWand", R"({"x":0,"y":0,"tolerance":0})")),
            R"({"selected":true})");
  EXPECT_EQ(at(0, 0), 1.0f);
  EXPECT_EQ(at(6, 6), 0.0f);
  // Sampling all layers, the white background and transparency are one colour.
  run(s, "select.magicWand",
      R"({"x":0,"y":0,"tolerance":0,"sampleAllLayers":true,"antiAlias":false})");
  EXPECT_EQ(at(31, 31), 1.0f);
  EXPECT_EQ(at(6, 6), 0.0f);
  // A seed outside the canvas: add keeps the selection, intersect removes it.
  const auto before = mask_of(doc());
  EXPECT_EQ(json::write_compact(run(s, "select.magicWand", R"({"x":-5,"y":0,"mode":"add"})")),
            R"({"selected":true})");
  EXPECT_EQ(mask_of(doc()), before);
  EXPECT_EQ(json::write_compact(run(s, "select.magicWand", R"({"x":-5,"y":0,"mode":"intersect"})")),
            R"({"selected":false})");
  // A mode that names nothing replaces.
  run(s, "select.magicWand", R"({"x":6,"y":6,"mode":"Add"})");
  EXPECT_EQ(at(0, 0), 0.0f);
  EXPECT_EQ(at(6, 6), 1.0f);
}

TEST_F(SelectionCmdsTest, LassoPointsAndFeather) {
  run(s, "select.lasso", R"({"points":[[0,0],"x",[20,0],[20,20,1]],"antiAlias":false})");
  EXPECT_EQ(at(15, 5), 1.0f);
  EXPECT_EQ(at(5, 15), 0.0f);
  EXPECT_EQ(state().history.current_label(), "Lasso");
  const auto sharp = mask_of(doc());
  run(s, "select.lasso", R"({"points":[[0,0],[20,0],[20,20]],"antiAlias":false,"feather":0})");
  EXPECT_EQ(mask_of(doc()), sharp);
  run(s, "select.lasso", R"({"points":[[0,0],[20,0],[20,20]],"antiAlias":false,"feather":2})");
  EXPECT_NE(mask_of(doc()), sharp);
  // Fewer than three usable points is refused before anything else, with or without a document.
  const char* too_few = R"({"points":[[0,0],[10,0]]})";
  EXPECT_EQ(run_error(s, "select.lasso", too_few),
            "invalid parameters for `select.lasso`: needs at least 3 points");
  Session empty;
  EXPECT_EQ(error_text(selection_cmds::lasso(empty, parse(too_few), RunCtx{})),
            "invalid parameters for `select.lasso`: needs at least 3 points");
}

// Outlines as long and as far out as a client may send: a million points, coordinates at the
// ends of the 32-bit range and beyond. The command completes as one step.
TEST_F(SelectionCmdsTest, HostileLassoOutlines) {
  json::Array many;
  const double far = 2147483647.0;
  const std::array<std::array<double, 2>, 4> corners = {
      {{-far - 1, -far - 1}, {far, 3}, {5, far}, {1e300, -1e300}}};
  for (std::size_t i = 0; i < 1'000'000; ++i)
    many.push_back(json::Array{corners[i % 4][0], corners[i % 4][1]});
  const auto past = state().history.past().size();
  // Moved in, not listed in braces: a braced list copies its members, a million points here.
  json::Object params;
  params.insert_or_assign("points", json::Value(std::move(many)));
  auto r = s.execute("select.lasso", json::Value(std::move(params)));
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(state().history.past().size(), past + 1);
  run(s, "select.lasso",
      R"({"points":[[-2147483648,-2147483648],[2147483647,0],[0,2147483647]],"feather":1000})");
}

TEST_F(SelectionCmdsTest, ModifyRadiusLimits) {
  run(s, "select.rect", R"({"x":10,"y":10,"width":4,"height":4})");
  const struct {
    const char* id;
    const char* params;
    const char* error;
  } refused[] = {
      {"select.modify.expand", R"({"radius":600})",
       "invalid parameters for `select.modify.expand`: radius must be a number in 0..500"},
      {"select.modify.border", R"({"radius":201})",
       "invalid parameters for `select.modify.border`: radius must be a number in 0..200"},
      {"select.modify.feather", R"({"radius":1000.5})",
       "invalid parameters for `select.modify.feather`: radius must be a number in 0..1000"},
  };
  for (const auto& r : refused) EXPECT_EQ(run_error(s, r.id, r.params), r.error) << r.params;
  // A negative radius expands by 0; a radius given as text expands by 1.
  run(s, "select.modify.expand", R"({"radius":0})");
  const auto by_zero = mask_of(doc());
  run(s, "edit.undo");
  run(s, "select.modify.expand", R"({"radius":-5})");
  EXPECT_EQ(mask_of(doc()), by_zero);
  run(s, "edit.undo");
  run(s, "select.modify.expand", R"({"radius":"9"})");
  EXPECT_EQ(at(9, 12), 1.0f);
  EXPECT_EQ(at(7, 12), 0.0f);
  run(s, "select.modify.contract", R"({"radius":1})");
  EXPECT_EQ(at(10, 12), 1.0f);
  EXPECT_EQ(at(8, 12), 0.0f);
  EXPECT_EQ(state().history.current_label(), "Contract Selection");
  run(s, "select.deselect");
  EXPECT_EQ(run_error(s, "select.modify.feather"),
            "command `select.modify.feather` is not available right now: no selection");
}

TEST_F(SelectionCmdsTest, GrowAndSimilar) {
  paint({20, 20, 24, 24}, {1, 0, 0, 1});  // a second red square apart from the first
  run(s, "select.rect", R"({"x":5,"y":5,"width":1,"height":1})");
  run(s, "select.grow", R"({"tolerance":0})");
  EXPECT_EQ(at(11, 11), 1.0f);
  EXPECT_EQ(at(21, 21), 0.0f);
  EXPECT_EQ(state().history.current_label(), "Grow");
  run(s, "select.rect", R"({"x":5,"y":5,"width":1,"height":1})");
  run(s, "select.similar", R"({"tolerance":0})");
  EXPECT_EQ(at(21, 21), 1.0f);
  EXPECT_EQ(at(0, 0), 0.0f);
  EXPECT_EQ(state().history.current_label(), "Similar");
  // A selection below one half everywhere: colours 30 steps from the sample weigh 1 − 30 / 41.
  paint({0, 0, 32, 32}, {100.0f / 255, 100.0f / 255, 100.0f / 255, 1});
  run(s, "select.colorRange", R"({"color":"#828282","sampleAllLayers":false})");
  ASSERT_TRUE(doc().selection);
  EXPECT_EQ(run_error(s, "select.grow"), "selection is empty");
}

TEST_F(SelectionCmdsTest, ColorRangeWeights) {
  // Fuzziness 40 at 20 steps: 1 − 20 / 41, stored at 8 bits.
  paint({0, 0, 32, 32}, {100.0f / 255, 100.0f / 255, 100.0f / 255, 1});
  run(s, "select.colorRange", R"({"color":"#787878","sampleAllLayers":false})");
  EXPECT_NEAR(at(0, 0), 0.512f, 0.5f / 255);
  // A dull red is 0.2 red: its chroma.
  paint({0, 0, 32, 32}, {0.6f, 0.4f, 0.4f, 1});
  run(s, "select.colorRange", R"({"select":"reds","sampleAllLayers":false})");
  EXPECT_FLOAT_EQ(at(0, 0), 0.2f);
  run(s, "select.colorRange", R"({"select":"reds","sampleAllLayers":false,"invert":true})");
  EXPECT_FLOAT_EQ(at(0, 0), 0.8f);
  EXPECT_EQ(state().history.current_label(), "Color Range");
  // Picked points count alone; a colour given beside them adds to them.
  paint({0, 0, 16, 32}, {1, 0, 0, 1});
  paint({16, 0, 32, 32}, {0, 0, 1, 1});
  run(s, "select.colorRange", R"({"points":[[1,1]],"fuzziness":0,"sampleAllLayers":false})");
  EXPECT_EQ(at(2, 2), 1.0f);
  EXPECT_EQ(at(20, 2), 0.0f);
  run(s, "select.colorRange",
      R"({"points":[[1,1]],"color":[0,0,1],"fuzziness":0,"sampleAllLayers":false})");
  EXPECT_EQ(at(20, 2), 1.0f);
  // #f00 is red 240/255: 15 steps from the red half, 1 − 15 / 21 with fuzziness 20.
  run(s, "select.colorRange", R"({"colors":["#f00"],"fuzziness":20,"sampleAllLayers":false})");
  EXPECT_NEAR(at(2, 2), 1.0f - 15.0f / 21.0f, 0.5f / 255);
}

TEST_F(SelectionCmdsTest, ColorRangeRefusals) {
  const struct {
    const char* params;
    const char* message;
  } cases[] = {
      {R"({"select":1})", "`select` must be a string"},
      {R"({"select":"Reds"})",
       "unknown select `Reds` (sampledColors, reds, yellows, greens, cyans, blues, magentas, "
       "highlights, midtones, "
       "shadows, outOfGamut)"},
      {R"({"select":"shadows","tonalRange":[0,80]})",
       "tonalRange: want a level 0..255 (got [0,80])"},
      {R"({"select":"midtones","tonalRange":128})",
       "tonalRange: want [low, high] levels 0..255 (got 128)"},
      {R"({"select":"midtones","tonalRange":[150,105]})",
       "tonalRange: want [low, high] levels 0..255 (got [150,105])"},
      {R"({"colors":"#ff0000"})", "`colors` must be a list of colours"},
      {R"({"points":[1,2]})", "bad point 1 in `points` (want [x, y])"},
      {R"({"subtractPoints":{}})", "`subtractPoints` must be [[x, y], …]"},
      {R"({"points":[[32.5,0]]})", "point [32.5, 0] in `points` is outside the canvas"},
      {R"({"localized":true,"color":"#ff0000"})", "localized clusters need eyedropper `points`"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_error(s, "select.colorRange", c.params),
              std::string("invalid parameters for `select.colorRange`: ") + c.message)
        << c.params;
  EXPECT_TRUE(state().history.past().empty());
  // "localized": 1 is not true, so no points are needed.
  run(s, "select.colorRange", R"({"localized":1})");
}

TEST(ColorRangeColourTest, ReadsLeniently) {
  const struct {
    const char* json;
    std::array<float, 3> want;
  } cases[] = {
      {R"("#FF0000")", {1, 0, 0}},
      {R"("ff0000")", {1, 0, 0}},
      {R"("##00ff00")", {0, 1, 0}},
      {R"("#abc")", {171.0f / 255, 0, 0}},
      {R"("+f+f+f")", {15.0f / 255, 15.0f / 255, 15.0f / 255}},
      {R"("zz00ff")", {0, 0, 1}},
      {R"([0.5, "x", 1, 7])", {0.5f, 0, 1}},
      {R"([1, 1])", {0, 0, 0}},
      {"5", {0, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(selection_cmds::parse_color(parse(c.json)), c.want) << c.json;
}

}  // namespace
}  // namespace selection_cmds_test
}  // namespace corvanthel_engine
