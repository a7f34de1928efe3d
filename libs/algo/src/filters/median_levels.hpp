// The disc median of 8-bit levels that Median and Dust & Scratches are built on, for the codes of
// an 8-bit surface and for working values that are all 8-bit levels, and of 16-bit codes for
// working values that are all 16-bit codes. Windows of levels that lie inside their plane are
// selected bit by bit, many samples at once: the sought level is built from its top bit down,
// each bit kept where fewer samples of the window than the rank lie below the level with that bit
// set. The lane types of median_levels.cpp (the build's own instructions) and of
// median_levels_avx2.cpp (AVX2) run the templates below, each in its unit's anonymous namespace,
// so that no instantiation is shared between units compiled for different processors. Larger
// windows, windows that reach past their plane, and 16-bit codes slide a histogram along each
// row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::noise::detail {

// Channel-interleaved levels covering `rect`, row after row; positions outside it count as level
// 0.
struct LevelPlane {
  const std::uint8_t* levels = nullptr;
  corvanthel_geom::Rect rect;
  std::size_t channels = 0;
};

// Channel-interleaved 16-bit codes covering `rect`, row after row; positions outside it count as
// code 0.
struct CodePlane {
  const std::uint16_t* codes = nullptr;
  corvanthel_geom::Rect rect;
  std::size_t channels = 0;
};

// Output rows of the median: `rows` rows of `width` pixels from (x0, y0) on, written to `out`
// one after the other. The window of (x, y) covers, for n = 0 .. 2r, row y − r + n and columns
// x − half[n] .. x + half[n]; each sample takes the `rank`-th smallest (from 1) level or code of
// its channel there.
template <typename Out>
struct MedianJobOf {
  std::int64_t x0 = 0, y0 = 0;
  std::size_t width = 0, rows = 0;
  std::int64_t r = 0;
  const std::int64_t* half = nullptr;
  std::size_t count = 0;  // the window's positions: the sum of 2 half[n] + 1
  std::size_t rank = 1;
  Out* out = nullptr;
};
using MedianJob = MedianJobOf<std::uint8_t>;
using CodeMedianJob = MedianJobOf<std::uint16_t>;

// The median levels of `job` over `plane`.
void median_levels(const LevelPlane& plane, const MedianJob& job);

// The median codes of `job` over `plane`: a histogram of the 65536 codes slides along each row,
// with 256 coarse counts of 256 codes each, so that the sought code is found from the last
// column's in steps that skip whole coarse bins. The work per sample grows with the window's
// height, not its area.
void median_codes16(const CodePlane& plane, const CodeMedianJob& job);

// The level the bit-by-bit selection runs at: the best this processor has, which tests lower to
// run every level. Every level gives the same levels.
corvanthel_base::simd::LevelSwitch& median_simd();

// Windows of at most this many positions (radius 8) are selected bit by bit: each lane counts in
// a byte. Up to there the selection, whose cost grows with the window's area, still does less
// work than the histograms, whose cost grows with its height (radius 8: 1.8 s against 2.8 s on
// 24 megapixels of RGBA, one thread).
inline constexpr std::size_t kMostSelected = 255;

// The bit-by-bit selection over rows whose windows (every half width at most r) lie inside
// them: `first` points at the plane's level of the first output row's window corner (x0 − r,
// y0 − r), rows `stride` levels apart; each row's windows span (width + 2r) × channels levels.
struct SelectRows {
  const std::uint8_t* first = nullptr;
  std::size_t stride = 0;
  std::size_t channels = 0;
  std::size_t width = 0, rows = 0;
  std::int64_t r = 0;
  const std::int64_t* half = nullptr;
  std::size_t rank = 1;
  std::uint8_t* out = nullptr;
};

// The selection with AVX2.
void select_rows_avx2(const SelectRows& job);

// Output rows a block of the selection works at once: the levels it reads, flipped to signed
// bytes, stay in the core's own cache.
inline constexpr std::size_t kSelectBlock = 16;

