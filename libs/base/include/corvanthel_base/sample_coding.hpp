// Stored 8- and 16-bit sample codes of working values in 0..1, and back.
#pragma once

#include <cstdint>

namespace corvanthel_base {

// min(max, trunc(clamp(v, 0, 1) * max + 0.5)) in single precision, the product and the sum
// rounded separately; NaN gives 0. `max` is a whole number below 2^32.
[[nodiscard]] constexpr std::uint32_t encode_sample(float v, float max) {
  if (!(v == v)) return 0;
  const float c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  const float scaled = c * max;
  const float rounded = scaled + 0.5f;
  const auto t = static_cast<std::uint32_t>(rounded);
  const auto m = static_cast<std::uint32_t>(max);
  return t < m ? t : m;
}

// The 8-bit code of a working value: min(255, trunc(clamp(v, 0, 1) * 255 + 0.5)); NaN gives 0.
[[nodiscard]] constexpr std::uint8_t encode_u8(float v) {
  return static_cast<std::uint8_t>(encode_sample(v, 255.0f));
}

// The 16-bit code of a working value: min(65535, trunc(clamp(v, 0, 1) * 65535 + 0.5)); NaN
// gives 0.
[[nodiscard]] constexpr std::uint16_t encode_u16(float v) {
  return static_cast<std::uint16_t>(encode_sample(v, 65535.0f));
}

// Working values of stored codes (true divisions, not multiplications by a reciprocal).
[[nodiscard]] constexpr float decode_u8(std::uint8_t code) {
  return static_cast<float>(code) / 255.0f;
}
[[nodiscard]] constexpr float decode_u16(std::uint16_t code) {
  return static_cast<float>(code) / 65535.0f;
}

}  // namespace corvanthel_base
