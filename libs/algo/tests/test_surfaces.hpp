// Repeatable noise, small opaque RGB surfaces painted from a colour function, and a sampler that
// counts its reads, for the tests of the automatic selectors.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "corvanthel_algo/segment/mod.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::test_support {

// The SplitMix64 finaliser.
inline std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A value in 0..1 from the top 24 bits of a 64-bit word.
inline float unit(std::uint64_t z) { return float(z >> 40) / float(1u << 24); }

// A repeatable value in 0..1 per pixel position.
inline float hash01(int x, int y) {
  return unit(mix64((std::uint64_t(std::uint32_t(x)) << 32 | std::uint32_t(y)) +
                    0x9E3779B97F4A7C15ull));
}

// A w × h 8-bit RGB surface, pixel (x, y) painted colour(x, y), fully opaque.
template <typename F>
corvanthel_raster::Surface surface_of(int w, int h, F colour) {
  corvanthel_raster::Surface s(corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
  std::vector<float> px;
  px.reserve(std::size_t(w) * std::size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const segment::Rgb c = colour(x, y);
      px.insert(px.end(), {c[0], c[1], c[2], 1});
    }
  s.write_region(segment::Rect{0, 0, w, h}, px);
  return s;
}

// A sampler that forwards to another and counts the pixels read through `rgba`.
class CountingSampler final : public segment::Sampler {
 public:
  explicit CountingSampler(const segment::Sampler& inner) : inner_(inner) {}
  [[nodiscard]] std::vector<std::array<float, 4>> rgba(const segment::Rect& rect) const override {
    read += rect.area();
    return inner_.rgba(rect);
  }
  [[nodiscard]] segment::RgbImage rgb(const segment::Rect& rect) const override {
    read += rect.area();
    return inner_.rgb(rect);
  }
  mutable std::atomic<std::uint64_t> read{0};

 private:
  const segment::Sampler& inner_;
};

}  // namespace corvanthel_algo::test_support
