// The eight-pixel form of Hue/Saturation (not Colorize), chosen at run time where the processor
// has AVX2.
#pragma once

#include <cstdint>
#include <vector>

#include "corvanthel_compose/buffer.hpp"

namespace corvanthel_compose::adjust::detail {

// What the per-pixel kernel takes from the adjustment, worked out once for the buffer.
struct HueSatLanes {
  float mk = 1.0f;  // the master saturation factor
  float ml = 0.0f;  // the master lightness, clamped to −1..1
  float hue = 0.0f;
  bool ranged = false;
  bool is_float = false;
  const float* tables[3] = {};  // the range tables of hue, saturation and lightness (4096 each)
  // Bit k of word k / 32 set where entries k and min(k + 1, 4095) of all three tables are +0, so
  // that a lerp there gives +0 without reading them (`hue_range_zeros`).
  const std::uint32_t* zeros = nullptr;
};

// The bits of `HueSatLanes::zeros` for three range tables of 4096 entries (128 words).
std::vector<std::uint32_t> hue_range_zeros(const float* hue, const float* saturation,
                                           const float* light);

// Pixels px[0..8) adjusted as the scalar kernel would, those with alpha 0 (or NaN) left alone.
// Returns false, having changed nothing, where a lane needs what only the scalar kernel does
// (huge or non-finite samples, a hue that wraps through fmod): the caller runs those pixels one by
// one.
bool hue_saturation8_avx2(Rgba* px, const HueSatLanes& lanes);

// Whether the processor runs the eight-pixel form; false when a test asks for the scalar one.
bool hue_saturation_lanes_enabled();
void force_hue_saturation_scalar(bool scalar);

}  // namespace corvanthel_compose::adjust::detail
