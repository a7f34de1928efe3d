#include "corvanthel_raw/cr2.hpp"

#include <algorithm>

namespace corvanthel_raw::cr2 {

float clip_level(std::span<const std::uint16_t> samples, std::uint32_t bits) {
  const auto fallback = static_cast<float>((std::uint32_t{1} << std::min<std::uint32_t>(bits, 16)) - 1);
  if (samples.empty()) return fallback;
  const std::size_t n = samples.size(), step = std::max<std::size_t>(1, n / 2'000'000);
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < n; i += step) m = std::max<std::uint32_t>(m, samples[i]);
  if (m == 0) return fallback;
  std::size_t near = 0, sampled = 0;
  for (std::size_t i = 0; i < n; i += step, ++sampled) near += samples[i] + m / 256 >= m;
  if (near * 2000 < sampled) return fallback;
  return static_cast<float>(m) * 0.995f;
}

}  // namespace corvanthel_raw::cr2
