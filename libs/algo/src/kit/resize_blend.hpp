// Internal: the filtered resize of four 8-bit samples with alpha where every destination pixel
// blends at most two neighbouring source pixels on each axis (bilinear enlarging), from sums of
// the codes themselves. Such a sum, times the float weights, lies within a few millionths of a
// code of the exact filtered value, and the float passes' value within a few more: where the exact
// value times 255 is further than that from a rounding boundary, both round to the same code, the
// code of the sum. Only the pixels near a boundary, or not opaque, take the float passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_algo/resample.hpp"

namespace corvanthel_algo::resample::detail {

// A tap set as a blend of two neighbouring source indices: `first` and the one after it, with
// weights `w[0]` and `w[1]` (either may be zero), when every weight of the set that is not zero
// falls on those two, none is negative, it has no outside weight, at most four weights in all,
// and its weights add up to one within 2^-23 (the bounds the codes' error margin is made for).
struct Blend {
  std::int64_t first = 0;
  float w[2] = {0.0f, 0.0f};
  std::size_t taps = 0;  // the weights that are not zero, 1 or 2
};

[[nodiscard]] std::optional<Blend> blend_of(const TapSet& set);

// A row's horizontal sets laid out for `blend_horizontal_avx2`, two destination pixels a step:
// each pixel's first source byte (from the row's first pixel), how many source pixels the
// second's first lies past the first's (0 to 2, so that one load of four source pixels holds
// both pixels' pairs), and per step 16 weights, the first source pixel's for both destination
// pixels (three colour lanes and a one in the alpha lane) and then the second's. A set that is
// not a blend (or one whose pixel lies further from its step's other) reads the other's source
// pixels with zero weights and an alpha lane that is never opaque, so that its pixel always takes
// the float passes.
struct BlendTaps {
  std::size_t pixels = 0;              // destination pixels
  std::size_t exact = 0;               // of them, the sets that are not blends
  std::vector<std::uint8_t> exact_at;  // 1 for each pixel whose set is not a blend
  std::vector<std::uint32_t> from;     // two a step
  std::vector<std::uint8_t> reach;     // one a step
  std::vector<float> weights;          // 16 a step

  // The layout of `n` destination pixels, whose steps `fill` writes.
  [[nodiscard]] static BlendTaps sized(std::size_t n);
  // Steps [first, end) from `xs` (from source column `xlo`; a blend whose second pixel is column
  // `xhi`, past the row with a zero weight, reads the opaque pixel the row's copy has there);
  // returns how many of their pixels are exact, which the caller adds to `exact`. Separate runs
  // of steps may be written at once from several threads.
  std::size_t fill(std::span<const TapSet> xs, std::int32_t xlo, std::size_t first,
                   std::size_t end);
};

// The destination pixels' sums of one source row of codes (from its first pixel at `row`, the
// sets' column `xlo`, readable 16 bytes from each step's first source pixel): each colour lane the
// weights times the codes, w0 × c0 then plus w1 × c1 (fused), and the alpha lane the two alpha
// codes less 510, zero exactly where both are opaque. `out` takes four floats a pixel, written in
// pairs (an odd count writes one pixel more).
void blend_horizontal_avx2(const BlendTaps& taps, const std::uint8_t* row, float* out);

// The codes of `n` destination pixels from `taps` (1 or 2) rows of such sums, `rows[t]` times
// `w[t]`, into `out` (four bytes a pixel), and the pixels whose codes only the float passes give
// listed in `flagged` (their codes left to the caller): a pixel not opaque in a source pixel the
// row's weights reach, or with a colour whose sum lies within 4/4096 of a code of a rounding
// boundary. Rows and `out` are read and written in blocks of eight pixels past `n`; returns the
// count listed.
std::size_t blend_codes_avx2(const float* const* rows, const float* w, std::size_t taps,
                             std::size_t n, std::uint8_t* out, std::uint32_t* flagged);

// The four codes of each of the `n` destination pixels `pixels` by the float passes, their x sets
// blends of `taps` (not exact ones) read from each of the `ty` rows of codes `rows` whose y set
// weights (not zero) are `wy`: each source pixel decoded and premultiplied, w0 times the first
// plus w1 times the second, the rows' times their weights added, divided by alpha and encoded. A
// set's weights left out are zeros, whose products change no sum: the bits of the float passes.
void blend_pass_codes_avx2(const BlendTaps& taps, const std::uint32_t* pixels, std::size_t n,
                           const std::uint8_t* const* rows, const float* wy, std::size_t ty,
                           std::uint8_t* out);

// The four codes of a destination pixel by the float passes: x set `xset` read from byte `from`
// of each of the y set's rows of codes `rows` (all its taps, zero weights included), each source
// pixel decoded and premultiplied, summed over the x set's weights from +0, its outside weight
// times `background` (premultiplied) added, then summed over the y set's weights from +0 (which
// has no outside weight), divided by alpha and encoded: the bits of the separate passes.
void float_pass_codes(const TapSet& xset, std::size_t from, const TapSet& yset,
                      const std::uint8_t* const* rows, const float* background, std::uint8_t* out);

}  // namespace corvanthel_algo::resample::detail