// The `rank`-th smallest level (from 1) of K vectors of samples at once, K × `Lanes::N` samples
// from `at` on: sample s reads the flipped levels at `at` + s + off[i] for i below `count`.
// `below_rank` holds rank − 1 in every lane. Each vector's counts run on their own, side by side.
template <typename Lanes, std::size_t K>
inline void select_vectors(const std::int8_t* at, const std::ptrdiff_t* off, std::size_t count,
                           typename Lanes::V below_rank, std::uint8_t* to) {
  using V = typename Lanes::V;
  constexpr std::size_t N = Lanes::N;
  const V flip = Lanes::splat(std::int8_t(-128));
  V p[K], t[K], n[K];
#pragma GCC unroll 4
  for (std::size_t k = 0; k < K; ++k) p[k] = Lanes::splat(0);
  for (int bit = 7; bit >= 0; --bit) {
    const V b = Lanes::splat(std::int8_t(std::uint8_t(1u << bit)));
    // The candidate level with this bit set, flipped as the levels are.
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k) {
      t[k] = Lanes::bit_xor(Lanes::bit_or(p[k], b), flip);
      n[k] = Lanes::splat(0);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::int8_t* q = at + off[i];
#pragma GCC unroll 4
      for (std::size_t k = 0; k < K; ++k)
        n[k] = Lanes::sub(n[k], Lanes::gt(t[k], Lanes::load(q + k * N)));
    }
    // Fewer samples than the rank below the candidate: the sought level is at least it.
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k)
      p[k] =
          Lanes::bit_or(p[k], Lanes::bit_and(b, Lanes::eq(Lanes::min_u(n[k], below_rank), n[k])));
  }
#pragma GCC unroll 4
  for (std::size_t k = 0; k < K; ++k) Lanes::store(to + k * N, p[k]);
}

// The selection of `job` with the vectors of `Lanes`: `Lanes::V` holds `Lanes::N` signed bytes,
// and `load`, `store`, `splat`, `gt` (signed), `sub`, `bit_or`, `bit_and`, `bit_xor`, `min_u` and
// `eq` are its byte operations. `flipped` is storage for (kSelectBlock + 2r) rows of the span,
// `off` for the window's positions.
template <typename Lanes>
void select_rows(const SelectRows& job, std::int8_t* flipped, std::ptrdiff_t* off) {
  using V = typename Lanes::V;
  constexpr std::size_t N = Lanes::N;
  const std::size_t c = job.channels;
  const auto r = std::size_t(job.r);
  const std::size_t span = (job.width + 2 * r) * c;
  const std::size_t samples = job.width * c;
  // The window's positions in a block's flipped rows, from its corner.
  std::size_t count = 0;
  for (std::size_t k = 0; k <= 2 * r; ++k) {
    const auto w = std::size_t(job.half[k]);
    for (std::size_t i = 0; i <= 2 * w; ++i)
      off[count++] = std::ptrdiff_t(k * span + (r - w + i) * c);
  }
  const V flip = Lanes::splat(std::int8_t(-128));
  const V below_rank = Lanes::splat(std::int8_t(std::uint8_t(job.rank - 1)));
  // A row shorter than one vector, sample by sample with the same rule.
  const auto single = [&](const std::int8_t* at, std::uint8_t* to) {
    unsigned p = 0;
    for (int bit = 7; bit >= 0; --bit) {
      const unsigned t = p | (1u << bit);
      std::size_t n = 0;
      for (std::size_t i = 0; i < count; ++i) n += unsigned(std::uint8_t(at[off[i]]) ^ 0x80u) < t;
      if (n < job.rank) p = t;
    }
    *to = std::uint8_t(p);
  };
  for (std::size_t y = 0; y < job.rows; y += kSelectBlock) {
    const std::size_t block = job.rows - y < kSelectBlock ? job.rows - y : kSelectBlock;
    for (std::size_t k = 0; k < block + 2 * r; ++k) {
      const std::uint8_t* from = job.first + (y + k) * job.stride;
      std::int8_t* to = flipped + k * span;
      std::size_t i = 0;
      for (; i + N <= span; i += N)
        Lanes::store(
            reinterpret_cast<std::uint8_t*>(to + i),
            Lanes::bit_xor(Lanes::load(reinterpret_cast<const std::int8_t*>(from + i)), flip));
      for (; i < span; ++i) to[i] = std::int8_t(from[i] ^ 0x80u);
    }
    for (std::size_t j = 0; j < block; ++j) {
      const std::int8_t* at = flipped + j * span;
      std::uint8_t* to = job.out + (y + j) * samples;
      if (samples < N) {
        for (std::size_t s = 0; s < samples; ++s) single(at + s, to + s);
        continue;
      }
      std::size_t s = 0;
      for (; s + 4 * N <= samples; s += 4 * N)
        select_vectors<Lanes, 4>(at + s, off, count, below_rank, to + s);
      for (; s + N <= samples; s += N)
        select_vectors<Lanes, 1>(at + s, off, count, below_rank, to + s);
      // The last samples from a vector that ends at the row's end (its first ones again).
      if (s < samples)
        select_vectors<Lanes, 1>(at + samples - N, off, count, below_rank, to + samples - N);
    }
  }
}

}  // namespace corvanthel_algo::noise::detail
