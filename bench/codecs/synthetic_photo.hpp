// A synthetic photograph for the codec benchmarks: smooth gradients with soft shapes and
// sensor-like noise, 8-bit RGB. The same seed gives the same pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "corvanthel_codecs/image.hpp"

namespace corvanthel_bench {

inline corvanthel_codecs::Image synthetic_photo(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  using namespace corvanthel_codecs;
  Bytes d(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const float fx = static_cast<float>(x) / static_cast<float>(width);
      const float fy = static_cast<float>(y) / static_cast<float>(height);
      const float shape = 0.5f + 0.5f * std::sin(fx * 9.0f + std::cos(fy * 7.0f) * 2.0f);
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (static_cast<float>(seed >> 28) - 7.5f) * 0.8f;
        const float v =
            255.0f * (0.15f + 0.6f * shape * (0.6f + 0.4f * fy) + 0.2f * fx * static_cast<float>(c) / 2.0f) +
            noise;
        d[(std::size_t{y} * width + x) * 3 + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  return *Image::from_raw(width, height, ChannelLayout::Rgb, SampleType::U8, std::move(d));
}

}  // namespace corvanthel_bench
