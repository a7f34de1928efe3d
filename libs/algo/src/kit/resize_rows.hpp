// Internal: the filtered resize's loops over rows of four-channel float pixels, in one version per
// instruction set chosen at run time. Every version multiplies, then adds, each value on its own
// in the order of the plain loops (no fused operations, no reordering), so all give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvanthel_algo/resample.hpp"

namespace corvanthel_algo::resample::detail {

// Destination pixel x of `out` is the sum over set x's weights of weight × source pixel (the
// source row's first pixel at column `xlo`), from +0 in order, plus the outside weight times
// `background`.

void horizontal4_base(const TapSet* sets, std::size_t n, std::int32_t xlo, const float* src,
                      const float* background, float* out);

// A row's tap sets laid out once for `horizontal4_avx2`: the destination pixels in steps of two
// neighbours whose sets have as many weights (their weights side by side, tap by tap) or of one,
// and where four such pairs of one size follow one another, the first marked as leading them.
// A run of destination pixels whose sets are equal but for a start two source pixels on from the
// last (an even number of weights, at most `kMaxRunTaps`, the same outside weight), as a halving
// resize gives all but the edge pixels, is one step of `run` pixels holding the weights once.
struct PairedTaps {
  static constexpr std::uint32_t kMaxRunTaps = 12;
  struct Step {
    std::uint32_t x = 0;         // the step's first destination pixel
    std::uint32_t a = 0, b = 0;  // each pixel's first source float, from the row's first
    std::uint32_t taps = 0;      // weights a set
    std::uint32_t weights = 0;   // the index of the step's first weight
    float outside_a = 0.0f, outside_b = 0.0f;
    std::uint32_t run = 0;    // pixels of a run of equal sets (an even number), else 0
    std::uint8_t pixels = 1;  // 1 or 2 (2 for a run)
    bool leads_four = false;
  };
  std::vector<Step> steps;
  std::vector<float> weights;

  [[nodiscard]] static PairedTaps of(const TapSet* sets, std::size_t n, std::int32_t xlo);
};

void horizontal4_avx2(const PairedTaps& taps, const float* src, const float* background,
                      float* out);

// Each of the `n` pixels' three colour values times its alpha, in place.
using Premultiply4 = void (*)(float* px, std::size_t n);

void premultiply4_base(float* px, std::size_t n);
void premultiply4_avx2(float* px, std::size_t n);

// Each of the `n` premultiplied pixels' alpha clamped to [0, 1] and its three colour values
// divided by it, or 0 where it is at most 1e-7 (or NaN), in place.
using Unpremultiply4 = void (*)(float* px, std::size_t n);

void unpremultiply4_base(float* px, std::size_t n);
void unpremultiply4_avx2(float* px, std::size_t n);

// The `n` four-channel pixels of `out` summed over `taps` rows, rows[t] times w[t] added in that
// order to a sum that starts at +0 (the bits of the blur kit's row sums), then divided by alpha
// as `unpremultiply4_base` does. `out` is only written.
using SumUnpremultiply4 = void (*)(float* out, const float* const* rows, const float* w,
                                   std::size_t taps, std::size_t n);

void sum_unpremultiply4_base(float* out, const float* const* rows, const float* w,
                             std::size_t taps, std::size_t n);
void sum_unpremultiply4_avx2(float* out, const float* const* rows, const float* w,
                             std::size_t taps, std::size_t n);

// The `n` four-byte pixels at `bytes` as premultiplied working values into `out`: each code c
// taken as c / 255 (rounded once, as the division rounds it), then the colours times alpha, the
// bits that decoding and then `premultiply4_base` give. Needs AVX2 with fused multiply-add.
void decode_premultiply8_avx2(const std::uint8_t* bytes, std::size_t n, float* out);
// The same for `n` pixels of four 16-bit samples (native order), each code taken as c / 65535.
void decode_premultiply16_avx2(const std::uint8_t* bytes, std::size_t n, float* out);

// The versions in use: AVX2 when the processor runs it.
[[nodiscard]] Premultiply4 premultiply4();
[[nodiscard]] Unpremultiply4 unpremultiply4();
[[nodiscard]] SumUnpremultiply4 sum_unpremultiply4();

}  // namespace corvanthel_algo::resample::detail
