// The patch tool by command: the refusals in the order the checks run, the drag offset, drags
// at the canvas edges, source and destination modes against exact results, a feathered
// selection, a transparency-locked layer, and the coarse preview against the full repair.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"
#include "paint/retouch_cmds.hpp"

namespace corvanthel_engine {
namespace retouch_patch_test {
namespace {

using namespace testing;
namespace patch = retouch_cmds::patch;

constexpr float kGray = 128.0f / 255.0f;
// 230 / 255: a dot that an 8-bit layer holds exactly.
constexpr float kDot = 230.0f / 255.0f;

// A 64 × 48 document whose top layer "Paint" (active) is opaque gray with one bright dot at
// (45, 15), and a selection of the rectangle `sel` when it is not empty.
Session patch_session(const Rect& sel, float alpha = 1.0f) {
  Document doc = small_document(64, 48);
  doc.layers.pop_back();
  Layer paint = pixel_layer("Paint", Rect::from_size(0, 0, 64, 48), {kGray, kGray, kGray, alpha});
  const std::vector<float> dot{kDot, kDot, kDot, alpha};
  paint.content.as_raster()->write_pixel(45, 15, dot);
  doc.layers.push_back(std::move(paint));
  if (!sel.is_empty()) {
    Surface selection(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    selection.fill_rect(sel, std::vector<float>{1.0f});
    doc.selection = std::move(selection);
  }
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

std::vector<float> pixel_of(const Session& s, std::int32_t x, std::int32_t y) {
  std::vector<float> px(4);
  s.active_doc()->doc->layers.back().content.as_raster()->read_pixel(x, y, px);
  return px;
}

void replace_selection(Session& s, const Surface& selection) {
  Document doc = *s.active_doc()->doc;
  doc.selection = selection;
  s.active_doc()->doc = std::make_shared<const Document>(std::move(doc));
}

std::string patch_error(std::string_view message) {
  return "invalid parameters for `paint.patch`: " + std::string(message);
}

TEST(RetouchPatchTest, RecordAndGrammar) {
  const CommandSpec* spec = commands::find("paint.patch");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->label, "Patch");
  EXPECT_TRUE(spec->mutating);
  EXPECT_EQ(spec->enabled, &patch::enabled);
  EXPECT_EQ(
      spec->params,
      R"({"offset":[dx,dy] (how far the selection was dragged),"mode":"source|destination"="source","layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target} → {"damage","offset"})");
  Session none;
  EXPECT_EQ(patch::enabled(none), "no document open");
  Session bare = patch_session({});
  EXPECT_EQ(patch::enabled(bare), "select the area to patch first");
  EXPECT_EQ(patch::enabled(patch_session({10, 10, 20, 20})), std::nullopt);
}

TEST(RetouchPatchTest, RefusalsInTheOrderTheChecksRun) {
  struct Case {
    Rect selection;
    const char* params;
    const char* want;
  };
  const Case cases[] = {
      // The mode is read before the offset.
      {{}, R"({"mode": "dest"})", "unknown mode `dest` (source|destination)"},
      {{}, R"({"mode": "source"})", "missing `offset` ([dx, dy])"},
      {{}, R"({"offset": [5]})", "missing `offset` ([dx, dy])"},
      {{}, R"({"offset": [5, "a"]})", "missing `offset` ([dx, dy])"},
      {{}, R"({"offset": [1e7, 0]})", "`offset` must be two finite numbers"},
      {{}, R"({"offset": [3, 2]})", "select the area to patch first"},
      {{10, 10, 20, 20}, R"({"offset": [0, 0]})", "drag the selection to the area to sample from"},
      {{10, 10, 20, 20}, R"({"offset": [0, 0], "mode": "destination"})",
       "drag the selection to the area to sample from"},
      {{10, 10, 20, 20}, R"({"offset": [-11, 0]})",
       "the dragged patch must stay inside the canvas"},
      {{10, 10, 20, 20}, R"({"offset": [45, 0]})",
       "the dragged patch must stay inside the canvas"},
      {{10, 10, 20, 20}, R"({"offset": [0, -11]})",
       "the dragged patch must stay inside the canvas"},
      {{10, 10, 20, 20}, R"({"offset": [0, 29]})",
       "the dragged patch must stay inside the canvas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s = patch_session(c.selection);
    // The plan answers what the command answers; the enabled rule does not stand in between.
    const auto planned = patch::plan(s, parse(c.params));
    EXPECT_EQ(error_text(planned), patch_error(c.want));
  }
  // An empty selection, and one beyond 4096 × 4096 pixels.
  Session empty = patch_session({10, 10, 20, 20});
  replace_selection(empty, Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
  EXPECT_EQ(error_text(patch::plan(empty, parse(R"({"offset": [3, 2]})"))),
            patch_error("the selection is empty"));
  Document big = Document::with_background("Big", 4097, 4096, ColorMode::Grayscale,
                                           SampleType::U8, corvanthel_color::Color{});
  Surface all(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  all.fill_rect(Rect::from_size(0, 0, 4097, 4096), std::vector<float>{1.0f});
  big.selection = std::move(all);
  Session huge;
  huge.add_document(std::move(big), std::nullopt);
  EXPECT_EQ(error_text(patch::plan(huge, parse(R"({"offset": [3, 2]})"))),
            patch_error("the selection is too large to patch (16781312 pixels, at most 16777216)"));
}

TEST(RetouchPatchTest, OffsetRoundingModeAndEdges) {
  Session s = patch_session({10, 10, 20, 20});
  const auto p = patch::plan(s, parse(R"({"offset": [3.5, -2.5], "mode": 7})"));
  ASSERT_TRUE(p.has_value()) << error_text(p);
  EXPECT_EQ(p->offset, (std::array<std::int32_t, 2>{4, -3}));
  EXPECT_FALSE(p->destination);
  EXPECT_EQ(p->source, (std::array<std::int32_t, 2>{4, -3}));
  EXPECT_EQ(p->shift, (std::array<std::int32_t, 2>{0, 0}));
  const auto d = patch::plan(s, parse(R"({"offset": [3, 2], "mode": "destination"})"));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->source, (std::array<std::int32_t, 2>{-3, -2}));
  EXPECT_EQ(d->shift, (std::array<std::int32_t, 2>{3, 2}));
  // Exactly on each edge is inside.
  for (const char* edge : {R"([-10, 0])", R"([44, 0])", R"([0, -10])", R"([0, 28])"}) {
    SCOPED_TRACE(edge);
    Session at = patch_session({10, 10, 20, 20});
    const json::Value r = run(at, "paint.patch", std::string(R"({"offset": )") + edge + "}");
    EXPECT_NE(r.find("damage"), nullptr);
  }
  // An inverted selection plans over the whole canvas.
  Surface inverted = Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::U8, false},
                                           std::vector<float>{1.0f});
  inverted.fill_rect({10, 10, 20, 20}, std::vector<float>{0.0f});
  EXPECT_EQ(patch::selection_area(inverted, {0, 0, 64, 48}), (Rect{0, 0, 64, 48}));
  Session all = patch_session({10, 10, 20, 20});
  replace_selection(all, inverted);
  const auto whole = patch::plan(all, parse(R"({"offset": [3, 2]})"));
  EXPECT_EQ(error_text(whole), patch_error("the dragged patch must stay inside the canvas"));
  Surface outside(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  EXPECT_EQ(patch::selection_area(outside, {0, 0, 64, 48}), Rect{});
}

TEST(RetouchPatchTest, SourceModeReplacesTheSelectedArea) {
  // Gray around both places: the seamless blend of a gray source with a dot into gray is the
  // source itself, so the dot lands exactly one drag back.
  Session s = patch_session({10, 10, 20, 20});
  const json::Value r = run(s, "paint.patch", R"({"offset": [30, 0]})");
  EXPECT_EQ(r, parse(R"({"damage": [8, 8, 14, 14], "offset": [30, 0]})"));
  EXPECT_NEAR(pixel_of(s, 15, 15)[0], kDot, 1.0f / 255.0f);
  EXPECT_NEAR(pixel_of(s, 14, 15)[0], kGray, 1.0f / 255.0f);
  EXPECT_NEAR(pixel_of(s, 45, 15)[0], kDot, 1e-6f);  // the sampled place stays
  EXPECT_EQ(s.active_doc()->history.current_label(), "Patch");
  // In source mode over the dot, the dot is repaired away.
  Session away = patch_session({40, 10, 50, 20});
  run(away, "paint.patch", R"({"offset": [-30, 0]})");
  EXPECT_NEAR(pixel_of(away, 45, 15)[0], kGray, 1.0f / 255.0f);
}

TEST(RetouchPatchTest, DestinationModeCopiesTheSelectedContent) {
  Session s = patch_session({40, 10, 50, 20});
  const json::Value r = run(s, "paint.patch", R"({"offset": [-30, 0], "mode": "destination"})");
  EXPECT_EQ(r, parse(R"({"damage": [8, 8, 14, 14], "offset": [-30, 0]})"));
  EXPECT_NEAR(pixel_of(s, 15, 15)[0], kDot, 1.0f / 255.0f);
  EXPECT_NEAR(pixel_of(s, 45, 15)[0], kDot, 1e-6f);  // the area under the selection stays
  EXPECT_EQ(s.active_doc()->history.current_label(), "Patch (Destination)");
}

TEST(RetouchPatchTest, FeatheredSelectionBlendsByCoverage) {
  Session s = patch_session({10, 10, 20, 20});
  Surface soft(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  soft.fill_rect({10, 10, 20, 20}, std::vector<float>{128.0f / 255.0f});
  // A pixel of coverage 0 inside the bounding box is no part of the patch.
  soft.fill_rect({12, 12, 13, 13}, std::vector<float>{0.0f});
  replace_selection(s, soft);
  run(s, "paint.patch", R"({"offset": [30, 0]})");
  const float half = 128.0f / 255.0f;
  EXPECT_NEAR(pixel_of(s, 15, 15)[0], kGray + half * (kDot - kGray), 1.5f / 255.0f);
  EXPECT_NEAR(pixel_of(s, 12, 12)[0], kGray, 1e-6f);
}

TEST(RetouchPatchTest, TransparencyLockedLayerKeepsItsAlpha) {
  // The destination half transparent, the source opaque.
  Session s = patch_session({10, 10, 20, 20}, 128.0f / 255.0f);
  {
    Document doc = *s.active_doc()->doc;
    Layer& paint = *doc.layer_mut(doc.layers.back().id);
    paint.content.as_raster()->fill_rect({40, 10, 50, 20},
                                             std::vector<float>{kGray, kGray, kGray, 1.0f});
    paint.locks.transparency = true;
    s.active_doc()->doc = std::make_shared<const Document>(std::move(doc));
  }
  run(s, "paint.patch", R"({"offset": [30, 0]})");
  for (std::int32_t y = 10; y < 20; ++y)
    for (std::int32_t x = 10; x < 20; ++x) EXPECT_NEAR(pixel_of(s, x, y)[3], 128.0f / 255.0f, 1e-6f);
}

TEST(RetouchPatchTest, CoarsePreviewStaysNearTheFullRepairAndChangesNothing) {
  // A smooth picture differing between the two places, so the correction has work to do.
  Document doc = small_document(64, 48);
  doc.layers.pop_back();
  Surface paint(kRgba8);
  std::vector<float> values;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      float v = 0.2f + 0.008f * float(x) + 0.1f * std::sin(0.15f * float(y));
      // Detail inside the sampled place only, away from its ring.
      if (x >= 40 && x < 56 && y >= 14 && y < 34) v += 0.2f * float((x / 2 + y / 2) % 2);
      values.insert(values.end(), {v, 1.0f - v, 0.5f, 1.0f});
    }
  paint.write_region(Rect::from_size(0, 0, 64, 48), values);
  doc.layers.push_back(Layer("Paint", LayerContent::raster(std::move(paint))));
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect({8, 8, 28, 32}, std::vector<float>{1.0f});
  doc.selection = std::move(sel);
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  const auto before = s.active_doc()->doc;
  const json::Value params = parse(R"({"offset": [30, 4]})");
  const auto coarse = patch::preview(s, params, 64, 4);
  ASSERT_TRUE(coarse.has_value()) << error_text(coarse);
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->history.past().size(), 0u);
  EXPECT_EQ(coarse->second, (Rect{6, 6, 30, 34}));
  run(s, "paint.patch", json::write_compact(params));
  const Rect r{8, 8, 28, 32};
  const auto full = s.active_doc()->doc->layers.back().content.as_raster()->read_region(r);
  const auto approx = coarse->first.layers.back().content.as_raster()->read_region(r);
  const auto untouched = before->layers.back().content.as_raster()->read_region(r);
  float worst = 0.0f, moved = 0.0f;
  for (std::size_t i = 0; i < full.size(); ++i) {
    worst = std::max(worst, std::abs(full[i] - approx[i]));
    moved = std::max(moved, std::abs(full[i] - untouched[i]));
  }
  // The repair changes the area by far more than the preview misses it by.
  EXPECT_GT(moved, 0.1f);
  EXPECT_LE(worst, 6.0f / 255.0f);
}

}  // namespace
}  // namespace retouch_patch_test
}  // namespace corvanthel_engine
