#include "bounds.hpp"

#include <gtest/gtest.h>

#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "fixtures.hpp"
#include "corvanthel_compose/masks.hpp"

namespace corvanthel_compose {
namespace {

using namespace corvanthel_compose::testing;

TEST(ContentBoundsTest, PerTileScan) {
  Surface s(kRgba8);
  const float px[4] = {1, 0, 0, 1};
  s.write_pixel(255, 255, px);
  EXPECT_EQ(bounds::content_bounds(s), (Rect{255, 255, 256, 256}));
  s.write_pixel(-3, 700, px);
  EXPECT_EQ(bounds::content_bounds(s), (Rect{-3, 255, 256, 701}));
  // Tiles whose every pixel equals the default count for nothing.
  Surface blank(kRgba8);
  blank.fill_rect({0, 0, 300, 300}, std::array<float, 4>{0, 0, 0, 0});
  EXPECT_EQ(bounds::content_bounds(blank), (Rect{0, 0, 0, 0}));
  // The same tiles under another default pixel are scanned again.
  Surface white = Surface::with_default_bytes(kRgba8, std::array<std::uint8_t, 4>{255, 255, 255, 255});
  for (const auto& [coord, tile] : blank.tiles()) white.set_tile(coord, tile);
  EXPECT_EQ(bounds::content_bounds(white), (Rect{0, 0, 512, 512}));
  EXPECT_EQ(bounds::content_bounds(blank), (Rect{0, 0, 0, 0}));
  // Many random surfaces agree with the surface's own scan.
  for (std::uint32_t salt = 0; salt < 20; ++salt) {
    Surface r(kRgba8);
    for (int i = 0; i < 5; ++i) {
      const std::int32_t x = std::int32_t(noise(i, 0, salt) * 900) - 300, y = std::int32_t(noise(i, 1, salt) * 900) - 300;
      r.write_pixel(x, y, px);
    }
    EXPECT_EQ(bounds::content_bounds(r), r.content_bounds());
  }
}

TEST(LayerBoundsTest, CompositeBoundsAndEmptiness) {
  const Rect canvas{0, 0, 1000, 1000};
  // An opaque default pixel: may draw anywhere.
  Layer white = raster("white", Surface::with_default(kRgba8, std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_FALSE(transparent_outside(white));
  EXPECT_EQ(composite_bounds(white, canvas), std::nullopt);
  EXPECT_FALSE(empty_in(white, {5000, 5000, 5001, 5001}));
  EXPECT_EQ(composite_bounds(group("g", {white}), canvas), std::nullopt);
  // Adjustments: empty bounds, never empty in a rectangle.
  Layer adj("adj", LayerContent{corvanthel_doc::adjust::Adjustment{corvanthel_doc::adjust::Adjustment::Invert{}}});
  EXPECT_EQ(composite_bounds(adj, canvas), kEmptyRect);
  EXPECT_FALSE(empty_in(adj, {0, 0, 1, 1}));
  // A style whose apron is 20 pixels (outer glow 18: ⌈18⌉ + 2).
  Layer glowing = raster("glow", {100, 100, 200, 200}, {1, 0, 0, 1});
  corvanthel_doc::effects::Effect::OuterGlow glow{};
  glow.common.enabled = true;
  glow.common.opacity = 1.0f;
  glow.size = 18.0f;
  glowing.effects.items.push_back(corvanthel_doc::effects::Effect{glow});
  EXPECT_EQ(effects::margin(glowing.effects), 20u);
  EXPECT_EQ(composite_bounds(glowing, canvas), (Rect{80, 80, 220, 220}));
  EXPECT_FALSE(empty_in(glowing, {210, 210, 215, 215}));
  EXPECT_TRUE(empty_in(glowing, {221, 221, 230, 230}));
  glowing.effects.enabled = false;
  EXPECT_EQ(composite_bounds(glowing, canvas), (Rect{100, 100, 200, 200}));
  // Without the style only the tiles count: the tile holding the content is not empty.
  EXPECT_FALSE(empty_in(glowing, {210, 210, 215, 215}));
  EXPECT_TRUE(empty_in(glowing, {300, 300, 310, 310}));
  // Group bounds are the union of visible children.
  Layer hidden = raster("h", {500, 500, 600, 600}, {1, 1, 1, 1});
  hidden.visible = false;
  EXPECT_EQ(layer_bounds(group("g", {raster("a", {0, 0, 10, 10}, {1, 1, 1, 1}), raster("b", {20, 30, 40, 50}, {1, 1, 1, 1}), hidden}), canvas),
            (Rect{0, 0, 40, 50}));
}

TEST(LayerIdentityTest, TileIdentitiesNotPixels) {
  const Layer a = raster("a", {0, 0, 10, 10}, {1, 0, 0, 1});
  Layer b = a;  // shares tiles
  const auto fp = [](const Layer& l) {
    SipHasher13 h;
    layer_identity(l, h);
    return h.finish();
  };
  EXPECT_EQ(fp(a), fp(b));
  // Equal pixels in a fresh allocation: another fingerprint.
  b.content = LayerContent::raster(solid({0, 0, 10, 10}, {1, 0, 0, 1}));
  EXPECT_NE(surface_fp(*a.content.as_raster()), surface_fp(*b.content.as_raster()));
  Layer c = a;
  c.opacity = 0.5f;
  EXPECT_NE(fp(a), fp(c));
}

// Settings that decide how a layer blends into what lies below change its fingerprint, and so the
// fingerprint of every group holding it.
TEST(LayerIdentityTest, BlendSettingsOfAChildChangeTheGroupsFingerprint) {
  const auto fp = [](const Layer& l) {
    SipHasher13 h;
    layer_identity(l, h);
    return h.finish();
  };
  using Edit = void (*)(Layer&);
  const std::pair<const char*, Edit> edits[] = {
      {"blend mode", [](Layer& c) { c.blend = corvanthel_color::blend::BlendMode::Dissolve; }},
      {"clipping", [](Layer& c) { c.clipped = true; }},
      {"channel restriction", [](Layer& c) { c.excluded_channels = 1; }},
      {"blend if",
       [](Layer& c) {
         c.blend_if.set(
             1, corvanthel_doc::BlendPair{corvanthel_doc::BlendRange{{10, 20}, {255, 255}}, {}});
       }},
      {"knockout", [](Layer& c) { c.knockout = corvanthel_doc::Knockout::Deep; }},
      {"blend clipped", [](Layer& c) { c.blend_clipped = false; }},
      {"blend interior", [](Layer& c) { c.blend_interior = true; }},
      {"mask hides effects", [](Layer& c) { c.mask_hides_effects = true; }},
      {"vector mask hides effects", [](Layer& c) { c.vector_mask_hides_effects = true; }},
  };
  const Layer child = raster("c", {0, 0, 10, 10}, {1, 0, 0, 1});
  const Layer g = group("g", {child});
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    Layer edited = g;
    edit(edited.children()->mut(0));
    EXPECT_NE(fp(edited), fp(g));
  }
  // A fill layer's stored rendering counts while it belongs to the fill the layer holds.
  const corvanthel_doc::Fill fill{
      corvanthel_doc::Fill::Solid{corvanthel_doc::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}};
  Layer f("f", LayerContent{fill});
  const auto plain = fp(f);
  f.fill_cache = corvanthel_doc::FillCache{fill, solid({0, 0, 4, 4}, {1, 0, 0, 1})};
  EXPECT_NE(fp(f), plain);
}

TEST(CombinedMaskTest, WhenAndWhatItCombines) {
  const Rect canvas{0, 0, 64, 48};
  Layer l = raster("l", {0, 0, 64, 48}, {1, 1, 1, 1});
  l.mask = mask_of({10, 10, 30, 30}, [](std::int32_t, std::int32_t) { return 1.0f; });
  EXPECT_EQ(masks::combined_mask(l, canvas), std::nullopt);  // feather 0, no vector mask
  // Density 0.5 over a black default: 0.5 far from the content.
  l.mask->feather = 2.0f;
  l.mask->density = 0.5f;
  const auto m = masks::combined_mask(l, canvas);
  ASSERT_TRUE(m.has_value());
  EXPECT_FLOAT_EQ(m->read_region({60, 0, 61, 1})[0], 0.5f);
  EXPECT_FLOAT_EQ(m->read_region({20, 20, 21, 21})[0], 1.0f);
  // Asking again gives the cached surface (shared tiles); painting the mask misses the cache.
  const auto again = masks::combined_mask(l, canvas);
  ASSERT_FALSE(again->tiles().empty());
  EXPECT_EQ(again->tiles().begin()->second, m->tiles().begin()->second);
  const float black[1] = {0.0f};
  l.mask->surface.write_pixel(20, 20, black);
  const auto painted = masks::combined_mask(l, canvas);
  EXPECT_NE(painted->tiles().begin()->second, m->tiles().begin()->second);
  EXPECT_LT(painted->read_region({20, 20, 21, 21})[0], 1.0f);
  // A plain vector mask (0 far away) with a feathered pixel mask covers only the vector bounds;
  // an inverted one (1 far away) keeps the pixel mask's bounds too.
  corvanthel_doc::vector::VectorMask vm;
  corvanthel_doc::vector::Subpath sp;
  sp.closed = true;
  for (auto [x, y] : {std::pair{40.0, 4.0}, {50.0, 4.0}, {50.0, 14.0}, {40.0, 14.0}})
    sp.knots.push_back(corvanthel_doc::vector::Knot::corner({x, y}));
  vm.path.subpaths.push_back(sp);
  l.vector_mask = vm;
  const auto plain = masks::combined_mask(l, canvas);
  EXPECT_FLOAT_EQ(plain->read_region({0, 0, 1, 1})[0], 0.0f);
  EXPECT_FLOAT_EQ(plain->read_region({15, 15, 16, 16})[0], 0.0f);  // outside the path
  l.vector_mask->path.inverted = true;
  const auto inverted = masks::combined_mask(l, canvas);
  EXPECT_FLOAT_EQ(inverted->read_region({0, 47, 1, 48})[0], 0.5f);
  EXPECT_GT(inverted->read_region({12, 12, 13, 13})[0], 0.5f);
}

TEST(CombinedMaskTest, GaussianRadius) {
  struct Case {
    float feather;
    int radius;
  };
  for (const Case c : {Case{0.5f, 0}, Case{1.0f, 1}, Case{10.0f, 10}}) {
    // One bright value in a line of 64: three box passes of width 2r + 1 spread it over 6r + 1.
    std::vector<float> v(64, 0.0f);
    v[32] = 1.0f;
    masks::gaussian(v, 64, 1, c.feather);
    std::size_t lit = 0;
    for (float x : v) lit += x > 0.0f;
    EXPECT_EQ(lit, std::size_t(6 * c.radius + 1)) << c.feather;
  }
}

}  // namespace
}  // namespace corvanthel_compose
