// The vector forms of Hue/Saturation (not Colorize), eight to thirty-two pixels at a time, chosen
// at run time where the processor has AVX2 or AVX-512.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_compose/buffer.hpp"

namespace corvanthel_doc::adjust {
struct Adjustment;
}  // namespace corvanthel_doc::adjust

namespace corvanthel_compose::adjust::detail {

// The range tables of hue, saturation and lightness (4096 entries each) as the vector forms read
// them: per index k, one entry of eight floats, entries k and min(k + 1, 4095) of each table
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

// The Normal mix of an unmasked adjustment layer at opacity k > 0 into its backdrop, fused with
// the adjustment: each colour value moved the fraction k of the way to the adjusted one (alpha
// kept), then with `quantised` every value v rounded to floor(v q + 0.5) / q.
struct HueSatMix {
  float k = 1.0f;
  bool quantised = false;
  float q = 1.0f;
};

// Pixels px[0..8) adjusted as the scalar kernel would, those with alpha 0 (or NaN) left alone, and
// with `mix` mixed back into what they were. Returns false, having changed nothing, where a lane
// needs what only the scalar kernel does (huge or non-finite samples, a hue that wraps through
// fmod): the caller runs those pixels one by one.
bool hue_saturation8_avx2(Rgba* px, const HueSatLanes& lanes, const HueSatMix* mix);
// As hue_saturation8_avx2 on px[0..16), false where any of the sixteen needs the scalar kernel.
bool hue_saturation16_avx2(Rgba* px, const HueSatLanes& lanes, const HueSatMix* mix);
// The same with AVX-512 on px[0..16) and px[0..32): the same bits as the eight-lane form.
bool hue_saturation16_avx512(Rgba* px, const HueSatLanes& lanes, const HueSatMix* mix);
bool hue_saturation32_avx512(Rgba* px, const HueSatLanes& lanes, const HueSatMix* mix);

// As hue_saturation32_avx512 and hue_saturation16_avx2 on as many opaque pixels of 8-bit RGBA
// codes: each decoded as surfaces decode, adjusted, mixed by `mix` (quantised by steps of 1/255)
// and encoded into `out` as surfaces encode. False, having written nothing, where a pixel is not
// opaque or needs the scalar kernel.
bool hue_saturation_codes32_avx512(const std::uint8_t* in, std::uint8_t* out,
                                   const HueSatLanes& lanes, const HueSatMix& mix);
bool hue_saturation_codes16_avx2(const std::uint8_t* in, std::uint8_t* out,
                                 const HueSatLanes& lanes, const HueSatMix& mix);

// Pixels of 8-bit RGBA codes in[0..n) under a Hue/Saturation adjustment (of that kind) at 8 bits,
// adjusted, mixed by `mix` (quantised by steps of 1/255) and encoded into `out` by the widest
// vector form, in groups (32 pixels with AVX-512, 16 with AVX2). The runs of pixels left unwritten
// (first pixel and count: groups with a pixel not opaque or needing the scalar kernel, the pixels
// after the last group, all of them without a vector form, with Colorize or with another mix) are
// added to `left`.
using Run = std::pair<std::size_t, std::size_t>;
void hue_saturation_codes(const corvanthel_doc::adjust::Adjustment& adjustment,
                          const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                          const HueSatMix& mix, std::vector<Run>& left);

// A Hue/Saturation adjustment (of that kind) applied at `depth` to a copy of `buffer` and mixed
// back into it by `mix`, in one pass: the bits of the copy adjusted by apply_depth and mixed by
// the Normal mix with its quantisation.
void hue_saturation_mixed(const corvanthel_doc::adjust::Adjustment& adjustment, Buffer& buffer,
                          std::optional<corvanthel_color::SampleType> depth, const HueSatMix& mix);

// The widest form the processor runs (0: the scalar kernel alone, 1: AVX2, 2: AVX-512), or the
// narrower one a test asks for with force_hue_saturation_level (clamped to what the processor
// runs).
int hue_saturation_level();
void force_hue_saturation_level(int level);

}  // namespace corvanthel_compose::adjust::detail
