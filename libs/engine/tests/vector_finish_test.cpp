// The clipping path, merging a shape's components and rasterizing shapes.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::vector_cmds {
namespace vector_finish_test {
namespace {

using testing::parse;

// The tests call the command functions directly on one session, with no dispatcher between. A
// document snapshot is const behind a shared pointer, so a test that needs another starting state
// copies the document, edits the copy and stores it as the new snapshot.
class FinishTest : public ::testing::Test {
 protected:
  // The run id stays "shape.create" for the clipping path, merge and rasterize calls too. The
  // clipping path messages still name `path.clippingPath.set`, so that name does not come from the
  // run id.
  void SetUp() override {
    session.add_document(testing::small_document(64, 64), std::nullopt);
    run.id = "shape.create";
  }
  // The reference points into the snapshot that is current at the call. Ask again after a command
  // instead of keeping it: a kept one shows the old state and lives only as long as something owns
  // that snapshot.
  const Document& doc() { return *session.active_doc()->doc; }
  // A failed creation is recorded but does not stop the test; the caller then gets a default
  // LayerId.
  LayerId create(std::string_view params) {
    auto r = shape_create(session, parse(params), run);
    EXPECT_TRUE(r) << testing::error_text(r);
    return r ? LayerId{r->find("layer")->as_uint()} : LayerId{};
  }
  // Folds success and failure into one string, so a table row can expect either compact JSON or an
  // error message.
  std::string text(const Result<json::Value>& r) {
    return r ? json::write_compact(*r) : testing::error_text(r);
  }

  Session session;
  RunCtx run;
};

TEST_F(FinishTest, ClippingPath) {
  Document d = doc();
  d.paths.push_back({"Outline", {}, {}});
  // With a work path present, the refusal of the name "work" below shows that only saved paths can
  // become the clipping path.
  d.work_path = vec::Path{};
  session.active_doc()->doc = std::make_shared<const Document>(std::move(d));
  struct Case {
    const char* params;
    std::string result;
  };
  // The two good rows come last because the clear after the loop needs a clipping path to remove.
  // The final row gives no flatness straight after a row that set 2.5 and still expects 0.0, so
  // the earlier value is not carried over.
  const Case cases[] = {
      {"{}", "invalid parameters for `path.clippingPath.set`: missing saved path `name`"},
      {R"({"name": ""})",
       "invalid parameters for `path.clippingPath.set`: missing saved path `name`"},
      {R"({"name": "Outline", "flatness": 101})",
       "invalid parameters for `path.clippingPath.set`: `flatness` must be between 0 and 100"},
      {R"({"name": "Outline", "flatness": "2"})",
       "invalid parameters for `path.clippingPath.set`: `flatness` must be between 0 and 100"},
      {R"({"name": "work"})", R"(no saved path named "work")"},
      {R"({"name": "Outline", "flatness": 2.5})", R"({"flatness":2.5,"name":"Outline"})"},
      {R"({"name": "Outline"})", R"({"flatness":0.0,"name":"Outline"})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text(clipping_path_set(session, parse(c.params), run)), c.result) << c.params;
  EXPECT_EQ(session.active_doc()->history.current_label(), "Clipping Path");
  EXPECT_EQ(text(clipping_path_clear(session, parse("{}"), run)), "null");
  EXPECT_FALSE(doc().clipping_path);
  // A second clear finds nothing to remove and reports that instead of succeeding quietly.
  EXPECT_EQ(text(clipping_path_clear(session, parse("{}"), run)), "no clipping path");
}

TEST_F(FinishTest, MergeComponents) {
  // Two overlapping squares merge into one outline covering the same pixels.
  const LayerId id = create(R"({"kind": "path", "path": {"subpaths": [
      {"knots": [[4, 4], [24, 4], [24, 24], [4, 24]]}, {"knots": [[14, 14], [34, 14], [34, 34], [14, 34]]}]}})");
  // Read before the merge, which replaces the path and its rendering. The squares are 20 by 20 and
  // share 10 by 10, so the area is 400 + 400 - 100 = 700 pixels, and the 0.5% allowed below is 3.5
  // pixels.
  const auto before = shape_layer(doc(), id).value()->cache->read_region({0, 0, 64, 64});
  // No layer is named, so the merge works on the shape just created. A tolerance that is not a
  // number does not make it fail.
  const auto merged = merge_components(session, parse(R"({"tolerance": "x"})"), run);
  ASSERT_TRUE(merged) << testing::error_text(merged);
  EXPECT_EQ(session.active_doc()->history.current_label(), "Merge Shape Components");
  const vec::ShapeLayer& shape = *shape_layer(doc(), id).value();
  EXPECT_EQ(shape.path.subpaths.size(), 1u);
  const auto after = shape.cache->read_region({0, 0, 64, 64});
  // The traced outline follows the union within the fitting tolerance: the same area, and no
  // pixel changes by more than the fraction a corner's curve fit can shave or add.
  double area_before = 0, area_after = 0;
  float worst = 0;
  for (std::size_t i = 3; i < after.size(); i += 4) {
    area_before += before[i];
    area_after += after[i];
    worst = std::max(worst, std::abs(after[i] - before[i]));
  }
  EXPECT_NEAR(area_after, area_before, area_before * 0.005);
  EXPECT_LT(worst, 0.35f);
  const auto& bounds = merged->find("bounds")->as_array();
  // The bounds are x, y, width and height: the union runs from 4 to 34, which gives 30 and not 34.
  const int expected[] = {4, 4, 30, 30};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(commands::number_of(bounds[i]), expected[i], 2.0) << i;

