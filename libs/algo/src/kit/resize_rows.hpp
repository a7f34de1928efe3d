// Internal: the filtered resize's loops over rows of four-channel float pixels, in one version per
// instruction set chosen at run time. Every version multiplies, then adds, each value on its own
// in the order of the plain loops (no fused operations, no reordering), so all give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvanthel_algo/resample.hpp"

namespace corvanthel_algo::resample::detail {

// Destination pixel x of `out` is the sum over set x's weights of weight × source pixel (the
// source row's first pixel at column `xlo`), from +0 in order, plus the outside weight times
// `background`.
using Horizontal4 = void (*)(const TapSet* sets, std::size_t n, std::int32_t xlo, const float* src,
                             const float* background, float* out);

void horizontal4_base(const TapSet* sets, std::size_t n, std::int32_t xlo, const float* src,
                      const float* background, float* out);
void horizontal4_avx2(const TapSet* sets, std::size_t n, std::int32_t xlo, const float* src,
                      const float* background, float* out);

// Each of the `n` pixels' three colour values times its alpha, in place.
using Premultiply4 = void (*)(float* px, std::size_t n);

void premultiply4_base(float* px, std::size_t n);
void premultiply4_avx2(float* px, std::size_t n);

// Each of the `n` premultiplied pixels' alpha clamped to [0, 1] and its three colour values
// divided by it, or 0 where it is at most 1e-7 (or NaN), in place.
using Unpremultiply4 = void (*)(float* px, std::size_t n);

void unpremultiply4_base(float* px, std::size_t n);
void unpremultiply4_avx2(float* px, std::size_t n);

// The `n` four-byte pixels at `bytes` as premultiplied working values into `out`: each code c
// taken as c / 255 (rounded once, as the division rounds it), then the colours times alpha, the
// bits that decoding and then `premultiply4_base` give. Needs AVX2 with fused multiply-add.
void decode_premultiply8_avx2(const std::uint8_t* bytes, std::size_t n, float* out);

// The versions in use: AVX2 when the processor runs it.
[[nodiscard]] Horizontal4 horizontal4();
[[nodiscard]] Premultiply4 premultiply4();
[[nodiscard]] Unpremultiply4 unpremultiply4();

}  // namespace corvanthel_algo::resample::detail
