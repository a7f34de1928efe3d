// The test picture the hash listings of filters, warps and resizes start from: a pseudo-random
// texture over a step edge, and alpha that is 0 in a band, partial elsewhere and 1 in a block, or
// 1 throughout when `opaque`; the formats the warp and resize listings make it in, and the hash of
// a surface's bounds, stored bytes and tile count.
#pragma once

#include <cstdint>
#include <vector>

#include "corvanthel_raster/surface.hpp"
#include "output_hash.hpp"

namespace corvanthel_bench {

inline corvanthel_raster::Surface hash_picture(const corvanthel_color::PixelFormat& format,
                                               const corvanthel_geom::Rect& rect,
                                               bool opaque = false) {
  const std::size_t c = format.samples_per_pixel();
  std::vector<float> px;
  px.reserve(std::size_t(rect.area()) * c);
  for (int y = rect.y0; y < rect.y1; ++y)
    for (int x = rect.x0; x < rect.x1; ++x)
      for (std::size_t k = 0; k < c; ++k) {
        if (format.alpha && k + 1 == c) {
          px.push_back(opaque         ? 1.0f
                       : x % 90 < 12  ? 0.0f
                       : (y / 50) % 2 ? 1.0f
                                      : 0.2f + 0.8f * unit(x, y, 7));
          continue;
        }
        const float edge = (x / 37 + y / 23) % 2 ? 0.8f : 0.15f;
        px.push_back(0.5f * edge + 0.5f * unit(x, y, int(k)));
      }
  corvanthel_raster::Surface s(format);
  s.write_region(rect, px);
  return s;
}

// A colour mode and depth of the test picture, opaque or with its varying alpha.
struct HashSource {
  corvanthel_color::PixelFormat format;
  bool opaque;
};

inline const HashSource kHashSources[] = {
    {{corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true}, false},
    {{corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true}, true},
    {{corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, false}, true},
    {{corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U16, true}, false},
    {{corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::F32, true}, false},
    {{corvanthel_color::ColorMode::Grayscale, corvanthel_color::SampleType::U8, true}, false},
    {{corvanthel_color::ColorMode::Cmyk, corvanthel_color::SampleType::U8, true}, false},
};

inline std::uint64_t surface_hash(const corvanthel_raster::Surface& s) {
  const corvanthel_geom::Rect b = s.content_bounds();
  std::uint64_t h = mix(std::uint64_t(std::uint32_t(b.x0)) << 32 | std::uint32_t(b.y0)) ^
                    mix(std::uint64_t(std::uint32_t(b.x1)) << 32 | std::uint32_t(b.y1));
  if (b.is_empty()) return h;
  for (const std::uint8_t byte : s.to_interleaved(b)) h = (h ^ byte) * 0x100000001B3ull;
  return h ^ s.tiles().size();
}

}  // namespace corvanthel_bench