  // An inverted outline loses its subpaths; one too large to hold at four times its size fails.
  create(
      R"({"kind": "path", "path": {"subpaths": [{"knots": [[0, 0], [9, 0], [9, 9]]}], "inverted": true}})");
  const auto inverted = merge_components(session, parse("{}"), run);
  ASSERT_TRUE(inverted);
  EXPECT_EQ(json::write_compact(*inverted->find("path")),
            R"({"fillRule":"nonzero","inverted":true,"subpaths":[]})");
  // Four times 20000 is 80000 pixels a side. The canvas is only 64 by 64, so the limit goes by the
  // shape's own size.
  create(R"({"rect": [0, 0, 20000, 20000]})");
  const auto big = session.active_doc()->doc;
  EXPECT_EQ(text(merge_components(session, parse("{}"), run)), "shape too large to merge");
  // Compares the pointers: a refused merge must not even store an equal copy as a new snapshot.
  EXPECT_EQ(session.active_doc()->doc, big);
}

TEST_F(FinishTest, Rasterize) {
  const LayerId id = create(R"({"rect": [2, 2, 10, 10], "fill": "#00ff00"})");
  Document d = doc();
  // Two of these blocks describe the vector shape and `luni` holds the layer's name. Once the
  // layer is pixels the shape blocks no longer apply, so only `luni` may remain.
  d.layer_mut(id)->psd_blocks = {
      {{'v', 'm', 's', 'k'}, {}}, {{'l', 'u', 'n', 'i'}, {}}, {{'S', 'o', 'C', 'o'}, {}}};
  session.active_doc()->doc = std::make_shared<const Document>(std::move(d));
  // A copy, not a reference, because the shape layer that owns the cache is gone after the
  // command.
  const corvanthel_raster::Surface cache = *shape_layer(doc(), id).value()->cache;
  EXPECT_EQ(text(shape_rasterize(session, parse("{}"), run)),
            R"({"layer":)" + std::to_string(id.value) + "}");
  EXPECT_EQ(session.active_doc()->history.current_label(), "Rasterize Shape");
  const corvanthel_doc::Layer& layer = *doc().layer(id);
  ASSERT_TRUE(layer.content.as_raster());
  EXPECT_EQ(*layer.content.as_raster(), cache);
  ASSERT_EQ(layer.psd_blocks.size(), 1u);
  EXPECT_EQ(layer.psd_blocks[0].key, (corvanthel_doc::BlockKey{'l', 'u', 'n', 'i'}));
  // The layer keeps its id and stays the target, but it now holds pixels, so a second run is
  // refused.
  EXPECT_EQ(text(shape_rasterize(session, parse("{}"), run)),
            "layer " + std::to_string(id.value) + " is not a shape layer");
  EXPECT_EQ(text(shape_rasterize(session, parse(R"({"layer": 999999})"), run)),
            "no such layer LayerId(999999)");
}

}  // namespace
}  // namespace vector_finish_test
}  // namespace corvanthel_engine::vector_cmds
