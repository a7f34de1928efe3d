// Brushes changed by JSON patches, and the patch between two brushes.
#include <gtest/gtest.h>

#include <string>

#include "fixture.hpp"
#include "paint/brush_cmds.hpp"

namespace corvanthel_engine {
namespace paint_brush_merge_test {
namespace {

using brush_cmds::BrushSettings;
using corvanthel_paint::brush::brush_to_text;
using corvanthel_paint::brush::GrayTile;
using testing::parse;

// Builds a w × h tile with `value` in every sample: tile(3, 2, 40000) holds six samples of 40000.
GrayTile tile(std::uint32_t w, std::uint32_t h, std::uint16_t value) {
  // Widening `w` before the multiplication has the product worked out in size_t and not in 32
  // bits.
  return GrayTile{w, h, std::vector<std::uint16_t>(std::size_t{w} * h, value)};
}

// A brush carrying all three images.
BrushSettings heavy_brush() {
  BrushSettings b;
  // Each image has its own size and value, so an image lost or put in another's place makes two
  // brushes unequal.
  b.tip = tile(3, 2, 40000);
  b.dual_brush.tip = tile(2, 2, 1000);
  b.texture.pattern = tile(4, 1, 65535);
  return b;
}

TEST(BrushMergeTest, DeepMergeOfValues) {
  struct Case {
    const char* base;
    const char* patch;
    const char* want;
  };
  // Objects merge member by member, while arrays and scalars are replaced whole. The two "mode"
  // cases set out the exception: a lone member `round` patched by a lone member `sampled` is
  // swapped for it, but with `x` beside it the object merges in the usual way and keeps all three
  // members.
  const Case cases[] = {
      {R"({"a":{"b":1,"c":2}})", R"({"a":{"c":3,"d":4}})", R"({"a":{"b":1,"c":3,"d":4}})"},
      {R"({"mode":{"round":{}}})", R"({"mode":{"sampled":1}})", R"({"mode":{"sampled":1}})"},
      {R"({"mode":{"round":{},"x":1}})", R"({"mode":{"sampled":1}})",
       R"({"mode":{"round":{},"sampled":1,"x":1}})"},
      {R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
      {R"({"a":1})", "7", "7"},
      {"[1]", R"({"a":1})", R"({"a":1})"},
      {R"({"a":{"b":1}})", R"({"a":5})", R"({"a":5})"},
  };
  for (const Case& c : cases) {
    // The merge writes into `base`, so each case parses its own.
    json::Value base = parse(c.base);
    brush_cmds::merge(base, parse(c.patch));
    EXPECT_EQ(base, parse(c.want)) << c.base << " + " << c.patch;
  }
}

TEST(BrushMergeTest, MergeOntoBrushKeepsTheImagesItDoesNotGive) {
  const BrushSettings b = heavy_brush();
  auto sized = brush_cmds::merge_brush(b, parse(R"({"size": 40})"), "tools.setBrush");
  ASSERT_TRUE(sized.has_value()) << testing::error_text(sized);
  // Comparing whole brushes proves that the size changed and that the three images and every other
  // compared field did not.
  BrushSettings want = b;
  want.size = 40;
  EXPECT_EQ(*sized, want);

  // A new tip replaces the old one; "dualBrush" without "tip" keeps the dual tip.
  const json::Value new_tip = json::Object{{"tip", corvanthel_paint::brush::brush_to_json([] {
                                                     // The tip's JSON is taken out of a serialized brush,
                                                     // which keeps the tile's encoding out of this test.
                                                     // The temporary that `find` points into lives until
                                                     // the whole initializer has been evaluated.
                                                     BrushSettings t;
                                                     t.tip = tile(1, 1, 7);
                                                     return t;
                                                   }())
                                                       .find("tip")
                                                       ->as_object()},
                                           {"dualBrush", json::Object{{"size", 12}}}};
  auto tipped = brush_cmds::merge_brush(b, new_tip, "tools.setBrush");
  ASSERT_TRUE(tipped.has_value()) << testing::error_text(tipped);
  EXPECT_EQ(tipped->tip, corvanthel_paint::brush::TipShape(tile(1, 1, 7)));
  EXPECT_EQ(tipped->dual_brush.tip, b.dual_brush.tip);
  EXPECT_EQ(tipped->dual_brush.size, 12.0f);
  EXPECT_EQ(tipped->texture.pattern, b.texture.pattern);
}

TEST(BrushMergeTest, RefusedPatchesLeaveTheBrush) {
  const BrushSettings b = heavy_brush();
  // Three patches that are no object at all, then an object whose member has the wrong type.
  for (const char* patch : {"5", "[1, 2]", R"("soft")", R"({"size": "big"})"}) {
    auto r = brush_cmds::merge_brush(b, parse(patch), "paint.stroke");
    ASSERT_FALSE(r.has_value()) << patch << " gave " << brush_to_text(*r);
    // The pointer is null if the error is of another kind, so the assertion has to come before the
    // reads below it.
    const auto* e = std::get_if<EngineError::InvalidParams>(&r.error().value);
    ASSERT_NE(e, nullptr) << patch;
    EXPECT_EQ(e->id, "paint.stroke");
    EXPECT_TRUE(e->message.starts_with("invalid brush: ")) << e->message;
    // Some detail must follow the prefix; the prefix alone would not pass.
    EXPECT_GT(e->message.size(), std::string_view("invalid brush: ").size()) << patch;
  }
}

TEST(BrushMergeTest, PatchBetweenBrushes) {
  const BrushSettings b = heavy_brush();
  EXPECT_EQ(brush_cmds::brush_patch(b, b), json::Value(json::Object{}));

  BrushSettings resized = b;
  resized.size = 33;
  resized.dual_brush.enabled = true;
  const json::Value patch = brush_cmds::brush_patch(b, resized);
  // Nested objects are reduced too: "dualBrush" carries `enabled` alone, without its unchanged
  // size or tip.
  EXPECT_EQ(patch, json::Value(json::Object{{"size", 33.0f},
                                            {"dualBrush", json::Object{{"enabled", true}}}}));
  // The patch merged back onto the old brush gives the new one.
  auto back = brush_cmds::merge_brush(b, patch, "tools.setBrush");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, resized);

  // A changed tip travels whole, and only it.
  BrushSettings retipped = b;
  // Same dimensions, with each sample one higher, so only a comparison of the samples themselves
  // can find the change.
  retipped.tip = tile(3, 2, 40001);
  const json::Value tip_patch = brush_cmds::brush_patch(b, retipped);
  ASSERT_TRUE(tip_patch.is_object());
  EXPECT_EQ(tip_patch.as_object().size(), 1u);
  EXPECT_EQ(*tip_patch.find("tip"), *corvanthel_paint::brush::brush_to_json(retipped).find("tip"));
  auto applied = brush_cmds::merge_brush(b, tip_patch, "tools.setBrush");
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(*applied, retipped);
}

TEST(BrushMergeTest, LightJsonLeavesTheImagesOut) {
  const BrushSettings b = heavy_brush();
  // The flags combine with a bitwise or, each dropping one image.
  const json::Value light = brush_cmds::light_json(
      b, brush_cmds::kDropTip | brush_cmds::kDropDualTip | brush_cmds::kDropPattern);
  EXPECT_EQ(light.find("tip"), nullptr);
  // The "dualBrush" object itself stays, less its tip.
  EXPECT_EQ(light.find("dualBrush")->find("tip"), nullptr);
  auto read = corvanthel_paint::brush::read_brush(light);
  ASSERT_TRUE(read.has_value());
  // The light form is still readable as a brush: the absent pattern falls back to the default
  // brush's, while the size comes through.
  EXPECT_EQ(read->texture.pattern, BrushSettings{}.texture.pattern);
  EXPECT_EQ(read->size, b.size);
}

}  // namespace
}  // namespace paint_brush_merge_test
}  // namespace corvanthel_engine
