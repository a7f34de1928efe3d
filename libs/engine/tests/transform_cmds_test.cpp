// Laying one surface over another: the tile-by-tile result against the source-over formula
// applied pixel by pixel, on random surfaces whose content crosses tile edges and whose
// destination shares one fill tile between many places.
#include "distort/transform_cmds.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// SplitMix64 in 0..1, for reproducible random values.
float unit(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return static_cast<float>((z ^ (z >> 31)) >> 40) * 0x1p-24f;
}

Surface random_surface(const PixelFormat& format, const Rect& rect, std::uint64_t seed) {
  Surface s(format);
  std::vector<float> values(static_cast<std::size_t>(rect.width()) * rect.height() *
                            format.samples_per_pixel());
  for (float& v : values) {
    v = unit(seed);
    if (v < 0.15f) v = 0.0f;
  }
  s.write_region(rect, values);
  return s;
}

TEST(CompositeOver, EqualsTheFormulaPixelByPixel) {
  const PixelFormat rgb8{ColorMode::Rgb, SampleType::U8, true};
  const PixelFormat rgb32{ColorMode::Rgb, SampleType::F32, true};
  const PixelFormat gray16{ColorMode::Grayscale, SampleType::U16, true};
  const struct {
    PixelFormat destination, source;
    Rect source_rect;
  } cases[] = {{rgb8, rgb32, {-70, 30, 700, 530}},
               {rgb32, rgb8, {250, 250, 270, 900}},
               {gray16, gray16, {0, 0, 513, 257}}};
  std::uint64_t seed = 3;
  for (const auto& c : cases) {
    Surface destination(c.destination);
    const float fill[] = {0.2f, 0.6f, 0.9f, 1.0f};
    destination.fill_rect({-300, -300, 1000, 800}, fill);
    destination.write_region(
        {10, 10, 300, 40},
        random_surface(c.destination, {10, 10, 300, 40}, seed++).read_region({10, 10, 300, 40}));
    const Surface source = random_surface(c.source, c.source_rect, seed++);
    Surface expected = destination;
    const std::size_t sd = c.destination.samples_per_pixel(), ss = c.source.samples_per_pixel();
    const Rect r = source.content_bounds();
    std::vector<float> d(sd), s(ss);
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        source.read_pixel(x, y, s);
        expected.read_pixel(x, y, d);
        const float as = s[ss - 1], ad = d[sd - 1], out = as + ad * (1.0f - as);
        if (out > 0.0f)
          for (std::size_t k = 0; k + 1 < sd && k + 1 < ss; ++k)
            d[k] = (as * s[k] + (1.0f - as) * ad * d[k]) / out;
        d[sd - 1] = out;
        expected.write_pixel(x, y, d);
      }
    corvanthel_engine::transform_cmds::composite_over(destination, source);
    EXPECT_TRUE(destination == expected) << int(c.destination.mode);
  }
}

}  // namespace
