// Vector masks: adding, editing, toggling, deleting and rasterizing them.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::vector_cmds {
namespace vector_masks_test {
namespace {

using testing::parse;

// Each test gets a fresh session with one small document, and `pixel` keeps the id of its second
// layer. That layer is the active one, so a command whose parameters give no "layer" acts on it.
// `run` carries the same command id throughout, even for edits and deletes; it is the id that
// parameter errors quote.
class VectorMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.add_document(testing::small_document(), std::nullopt);
    pixel = doc().layers[1].id;
    run.id = "layer.vectorMask.add";
  }
  // Reads through the session's pointer on each call, so it follows the current snapshot. A
  // reference taken from it belongs to the snapshot of that moment and should not be used after
  // the next command that changes the document.
  const Document& doc() { return *session.active_doc()->doc; }
  std::string label() { return session.active_doc()->history.current_label(); }
  // Folds success and failure into one string, so a single EXPECT_EQ covers both and an unexpected
  // failure prints its message.
  std::string text(const Result<json::Value>& r) {
    return r ? json::write_compact(*r) : testing::error_text(r);
  }
  std::string id_text() { return std::to_string(pixel.value); }

  Session session;
  LayerId pixel;
  RunCtx run;
};

TEST_F(VectorMaskTest, AddingMasks) {
  const std::string empty_path = R"({"fillRule":"nonzero","inverted":false,"subpaths":[]})";
  EXPECT_EQ(text(vector_mask_add(session, parse("{}"), run, false, false)),
            R"({"density":100.0,"enabled":true,"feather":0.0,"layer":)" + id_text() +
                R"(,"linked":true,"path":)" + empty_path + "}");
  EXPECT_EQ(label(), "Add Vector Mask");
  EXPECT_TRUE(doc().layer(pixel)->vector_mask->path.subpaths.empty());
  // The last argument inverts the empty path, and "hide": false in the parameters does not cancel
  // it.
  ASSERT_TRUE(vector_mask_add(session, parse(R"({"hide": false})"), run, false, true));
  EXPECT_TRUE(doc().layer(pixel)->vector_mask->path.inverted);
  // An inverted path with "hide" ends not inverted; a new mask resets density and feather.
  ASSERT_TRUE(vector_mask_edit(session, parse(R"({"density": 40, "feather": 3})"), run));
  ASSERT_TRUE(vector_mask_add(
      session,
      parse(
          R"({"hide": true, "path": {"subpaths": [{"knots": [[0, 0], [9, 0], [9, 9]]}], "inverted": true}})"),
      run, false));
  const vec::VectorMask& m = *doc().layer(pixel)->vector_mask;
  EXPECT_FALSE(m.path.inverted);
  EXPECT_EQ(m.path.subpaths.size(), 1u);
  // Density is held as a fraction, 1.0 for the 100.0 printed as JSON; the 40 set above would have
  // read 0.4 had it survived.
  EXPECT_EQ(m.density, 1.0f);
  EXPECT_EQ(m.feather, 0.0f);

  // Holds the snapshot's pointer, so the comparisons below are by identity: a refused command must
  // leave the very same document object in place, not an equal copy.
  const auto before = session.active_doc()->doc;
  struct Fault {
    const char* params;
    bool from_current;
    std::string error;
  };
  // "WORK" is taken as the work path, while "Outline" is looked up among the saved ones. The row
  // with an empty "path" sets `from_current` too, yet reports the path's fault and not the absent
  // work path: a path in the parameters is read first.
  const Fault faults[] = {
      {"{}", true, "no work path"},
      {R"({"name": "WORK"})", false, "no work path"},
      {R"({"name": "Outline"})", false, R"(no path named "Outline")"},
      {R"({"path": {}})", true,
       "invalid parameters for `layer.vectorMask.add`: path needs `subpaths`"},
      {R"({"layer": 999999})", false, "no such layer LayerId(999999)"},
  };
  for (const Fault& f : faults) {
    EXPECT_EQ(text(vector_mask_add(session, parse(f.params), run, f.from_current)), f.error)
        << f.params;
    EXPECT_EQ(session.active_doc()->doc, before);
  }
  // The work path is copied; shape layers and layers locked whole refuse.
  Document d = doc();
  // The document is const behind its pointer, so the setup changes a copy and swaps it in, which
  // adds no undo step.
  d.work_path = vec::Path{{{true, {vec::Knot::corner({1, 1})}}}};
  d.layers.mut(1).locks.all = true;
  session.active_doc()->doc = std::make_shared<const Document>(std::move(d));
  EXPECT_EQ(text(vector_mask_add(session, parse("{}"), run, true)), R"(layer "Layer 1" is locked)");
  // Only the second layer is locked, so naming the first one gets the same command through.
  ASSERT_TRUE(vector_mask_add(
      session, parse(R"({"layer": )" + std::to_string(doc().layers[0].id.value) + "}"), run, true));
  EXPECT_EQ(doc().layers[0].vector_mask->path, *doc().work_path);
  RunCtx create;
  create.id = "shape.create";
  // Creating a shape makes its layer the active one, so the add that follows meets a shape layer
  // without naming it.
  ASSERT_TRUE(shape_create(session, parse(R"({"rect": [0, 0, 4, 4]})"), create));
  EXPECT_EQ(text(vector_mask_add(session, parse("{}"), run, false)),
            "a shape layer's path is already its vector mask");
}

