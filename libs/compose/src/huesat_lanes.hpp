// The eight- and sixteen-pixel forms of Hue/Saturation (not Colorize), chosen at run time where
// the processor has AVX2 or AVX-512.
#pragma once

#include <cstdint>
#include <vector>

#include "corvanthel_compose/buffer.hpp"

namespace corvanthel_compose::adjust::detail {

// The range tables of hue, saturation and lightness (4096 entries each) as the eight-pixel form
// reads them: per index k, one entry of eight floats, entries k and min(k + 1, 4095) of each table
// in turn, then two zeros; and the longest run of indices [zero_lo, zero_hi] (empty when zero_lo >
// zero_hi) where a lerp reads only entries that are +0 in all three tables, and so gives +0.
struct HueRangeEntries {
  std::vector<float> entries;
  std::int32_t zero_lo = 1, zero_hi = 0;
};
HueRangeEntries hue_range_entries(const float* hue, const float* saturation, const float* light);

// What the per-pixel kernel takes from the adjustment, worked out once for the buffer.
struct HueSatLanes {
  float mk = 1.0f;  // the master saturation factor
  float ml = 0.0f;  // the master lightness, clamped to −1..1
  float hue = 0.0f;
  bool ranged = false;
  bool is_float = false;
  const HueRangeEntries* ranges = nullptr;  // set when ranged
  // Worked out by `hue_sat_lanes`: the saturation, its factor and the hue shift in turns of a
  // pixel that the ranges leave alone (every pixel when not ranged), whether that shift keeps
  // every hue within (−1, 2) before it is wrapped, and the run of hue indices (as a hue of [0, 1]
  // times 4095, truncated) whose pixels the ranges leave alone for certain.
  float sat = 0.0f, k = 1.0f, turn = 0.0f;
  bool turn_near = false;
  std::int32_t plain_lo = 1, plain_hi = 0;
};

// The lanes of an adjustment with the master settings given, `ranges` set when ranged.
HueSatLanes hue_sat_lanes(float mk, float ml, float hue, bool is_float,
                          const HueRangeEntries* ranges);

// Pixels px[0..8) adjusted as the scalar kernel would, those with alpha 0 (or NaN) left alone.
// Returns false, having changed nothing, where a lane needs what only the scalar kernel does
// (huge or non-finite samples, a hue that wraps through fmod): the caller runs those pixels one by
// one.
bool hue_saturation8_avx2(Rgba* px, const HueSatLanes& lanes);
// As hue_saturation8_avx2 on px[0..16), false where any of the sixteen needs the scalar kernel.
bool hue_saturation16_avx2(Rgba* px, const HueSatLanes& lanes);
// The same with AVX-512 on px[0..16) and px[0..32): the same bits as the eight-lane form.
bool hue_saturation16_avx512(Rgba* px, const HueSatLanes& lanes);
bool hue_saturation32_avx512(Rgba* px, const HueSatLanes& lanes);

// The widest form the processor runs (0: the scalar kernel alone, 1: AVX2, 2: AVX-512), or the
// narrower one a test asks for with force_hue_saturation_level (clamped to what the processor
// runs).
int hue_saturation_level();
void force_hue_saturation_level(int level);

}  // namespace corvanthel_compose::adjust::detail
