// Internal: the filtered resize's loops over rows of four-channel float pixels, in one version per
// instruction set chosen at run time. Every version multiplies, then adds, each value on its own
// in the order of the plain loops (no fused operations, no reordering), so all give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void sum_unpremultiply4_base(float* out, const float* const* rows, const float* w, std::size_t taps,
                             std::size_t n);
void sum_unpremultiply4_avx2(float* out, const float* const* rows, const float* w, std::size_t taps,
                             std::size_t n);

// The `n` four-byte pixels at `bytes` as premultiplied working values into `out`: each code c
// taken as c / 255 (rounded once, as the division rounds it), then the colours times alpha, the
// bits that decoding and then `premultiply4_base` give. Needs AVX2 with fused multiply-add.
void decode_premultiply8_avx2(const std::uint8_t* bytes, std::size_t n, float* out);
// The same for `n` pixels of four 16-bit samples (native order), each code taken as c / 65535.
void decode_premultiply16_avx2(const std::uint8_t* bytes, std::size_t n, float* out);

// The horizontal tap sets of a row of four 8-bit samples whose weights are all eighths (k / 8,
// k whole, summing to eight eighths, no outside weight), as whole numbers: each destination
// sample is then the exact sum of k × code, at most 2,040. Four neighbouring destination pixels
// whose sets are equal but for starts two source pixels apart are one group, summed in one
// register; any other pixel is summed on its own. A group or single reads its source bytes from
// `from` on in the piece `src` of the row's pieces (a row given whole is piece 0 alone).
struct EighthTaps {
  struct Group {
    std::uint32_t x = 0;        // the first of the group's four destination pixels
    std::uint32_t from = 0;     // the byte of its first source pixel, from its piece's first
    std::uint32_t pairs = 0;    // pairs of weights a set (an odd count padded with a zero)
    std::uint32_t weights = 0;  // the index of the first pair in `pair_weights`
    std::uint32_t src = 0;      // the piece it reads
    // The next group is its four right-hand neighbours, with the same weights and sources eight
    // pixels on in the same piece.
    bool joins_next = false;
  };
  struct Single {
    std::uint32_t x = 0, from = 0, taps = 0, weights = 0;  // `weights` indexes `weights`
    std::uint32_t src = 0;
  };
  std::vector<Group> groups;
  std::vector<std::int16_t> pair_weights;  // two weights a pair, the first in the low byte
  std::vector<Single> singles;
  std::vector<std::uint8_t> weights;
  // The pieces below this one lie in tiles, where the same columns of later rows follow.
  std::uint32_t tiled = 0;
};

// The two helpers below are compiled into each version's unit with that unit's instructions:
// internal linkage keeps each unit's own copy, where one weak copy of an inline function would
// serve every unit, with the instructions of whichever unit the linker took it from.
namespace {

// The sums of the sets summed on their own (`taps.singles`), which every version takes alike: a
// pixel's four sums in one register of the base instruction set (each at most 2,040, so 16-bit
// lanes hold them), as a nearest-neighbour enlarging sums every pixel on its own.
inline void single_codes8(const EighthTaps& taps, const std::uint8_t* const* pieces,
                          std::uint16_t* out) {
  for (const EighthTaps::Single& s : taps.singles) {
    const std::uint8_t* w = taps.weights.data() + s.weights;
    const std::uint8_t* row = pieces[s.src] + s.from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (std::size_t t = 0; t < s.taps; ++t) {
      std::int32_t px;
      std::memcpy(&px, row + t * 4, 4);
      sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(px), zero),
                                               _mm_set1_epi16(static_cast<short>(w[t]))));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + std::size_t{s.x} * 4), sum);
#else
    for (std::size_t c = 0; c < 4; ++c) {
      unsigned sum = 0;
      for (std::size_t t = 0; t < s.taps; ++t) sum += unsigned{w[t]} * row[t * 4 + c];
      out[std::size_t{s.x} * 4 + c] = static_cast<std::uint16_t>(sum);
    }
#endif
  }
}

// The pixels of a block from pixel `first` whose bits in `mask` (four a pixel) are not all clear,
// appended to `flagged` at `count` as `sum_codes8_avx2` lists them; returns the new count.
inline std::size_t list_open(std::uint64_t mask, std::size_t first, std::uint32_t* flagged,
                             std::size_t count) {
  while (mask != 0) {
    const auto p = static_cast<std::uint32_t>(__builtin_ctzll(mask)) / 4;
    flagged[count++] = (static_cast<std::uint32_t>(first) + p) * 16 +
                       static_cast<std::uint32_t>(mask >> (4 * p) & 15);
    mask &= ~(std::uint64_t{15} << (4 * p));
  }
  return count;
}

}  // namespace

