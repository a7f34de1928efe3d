#include <gtest/gtest.h>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "fixtures.hpp"
#include "corvanthel_compose/stack.hpp"

namespace corvanthel_compose {
namespace {

using namespace corvanthel_compose::testing;
using corvanthel_color::blend::BlendMode;

struct Render {
  pattern::PreparedPatterns patterns{{}, pattern::PreparedPatterns::kRenderBudget};
  Ctx ctx{std::nullopt, patterns, {0, 0, 4, 1}, {120.0f, 30.0f}, SampleType::F32, ColorMode::Rgb};
};

TEST(ContentTest, AtopChangesColourOnlyWhereTheBaseHasCoverage) {
  Render r;
  Buffer dst = Buffer::transparent({0, 0, 3, 1});
  dst.pixels[1] = {1, 0, 0, 0.3f};
  dst.pixels[2] = {1, 0, 0, 1};
  Layer blue = raster("blue", {0, 0, 3, 1}, {0, 0, 1, 1});
  blue.opacity = 0.5f;
  composite_atop(blue, dst, r.ctx);
  EXPECT_EQ(dst.pixels[0], (Rgba{0, 0, 0, 0}));
  // Colour mixed as over an opaque backdrop, alpha kept.
  EXPECT_EQ(dst.pixels[1], (Rgba{0.5f, 0, 0.5f, 0.3f}));
  EXPECT_EQ(dst.pixels[2], (Rgba{0.5f, 0, 0.5f, 1}));
}

TEST(ContentTest, ClipIntoKeepsAShareOfTheClippedLayer) {
  Render r;
  Buffer dst = Buffer::transparent({0, 0, 2, 1});
  dst.pixels = {{1, 1, 1, 1}, {1, 1, 1, 1}};
  const corvanthel_doc::LayerList clipped{raster("black", {0, 0, 2, 1}, {0, 0, 0, 1})};
  const std::vector<float> coverage{1.0f, 0.0f};
  clip_into(clipped, dst, coverage, 0.5f, r.ctx);
  EXPECT_EQ(dst.pixels[0], (Rgba{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(dst.pixels[1], (Rgba{1, 1, 1, 1}));
}

TEST(ContentTest, RenderContentByKind) {
  Render r;
  const Rect rect{0, 0, 4, 1};
  // A text layer without a rendering is transparent; an adjustment has no content.
  EXPECT_EQ(render_content(Layer("t", LayerContent{corvanthel_doc::text::TextLayer{}}), rect, r.ctx)->pixels,
            std::vector<Rgba>(4, Rgba{0, 0, 0, 0}));
  EXPECT_FALSE(render_content(Layer("a", LayerContent{corvanthel_doc::adjust::Adjustment{
                                             corvanthel_doc::adjust::Adjustment::Invert{}}}),
                              rect, r.ctx)
                   .has_value());
  // A fill layer uses its cache only while the cache was made from the current fill.
  const corvanthel_doc::Fill green{corvanthel_doc::Fill::Solid{{ColorMode::Rgb, {0, 1, 0, 0}, 1}}};
  const corvanthel_doc::Fill red{corvanthel_doc::Fill::Solid{{ColorMode::Rgb, {1, 0, 0, 0}, 1}}};
  Layer fill("f", LayerContent{green});
  fill.fill_cache = corvanthel_doc::FillCache{green, solid({0, 0, 2, 1}, {0, 0, 1, 1})};
  EXPECT_EQ(render_content(fill, rect, r.ctx)->pixels[0], (Rgba{0, 0, 1, 1}));
  EXPECT_EQ(render_content(fill, rect, r.ctx)->pixels[3], (Rgba{0, 0, 0, 0}));
  fill.content = LayerContent{red};
  EXPECT_EQ(render_content(fill, rect, r.ctx)->pixels[3], (Rgba{1, 0, 0, 1}));
  // Masks shape the content's alpha.
  Layer masked = raster("m", rect, {1, 1, 1, 1});
  masked.mask = mask_of(rect, [](std::int32_t x, std::int32_t) { return x / 4.0f; });
  const Buffer c = *render_content(masked, rect, r.ctx);
  for (int x = 0; x < 4; ++x) EXPECT_NEAR(c.pixels[std::size_t(x)][3], std::round(x / 4.0f * 255.0f) / 255.0f, 1e-6f);
}

TEST(ContentTest, ThumbnailsOfLargeDocumentsUseAFaithfulProxy) {
  // 4100 × 4100 is above 16,777,216 pixels, and 4100 ÷ (2 × 1024) = 2. Red in the even columns
  // of a corner: the proxy keeps only those (opaque red), the full document averages to half.
  Document doc = document(4100, 4100);
  Surface s(kRgba8);
  for (std::int32_t x = 0; x < 64; x += 2) s.fill_rect({x, 0, x + 1, 64}, std::array<float, 4>{1, 0, 0, 1});
  doc.layers.push_back(raster("stripes", std::move(s)));
  const Buffer thumb = thumbnail_buffer(doc, 1024);
  EXPECT_EQ(thumb.rect, (Rect{0, 0, 1024, 1024}));
  EXPECT_EQ(thumb, render_reduced_in_bands(proxy::proxy_document(doc, 2), 1024, 1024));
  EXPECT_EQ(thumb.pixels[0], (Rgba{1, 0, 0, 1}));
  // A hidden layer with an enabled vector mask makes the proxy unfaithful: the document itself.
  Layer hidden = raster("hidden", {0, 0, 1, 1}, {1, 1, 1, 1});
  hidden.visible = false;
  hidden.vector_mask = corvanthel_doc::vector::VectorMask{};
  doc.layers.push_back(hidden);
  const Buffer full = thumbnail_buffer(doc, 1024);
  EXPECT_EQ(full, render_reduced_in_bands(doc, 1024, 1024));
  EXPECT_NEAR(full.pixels[0][3], 0.5f, 1e-6f);
}

}  // namespace
}  // namespace corvanthel_compose
