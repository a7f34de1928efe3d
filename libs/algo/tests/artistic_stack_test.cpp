// A Filter Gallery stack of all 47 effects: straight through the effect table on a 200 × 136
// picture, and through the filter runner on a layer with a selection.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "corvanthel_algo/artistic_fx.hpp"
#include "corvanthel_algo/filter_runner.hpp"

namespace gallery_stack_test {

using namespace corvanthel_algo;
using artistic::GalleryEffect;
using artistic::GalleryFilter;
using artistic_fx::px8::Img;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// Every effect of the catalogue at its defaults, in catalogue order.
std::vector<GalleryEffect> whole_catalogue() {
  std::vector<GalleryEffect> stack;
  for (std::size_t i = 0; i < artistic::kGalleryFilterCount; ++i)
    stack.emplace_back(static_cast<GalleryFilter>(i));
  return stack;
}

TEST(GalleryStack, EveryEffectInCatalogueOrderKeepsSizeAndAlpha) {
  // Not square, so that an effect that swaps the sides shows; alpha in a checker of blocks,
  // several each way.
  const std::size_t w = 200, h = 136;
  Img img = Img::blank(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* px = &img.data[(y * w + x) * 4];
      px[0] = std::uint8_t(x);
      px[1] = std::uint8_t((x * y) >> 7);
      px[2] = std::uint8_t(128 + 100 * std::sin(double(x + 2 * y) * 0.05));
      px[3] = std::uint8_t((x / 48 + y / 40) % 2 == 0 ? 255 : 90);
    }
  Img out = img;
  for (const GalleryEffect& e : whole_catalogue()) {
    out = artistic_fx::apply(e, out);
    ASSERT_EQ(out.width, w) << artistic::key(e.filter);
    ASSERT_EQ(out.height, h) << artistic::key(e.filter);
    ASSERT_EQ(out.data.size(), img.data.size()) << artistic::key(e.filter);
  }
  EXPECT_EQ(out.channel(3), img.channel(3));
}

// The stack through the runner on an RGB layer with alpha: where the selection is empty the
// layer keeps its samples exactly, and inside it the stack shows.
TEST(GalleryStack, ThroughTheRunnerOutsideTheSelectionTheLayerStays) {
  const Rect canvas{0, 0, 72, 56};
  Surface layer({ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> v;
  for (std::int32_t y = 0; y < canvas.y1; ++y)
    for (std::int32_t x = 0; x < canvas.x1; ++x)
      v.insert(v.end(), {float(x) / 72, 0.5f + 0.4f * std::sin(float(x + y) * 0.3f), float(y) / 56,
                         x % 9 == 0 ? 0.5f : 1.0f});
  layer.write_region(canvas, v);
  // A selection of a soft-edged band across the middle and nothing elsewhere.
  Surface selection({ColorMode::Grayscale, SampleType::F32, false});
  std::vector<float> m;
  for (std::int32_t y = 0; y < canvas.y1; ++y)
    for (std::int32_t x = 0; x < canvas.x1; ++x)
      m.push_back(x < 20 || x >= 52 ? 0.0f : (x < 24 ? 0.5f : 1.0f));
  selection.write_region(canvas, m);

  const FilterParams params{FilterParams::FilterGallery{whole_catalogue()}};
  for (const std::int32_t edge : {2048, 24}) {
    const Surface out = apply_tiled(layer, params, canvas, canvas, &selection, edge, std::nullopt);
    const std::vector<float> got = out.read_region(canvas);
    const std::vector<float> was = layer.read_region(canvas);
    ASSERT_EQ(got.size(), was.size());
    bool changed = false;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::size_t x = (i / 4) % 72;
      if (m[i / 4] == 0.0f)
        ASSERT_EQ(got[i], was[i]) << "edge " << edge << " sample " << i << " column " << x;
      else
        changed |= got[i] != was[i];
    }
    EXPECT_TRUE(changed) << edge;
  }
}

}  // namespace gallery_stack_test