// `body` called with a tap count known when compiling: 2, 3 or 4 as `taps` is, 0 (any) otherwise.
template <typename Body>
auto with_tap_count(std::size_t taps, const Body& body) {
  switch (taps) {
    case 2: return body(std::integral_constant<std::size_t, 2>{});
    case 3: return body(std::integral_constant<std::size_t, 3>{});
    case 4: return body(std::integral_constant<std::size_t, 4>{});
    default: return body(std::integral_constant<std::size_t, 0>{});
  }
}

// The sums of `taps` for a source row of bytes given as `pieces` (each readable where its groups
// and singles read: 8 × (pairs − 1) + 32 bytes from a group's `from`, 4 × taps from a single's,
// and 8 × (pairs − 1) + 64 from the first of two joined groups in the AVX-512 version) into
// `out`, four a destination pixel. Where `further` is not 0, each group that reads a piece in the
// tiles asks for the line `further` bytes past its own (the same columns some rows down) as it
// is summed, which a prefetch may ask for past a piece's end without harm.
void horizontal_codes8_avx2(const EighthTaps& taps, const std::uint8_t* const* pieces,
                            std::size_t further, std::uint16_t* out);

// The `n` pixels of `out` as codes from rows of such sums: each value's sum S over `taps` rows,
// rows[t] times w[t] (eighths whose whole numbers add up to eight), is 64 × 255 times the exact
// filtered working value, whose code is (S + 32) / 64 rounded down unless S is a tie (S mod 64 =
// 32), which the working values round as their float errors fall. A pixel whose alpha sum is not
// 64 × 255 (some source pixel not opaque) or with a tied colour is listed in `flagged` as x × 16
// plus a mask: bits 0 to 2 the tied colours, bit 3 not opaque; their codes are left to the caller.
// Rows and `out` are read and written in blocks of eight pixels past `n`. Returns the count listed.
std::size_t sum_codes8_avx2(const std::uint16_t* const* rows, const std::uint8_t* w,
                            std::size_t taps, std::size_t n, std::uint8_t* out,
                            std::uint32_t* flagged);

// The same two loops in AVX-512 (with its byte and word instructions), eight destination pixels
// a register; `sum_codes8_avx512` reads and writes blocks of 16 pixels past `n`, and writes
// `flagged` in blocks of 16 entries, as far as `n` rounded up to 16.
void horizontal_codes8_avx512(const EighthTaps& taps, const std::uint8_t* const* pieces,
                              std::size_t further, std::uint16_t* out);
std::size_t sum_codes8_avx512(const std::uint16_t* const* rows, const std::uint8_t* w,
                              std::size_t taps, std::size_t n, std::uint8_t* out,
                              std::uint32_t* flagged);

// The codes of `n` colour values of opaque destination pixels by the float passes: value l
// reads, in each of the `ty` rows of bytes `rows` (weights `wy`), the `tx` samples from byte
// from[l] four bytes apart, weighted by xw[x[l] × tx + i] (sets with fewer taps padded with
// zeros); each row's products are added from +0 in tap order, then the rows' times their weights,
// and the sum is encoded. `rows` are readable for 64 bytes past the last sample read.
void tie_codes8_avx2(const std::uint8_t* const* rows, const float* wy, std::size_t ty,
                     const std::int32_t* from, const std::int32_t* x, const float* xw,
                     std::size_t tx, std::size_t n, std::uint8_t* codes);

// The same for all four codes of each of `n` opaque destination pixels, whose sets have at most
// four taps: pixel l reads 16 bytes from byte from[l] of each row, weighted by xw[x[l] × 4 + i]
// (zeros after a set's own), and writes its four codes to out + at[l].
void opaque_codes8_avx2(const std::uint8_t* const* rows, const float* wy, std::size_t ty,
                        const std::int32_t* from, const std::int32_t* x, const float* xw,
                        const std::uint32_t* at, std::size_t n, std::uint8_t* out);

// The same in AVX-512, two pixels a register; the same codes.
void opaque_codes8_avx512(const std::uint8_t* const* rows, const float* wy, std::size_t ty,
                          const std::int32_t* from, const std::int32_t* x, const float* xw,
                          const std::uint32_t* at, std::size_t n, std::uint8_t* out);

// The versions in use: AVX2 when the processor runs it.
[[nodiscard]] Premultiply4 premultiply4();
[[nodiscard]] Unpremultiply4 unpremultiply4();
[[nodiscard]] SumUnpremultiply4 sum_unpremultiply4();

}  // namespace corvanthel_algo::resample::detail