TEST_F(VectorMaskTest, EditToggleInfoDelete) {
  // Asking about a layer without a mask succeeds with null, where the commands that change a mask
  // fail.
  EXPECT_EQ(text(vector_mask_info(session, pixel)),
            R"({"layer":)" + id_text() + R"(,"vectorMask":null})");
  for (auto* f : {vector_mask_edit, vector_mask_delete, vector_mask_rasterize})
    EXPECT_EQ(text(f(session, parse("{}"), run)), "layer has no vector mask");
  EXPECT_EQ(text(toggle_vector_mask(session, parse("{}"), run, "enabled")),
            "layer has no vector mask");
  ASSERT_TRUE(vector_mask_add(session, parse("{}"), run, false));

  struct Case {
    const char* params;
    float density, feather;
  };
  // Density comes in percent and is clamped before it is stored: 150 gives 1, -5 gives 0 and 25
  // gives 0.25. A negative feather becomes 0. The last row's values stay on the mask and show up
  // again in the JSON further down.
  for (const Case& c :
       {Case{R"({"density": 150})", 1, 0}, Case{R"({"density": -5, "feather": -3})", 0, 0},
        Case{R"({"density": 25, "feather": 2.5})", 0.25f, 2.5f}}) {
    ASSERT_TRUE(vector_mask_edit(session, parse(c.params), run));
    EXPECT_EQ(doc().layer(pixel)->vector_mask->density, c.density) << c.params;
    EXPECT_EQ(doc().layer(pixel)->vector_mask->feather, c.feather) << c.params;
  }
  const std::size_t steps = session.active_doc()->history.past().size();
  // Neither parameter changes anything here: "invert" is false and "no" is not a boolean. The edit
  // still succeeds and still adds one undo step.
  ASSERT_TRUE(vector_mask_edit(session, parse(R"({"invert": false, "enabled": "no"})"), run));
  EXPECT_EQ(label(), "Edit Vector Mask");
  EXPECT_EQ(session.active_doc()->history.past().size(), steps + 1);
  EXPECT_FALSE(doc().layer(pixel)->vector_mask->path.inverted);
  ASSERT_TRUE(vector_mask_edit(session, parse(R"({"invert": true})"), run));
  EXPECT_TRUE(doc().layer(pixel)->vector_mask->path.inverted);

  // "yes" is not a boolean either, so it counts as no value and the flag flips from true to false.
  // The next call passes a real false, which sets the flag; a flip would have turned it back on.
  ASSERT_TRUE(toggle_vector_mask(session, parse(R"({"enabled": "yes"})"), run, "enabled"));
  EXPECT_FALSE(doc().layer(pixel)->vector_mask->enabled);
  ASSERT_TRUE(toggle_vector_mask(session, parse(R"({"enabled": false})"), run, "enabled"));
  EXPECT_FALSE(doc().layer(pixel)->vector_mask->enabled);
  ASSERT_TRUE(toggle_vector_mask(session, parse("{}"), run, "linked"));
  EXPECT_FALSE(doc().layer(pixel)->vector_mask->linked);
  EXPECT_EQ(text(vector_mask_info_cmd(session, parse("{}"), run)),
            R"({"density":25.0,"enabled":false,"feather":2.5,"layer":)" + id_text() +
                R"(,"linked":false,"path":{"fillRule":"nonzero","inverted":true,"subpaths":[]}})");

  EXPECT_EQ(text(vector_mask_delete(session, parse("{}"), run)), "null");
  EXPECT_EQ(label(), "Delete Vector Mask");
  EXPECT_FALSE(doc().layer(pixel)->vector_mask);
}

TEST_F(VectorMaskTest, Rasterizing) {
  // Density 50 over the left half of the 32 × 32 canvas: 1 on the left, 0.5 on the right; the
  // feather is not applied.
  ASSERT_TRUE(vector_mask_add(
      session,
      parse(R"({"path": {"subpaths": [{"knots": [[0, 0], [16, 0], [16, 32], [0, 32]]}]}})"), run,
      false));
  ASSERT_TRUE(vector_mask_edit(session, parse(R"({"density": 50, "feather": 10})"), run));
  const auto r = vector_mask_rasterize(session, parse("{}"), run);
  EXPECT_EQ(text(r), R"({"layer":)" + id_text() + "}");
  EXPECT_EQ(label(), "Rasterize Vector Mask");
  const corvanthel_doc::Layer& layer = *doc().layer(pixel);
  EXPECT_FALSE(layer.vector_mask);
  ASSERT_TRUE(layer.mask);
  // Columns 15 and 16 lie on either side of the path's edge at x = 16. Where the path covers
  // nothing, density 50 leaves 1 - 0.5 = 0.5. A feather of 10 would have blended these two
  // columns, so their sharp step shows it was left out. The tolerance is one step of 8 bits.
  for (const auto& [x, expected] : {std::pair{0, 1.0f}, {15, 1.0f}, {16, 0.5f}, {31, 0.5f}})
    EXPECT_NEAR(testing::value_at(layer.mask->surface, x, 10), expected, 1.0 / 255) << x;

  // A disabled mask leaves the pixel mask as it was.
  const corvanthel_raster::Surface kept = layer.mask->surface;
  ASSERT_TRUE(vector_mask_add(session, parse("{}"), run, false, true));
  ASSERT_TRUE(vector_mask_edit(session, parse(R"({"enabled": false})"), run));
  ASSERT_TRUE(vector_mask_rasterize(session, parse("{}"), run));
  // Compares the whole canvas with the copy taken before the second mask was added.
  EXPECT_EQ(doc().layer(pixel)->mask->surface.read_region({0, 0, 32, 32}),
            kept.read_region({0, 0, 32, 32}));
}

}  // namespace
}  // namespace vector_masks_test
}  // namespace corvanthel_engine::vector_cmds
