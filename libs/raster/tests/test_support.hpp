// Small fixtures shared by the surface tests.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_raster::testing {

// Deterministic values (SplitMix64).
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A value in [lo, hi).
  float uniform(float lo, float hi) {
    return lo + (hi - lo) * float(next() >> 40) / float(1 << 24);
  }

 private:
  std::uint64_t state_;
};

// A copy of `bytes`, for comparing a view with expected bytes.
inline std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

inline std::vector<PixelFormat> all_formats() {
  std::vector<PixelFormat> out;
  for (ColorMode m : corvanthel_color::kColorModes)
    for (SampleType s : corvanthel_color::kSampleTypes)
      for (bool a : {false, true}) out.push_back({m, s, a});
  return out;
}

// A surface of `format` with a non-zero default and scattered content around the origin,
// across tile edges and at negative coordinates.
inline Surface scattered_surface(const PixelFormat& format, std::uint64_t seed) {
  Noise noise(seed);
  const std::size_t spp = format.samples_per_pixel();
  std::vector<float> def(spp);
  for (float& v : def) v = noise.uniform(0, 1);
  Surface s = Surface::with_default(format, def);
  const Rect block{-300, -20, 270, 40};
  std::vector<float> values(std::size_t(block.area()) * spp);
  const float lo = format.sample == SampleType::F32 ? -0.5f : 0.0f;
  const float hi = format.sample == SampleType::F32 ? 1.5f : 1.0f;
  for (float& v : values) v = noise.uniform(lo, hi);
  s.write_region(block, values);
  std::vector<float> px(spp, 0.75f);
  s.write_pixel(600, 700, px);
  return s;
}

}  // namespace corvanthel_raster::testing
