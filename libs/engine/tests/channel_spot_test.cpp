// Spot channels through dispatch: New Spot Channel from the selection, its parameters, and Merge
// Spot Channel printing the ink into the flattened image, with undo and the refusals.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "select/channel_cmds.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
namespace channel_spot_test {
namespace {

using namespace testing;

// Stored 8-bit values against exact ones.
void expect_near(const std::vector<float>& got, const std::vector<float>& want) {
  // A fatal failure returns from this helper alone and the calling test goes on. The check also
  // keeps the loop from indexing past the end of got.
  ASSERT_EQ(got.size(), want.size());
  // The tolerance is one 8-bit step, which allows for rounding when the result is stored.
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1.0f / 255) << i;
}

class SpotTest : public ::testing::Test {
 protected:
  Session s;
  void SetUp() override { s.add_document(small_document(), std::nullopt); }
  // The active document is looked up at each call, so the tests see it as the last command or undo
  // left it. One must be open, as the result is dereferenced unchecked.
  DocState& state() { return *s.active_doc(); }
  const Document& doc() { return *state().doc; }
  std::string alpha_listing() { return json::write_compact(*run(s, "channel.list").find("alpha")); }
  // The merged layer's pixel.
  std::vector<float> merged(std::int32_t x, std::int32_t y) {
    // Four values are red, green, blue and alpha. The merge leaves a single layer, so layer 0 is
    // the flattened image.
    std::vector<float> px(4);
    doc().layers[0].content.as_raster()->read_pixel(x, y, px);
    return px;
  }
};

TEST_F(SpotTest, NewSpotHoldsTheSelectionAndIsShown) {
  // The selection covers columns and rows 0 to 7, so the ink must be 1 at (7, 7) and 0 one column
  // further on.
  run(s, "select.rect", R"({"x":0,"y":0,"width":8,"height":8})");
  EXPECT_EQ(json::write_compact(run(s, "channel.newSpot")), R"({"channel":0})");
  EXPECT_EQ(state().history.current_label(), "New Spot Channel");
  EXPECT_EQ(
      alpha_listing(),
      R"([{"color":[1.0,0.0,0.0],"index":0,"indicates":"maskedAreas","name":"Spot Color 1","opacity":0.5,"spot":{"color":[1.0,0.0,0.0],"solidity":0.0},"visible":true}])");
  // The target stays on the composite.
  EXPECT_EQ(state().channel_view.target.kind, channel_cmds::ViewTarget::Kind::Composite);
  const Surface& ink = doc().channels[0].surface;
  // The channel stores one value per pixel, the amount of ink, with no alpha beside it.
  EXPECT_EQ(ink.format(), (PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
  EXPECT_EQ(value_at(ink, 7, 7), 1.0f);
  EXPECT_EQ(value_at(ink, 8, 7), 0.0f);

  // Without the selection the channel is empty; names count on.
  EXPECT_EQ(json::write_compact(run(s, "channel.newSpot",
                                    R"({"fromSelection":false,"color":"#00ff00"})")),
            R"({"channel":1})");
  EXPECT_EQ(doc().channels[1].name, "Spot Color 2");
  // The selection is still there, so an empty surface shows that fromSelection was obeyed.
  EXPECT_TRUE(doc().channels[1].surface.content_bounds().is_empty());
  EXPECT_EQ(doc().channels[1].spot->first.to_rgb(), (std::array<float, 3>{0, 1, 0}));
  // Each of the two commands is one undo step, so two undos bring back the document without
  // channels.
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(doc().channels.empty());
}

TEST_F(SpotTest, ParametersAreReadLeniently) {
  const struct {
    const char* params;
    float solidity;
    const char* name;
  } cases[] = {
      {R"({"solidity":150})", 1.0f, "Spot Color 1"},
      {R"({"solidity":-5})", 0.0f, "Spot Color 1"},
      {R"({"solidity":"50"})", 0.0f, "Spot Color 1"},
      {R"({"solidity":25,"name":" Pantone 300 "})", 0.25f, " Pantone 300 "},
      {R"({"name":7,"fromSelection":"no"})", 0.0f, "Spot Color 1"},
  };
  // Solidity is given in percent, held as a fraction and clamped: 150 gives 1, -5 gives 0 and 25
  // gives 0.25. Values of the wrong type fall back to the default, while a string name is kept
  // with its blanks.
  for (const auto& c : cases) {
    run(s, "channel.newSpot", c.params);
    ASSERT_EQ(doc().channels.size(), 1u) << c.params;
    EXPECT_EQ(doc().channels[0].spot->second, c.solidity) << c.params;
    EXPECT_EQ(doc().channels[0].name, c.name) << c.params;
    // Undoing leaves no channel behind, so the next case starts its default names at 1 again and
    // its channel is at index 0.
    ASSERT_TRUE(s.undo());
  }
  // The function is called directly because dispatch would refuse first when no document is open.
  Session empty;
  EXPECT_EQ(error_text(channel_cmds::new_spot(empty, json::Value(), RunCtx{})),
            "no active document");
}

TEST_F(SpotTest, MergePrintsTheInkIntoTheFlattenedImage) {
  // The channels end up as "Alpha 1", the spot channel and "After". With the spot in the middle,
  // the merge has to pick index 1 and keep the order of the other two.
  run(s, "channel.new");
  run(s, "select.rect", R"({"x":0,"y":0,"width":8,"height":8})");
  run(s, "channel.newSpot", R"({"color":"#0000ff","solidity":50})");
  run(s, "channel.new", R"({"name":"After"})");
  // The count is taken after the setup, so the check below sees the steps added by the merge
  // itself.
  const auto past = state().history.past().size();
  const std::size_t layers = doc().layers.size();
  // Through the rule that picks the first spot channel when the target is not an alpha channel.
  run(s, "channel.target.composite");
  EXPECT_EQ(json::write_compact(run(s, "channel.mergeSpot")), "null");
  EXPECT_EQ(state().history.current_label(), "Merge Spot Channel");
  EXPECT_EQ(state().history.past().size(), past + 1);
  ASSERT_EQ(doc().layers.size(), 1u);
  EXPECT_EQ(doc().layers[0].name, "Background");
  // Flattening replaces the layers, so the active layer must be the new one and not an id that no
  // longer exists.
  EXPECT_EQ(state().active_layer(), doc().layers[0].id);
  // Half opaque, half multiplying blue over white gives blue; over red, half blue.
  expect_near(merged(1, 1), {0, 0, 1, 1});
  // Opaque blue over red gives (0, 0, 1) and multiplying gives (0, 0, 0); half of each is (0, 0,
  // 0.5).
  expect_near(merged(5, 5), {0, 0, 0.5f, 1});
  // Without ink the composite stays.
  expect_near(merged(9, 9), {1, 0, 0, 1});
  expect_near(merged(20, 20), {1, 1, 1, 1});
  // The merged ink is now part of the pixels, so its channel is gone.
  ASSERT_EQ(doc().channels.size(), 2u);
  EXPECT_EQ(doc().channels[0].name, "Alpha 1");
  EXPECT_EQ(doc().channels[1].name, "After");
  EXPECT_EQ(state().channel_view.target.kind, channel_cmds::ViewTarget::Kind::Composite);
  EXPECT_TRUE(state().channel_view.hidden_colors.empty());
  EXPECT_TRUE(state().channel_view.visible_alphas.empty());
  // The layers and the spot channel come back in one undo, as the merge was a single step.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(doc().layers.size(), layers);
  EXPECT_EQ(doc().channels.size(), 3u);
  EXPECT_TRUE(doc().channels[1].spot.has_value());
}

TEST_F(SpotTest, WhiteTransparentInkKeepsTheColoursAndAnOpaqueInkCovers) {
  run(s, "select.rect", R"({"x":0,"y":0,"width":8,"height":8})");
  // With solidity 0 the ink only multiplies, and multiplying by white changes nothing, so the
  // colours are compared exactly.
  run(s, "channel.newSpot", R"({"color":"#ffffff","solidity":0})");
  run(s, "channel.mergeSpot", R"({"channel":"Spot Color 1"})");
  EXPECT_EQ(merged(5, 5), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(merged(1, 1), (std::vector<float>{1, 1, 1, 1}));
  // The undo brings the spot channel back at index 0, where the next command recolours it.
  ASSERT_TRUE(s.undo());
  run(s, "channel.options", R"({"channel":0,"color":"#336699","solidity":100})");
  run(s, "channel.mergeSpot", R"({"channel":0})");
  // Hex 33, 66 and 99 are 51, 102 and 153, which divided by 255 give 0.2, 0.4 and 0.6. At full
  // solidity the red and the white underneath give the same result.
  expect_near(merged(5, 5), {0.2f, 0.4f, 0.6f, 1});
  expect_near(merged(1, 1), {0.2f, 0.4f, 0.6f, 1});
}

TEST(SpotMergeTest, TransparencyIsFlattenedAway) {
  // A red square on a transparent canvas: no ink anywhere.
  Document d("clear", 16, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixel_layer("Square", {4, 4, 8, 8}, {1, 0, 0, 0.5f}));
  Session s;
  s.add_document(std::move(d), std::nullopt);
  // The channel holds no ink, so whatever changes in the merge comes from flattening.
  run(s, "channel.newSpot", R"({"fromSelection":false})");
  run(s, "channel.mergeSpot");
  const Surface& px = *s.active_doc()->doc->layers[0].content.as_raster();
  EXPECT_EQ(px.format(), kRgba8);
  std::vector<float> v(4);
  px.read_pixel(5, 5, v);
  EXPECT_EQ(v[3], 1.0f);
  // Half-transparent red keeps its red at 1 only over a backdrop whose red is 1, as in white: 0.5
  // × 1 + 0.5 × 1. Over black it would be 0.5.
  EXPECT_NEAR(v[0], 1.0f, 1.0f / 255);
  px.read_pixel(0, 0, v);
  // A pixel outside the square, where the layer had nothing, becomes opaque too.
  EXPECT_EQ(v[3], 1.0f);
}

TEST_F(SpotTest, Refusals) {
  EXPECT_EQ(run_error(s, "channel.mergeSpot"),
            "command `channel.mergeSpot` is not available right now: the document has no spot "
            "channels");
  // The direct call skips the availability check and so reaches the function's own refusal.
  EXPECT_EQ(error_text(channel_cmds::merge_spot(s, json::Value(), RunCtx{})),
            "invalid parameters for `channel.mergeSpot`: no spot channel");
  // The spot channel gets index 0 and the ordinary one index 1. The ordinary channel, made last,
  // is the one targeted when the cases run.
  run(s, "channel.newSpot");
  run(s, "channel.new");
  const auto past = state().history.past().size();
  const struct {
    const char* params;
    const char* error;
  } cases[] = {
      // The targeted ordinary alpha channel is chosen, though a spot channel exists.
      {"{}", "not a spot channel"},
      {R"({"channel":1})", "not a spot channel"},
      {R"({"channel":5})", "no alpha channel 5 (document has 2)"},
      {R"({"channel":"composite"})", "`channel` must name an alpha channel (index or name)"},
      {R"({"channel":"nothing"})", "`channel` must name an alpha channel (index or name)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_error(s, "channel.mergeSpot", c.params),
              std::string("invalid parameters for `channel.mergeSpot`: ") + c.error)
        << c.params;
  // A refused merge adds no undo step and leaves channels and layers as they were.
  EXPECT_EQ(state().history.past().size(), past);
  EXPECT_EQ(doc().channels.size(), 2u);
  EXPECT_EQ(doc().layers.size(), 2u);
  Session empty;
  EXPECT_EQ(empty.disabled_reason_with("channel.mergeSpot", json::Value{}), "no document open");
  EXPECT_EQ(error_text(channel_cmds::merge_spot(empty, json::Value(), RunCtx{})),
            "no active document");
}

}  // namespace
}  // namespace channel_spot_test
}  // namespace corvanthel_engine
