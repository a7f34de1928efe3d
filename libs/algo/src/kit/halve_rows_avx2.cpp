// The bilinear halving of 8-bit codes a destination row at a time in AVX2: the four source rows
// summed by their eighths as they are read (bytes of two rows side by side, one multiply-add of
// bytes a pair of rows), then each destination pixel's pair of inner columns three times over
// and its two outer ones, shifted into place a register at a time, all in 16-bit words.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "kit/halve_rows.hpp"
#include "kit/resize_rows.hpp"

namespace corvanthel_algo::resample::detail {

namespace {

// The tile column of source column `c`.
std::int64_t tile_of(std::int64_t c) { return c >> 8; }

// The eighths k of the set that 1, 3, 3, 1 over columns 2 X − 1 to 2 X + 2 gives when columns
// are clamped to [lo, hi], and its first column; false when `set` is not that set.
bool is_clamped_halving(const TapSet& set, std::int64_t X, std::int64_t lo, std::int64_t hi) {
  constexpr unsigned kWeights[4] = {1, 3, 3, 1};
  unsigned k[4] = {};
  const std::int64_t first = std::clamp(2 * X - 1, lo, hi);
  for (std::int64_t i = 0; i < 4; ++i) k[std::clamp(2 * X - 1 + i, lo, hi) - first] += kWeights[i];
  const std::int64_t last = std::clamp(2 * X + 2, lo, hi);
  const auto taps = static_cast<std::size_t>(last - first + 1);
  if (set.outside != 0.0f || set.start != first || set.weights.size() != taps) return false;
  for (std::size_t i = 0; i < taps; ++i)
    if (set.weights[i] != static_cast<float>(k[i]) / 8.0f) return false;
  return true;
}

}  // namespace

std::optional<HalvePlan> halve_plan(std::span<const TapSet> xs, std::int32_t dx0, std::int32_t xlo,
                                    std::int32_t xhi) {
  if (xs.empty() || xlo >= xhi) return std::nullopt;
  const std::int64_t n = static_cast<std::int64_t>(xs.size());
  for (std::int64_t x = 0; x < n; ++x)
    if (!is_clamped_halving(xs[static_cast<std::size_t>(x)], dx0 + x, xlo, xhi - 1))
      return std::nullopt;
  HalvePlan plan;
  const std::int64_t d0 = dx0, d1 = dx0 + n;
  const std::int64_t first = d0 & ~std::int64_t{7}, end = (d1 + 7) & ~std::int64_t{7};
  plan.width = xs.size();
  plan.pad = static_cast<std::int32_t>(d0 - first);
  plan.blocks = static_cast<std::size_t>((end - first) / 8);
  const std::int64_t tx_first = tile_of(xlo);
  // A block of eight pixels of the row whose sets are 1, 3, 3, 1 unclamped.
  const auto full = [&](std::int64_t X0) {
    return X0 >= d0 && X0 + 8 <= d1 && 2 * X0 - 1 >= xlo && 2 * X0 + 16 <= xhi - 1;
  };
  // ... whose columns read, 2 X0 − 8 to 2 X0 + 23, lie in one tile column.
  const auto direct = [&](std::int64_t X0) {
    return full(X0) && tile_of(2 * X0 - 8) == tile_of(2 * X0 + 23);
  };
  const auto add_copy = [&](std::int64_t c0, std::int64_t pixels) {
    const auto at = static_cast<std::uint32_t>(plan.copy_bytes);
    for (std::int64_t c = c0; c < c0 + pixels;) {
      HalvePlan::Segment s;
      s.to = at + static_cast<std::uint32_t>((c - c0) * 4);
      const std::int64_t from = std::clamp<std::int64_t>(c, xlo, xhi - 1);
      s.piece = static_cast<std::uint32_t>(tile_of(from) - tx_first);
      s.column = static_cast<std::uint32_t>(from & 255);
      std::int64_t stop = c + 1;
      if (c < xlo || c >= xhi) {
        s.repeat = true;
        while (stop < c0 + pixels && (stop < xlo) == (c < xlo) && (stop >= xhi) == (c >= xhi))
          ++stop;
      } else {
        stop = std::min({c0 + pixels, std::int64_t{xhi}, (tile_of(c) + 1) * 256});
      }
      s.pixels = static_cast<std::uint32_t>(stop - c);
      plan.segments.push_back(s);
      c = stop;
    }
    plan.copy_bytes += static_cast<std::size_t>(pixels) * 4;
    return at;
  };
  for (std::int64_t X0 = first; X0 < end;) {
    HalvePlan::Run run;
    run.x = static_cast<std::int32_t>(X0 - d0);
    if (direct(X0)) {
      std::int64_t stop = X0 + 8;
      while (stop < end && direct(stop) && tile_of(2 * stop) == tile_of(2 * X0)) stop += 8;
      run.blocks = static_cast<std::uint32_t>((stop - X0) / 8);
      run.piece = static_cast<std::uint32_t>(tile_of(2 * X0) - tx_first);
      run.at = static_cast<std::uint32_t>((2 * X0) & 255) * 4;
      plan.runs.push_back(run);
      X0 = stop;
      continue;
    }
    run.copied = true;
    if (full(X0) && full(X0 + 8) && (2 * (X0 + 8)) % 256 == 0) {
      // Two blocks either side of a tile border, from a copy of 32 columns either side of it.
      run.blocks = 2;
      run.at = add_copy(2 * X0 - 16, 64) + 64;
      plan.runs.push_back(run);
      X0 += 16;
      continue;
    }
    run.blocks = 1;
    run.ends = true;
    run.at = add_copy(2 * X0 - 8, 32) + 32;
    plan.runs.push_back(run);
    X0 += 8;
  }
  return plan;
}

void halve_copies(const HalvePlan& plan, const std::uint8_t* const* pieces, std::uint8_t* to) {
  for (const HalvePlan::Segment& s : plan.segments) {
    const std::uint8_t* from = pieces[s.piece] + std::size_t{s.column} * 4;
    std::uint8_t* at = to + s.to;
    if (s.repeat) {
      for (std::uint32_t i = 0; i < s.pixels; ++i) std::memcpy(at + i * 4, from, 4);
    } else if (s.pixels == 32) {
      // A side of a tile border, by a copy of a size known here, which needs no call.
      std::memcpy(at, from, 128);
    } else {
      std::memcpy(at, from, std::size_t{s.pixels} * 4);
    }
  }
}

namespace {

// The four rows' 16 samples from byte `at` summed by their weights (k01: those of rows 0 and 1,
// k23: of rows 2 and 3, a byte each), as the words of the pixels in even places (0, 2, 4, 6) and
// in odd places, one pixel a quarter of a register.
inline void vertical(const std::uint8_t* const* r, std::ptrdiff_t at, __m256i k01, __m256i k23,
                     __m256i& even, __m256i& odd) {
  const auto load = [&](std::size_t t) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[t] + at));
  };
  const __m256i a = load(0), b = load(1), c = load(2), d = load(3);
  const __m256i lo = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), k01),
                                      _mm256_maddubs_epi16(_mm256_unpacklo_epi8(c, d), k23));
  const __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), k01),
                                      _mm256_maddubs_epi16(_mm256_unpackhi_epi8(c, d), k23));
  even = _mm256_unpacklo_epi64(lo, hi);
  odd = _mm256_unpackhi_epi64(lo, hi);
}

// The pixels of `v` one place on, the next register's first coming in last.
inline __m256i shift_down(__m256i v, __m256i next) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, next, 0x21), v, 8);
}

// The pixels of `v` one place back, the last of the register before coming in first.
inline __m256i shift_up(__m256i before, __m256i v) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 8);
}

// Four destination pixels' sums: three times the inner pair and the two outer columns.
inline __m256i sums(__m256i even, __m256i odd, __m256i before, __m256i next) {
  const __m256i inner = _mm256_add_epi16(even, odd);
  return _mm256_add_epi16(_mm256_add_epi16(inner, _mm256_add_epi16(inner, inner)),
                          _mm256_add_epi16(before, next));
}

// `blocks` blocks of eight destination pixels, the source rows from column 2 X of the first
// (readable 32 bytes before it and 64 × blocks + 32 after): their codes into `out` and a word of
// open values a block into `masks`; the blocks with open values are listed in `open`, their count
// returned (written whether or not a block has any: whether it has is as good as random, a
// branch on it mostly mispredicted). Each block asks for the lines of its two last rows four rows
// further down, which the rows after the next read.
std::size_t halve_blocks(const std::uint8_t* const* r, __m256i k01, __m256i k23,
                         std::size_t blocks, std::uint8_t* out, std::uint32_t* masks,
                         std::uint8_t* open_blocks) {
  const __m256i round = _mm256_set1_epi16(512);
  const __m256i low =
      _mm256_setr_epi16(63, 63, 63, -1, 63, 63, 63, -1, 63, 63, 63, -1, 63, 63, 63, -1);
  const __m256i tie = _mm256_setr_epi16(32, 32, 32, 64 * 255, 32, 32, 32, 64 * 255, 32, 32, 32,
                                        64 * 255, 32, 32, 32, 64 * 255);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  __m256i ea, oa, before, unused;
  std::size_t listed = 0;
  vertical(r, -32, k01, k23, unused, before);
  vertical(r, 0, k01, k23, ea, oa);
  for (std::size_t j = 0; j < blocks; ++j) {
    const auto at = static_cast<std::ptrdiff_t>(j * 64);
    __builtin_prefetch(r[2] + at + 4 * 1024, 0, 2);
    __builtin_prefetch(r[3] + at + 4 * 1024, 0, 2);
    __m256i eb, ob, en, on;
    vertical(r, at + 32, k01, k23, eb, ob);
    vertical(r, at + 64, k01, k23, en, on);
    const __m256i sa = sums(ea, oa, shift_up(before, oa), shift_down(ea, eb));
    const __m256i sb = sums(eb, ob, shift_up(oa, ob), shift_down(eb, en));
    // (S + 32) / 64 rounded down: the rounded high half of S × 2^9 / 2^16.
    const __m256i codes = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_mulhrs_epi16(sa, round), _mm256_mulhrs_epi16(sb, round)), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * 32), codes);
    // A colour whose sum ties, and an alpha whose sum is not that of an opaque pixel.
    const __m256i even_a = _mm256_cmpeq_epi16(_mm256_and_si256(sa, low), tie);
    const __m256i even_b = _mm256_cmpeq_epi16(_mm256_and_si256(sb, low), tie);
    const __m256i open =
        _mm256_xor_si256(_mm256_permute4x64_epi64(_mm256_packs_epi16(even_a, even_b), 0xD8), alpha);
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(open));
    masks[j] = mask;
    open_blocks[listed] = static_cast<std::uint8_t>(j);
    listed += mask != 0;
    before = ob;
    ea = en;
    oa = on;
  }
  return listed;
}

// A run's most blocks: those of a tile column.
constexpr std::size_t kMaxRunBlocks = 16;

// Each code's working value times an eighth and times three eighths, the products of the float
// passes.
struct EighthProducts {
  std::array<float, 256> one{}, three{};
};
const EighthProducts kEighthProducts = [] {
  EighthProducts p;
  for (std::size_t c = 0; c < 256; ++c) {
    const float q = corvanthel_base::decode_u8(static_cast<std::uint8_t>(c));
    p.one[c] = 0.125f * q;
    p.three[c] = 0.375f * q;
  }
  return p;
}();

// The code of one colour of an opaque destination pixel by the float passes, its four source
// samples from byte `at` of the rows `r`, four bytes apart, weighted 1/8, 3/8, 3/8, 1/8 across
// and `wy` down (zero for the rows past a set's own): each row's products added from +0 in
// order, then the rows' times their weights, and the sum encoded.
inline std::uint8_t halve_float_sample(const std::uint8_t* const* r, std::ptrdiff_t at,
                                       const float* wy) {
  const EighthProducts& p = kEighthProducts;
  float v = 0.0f;
#pragma GCC unroll 4
  for (std::size_t t = 0; t < 4; ++t) {
    const std::uint8_t* s = r[t] + at;
    float h = 0.0f + p.one[s[0]];
    h += p.three[s[4]];
    h += p.three[s[8]];
    h += p.one[s[12]];
    v += wy[t] * h;
  }
  // Encoded as `encode_u8` encodes a sum that is no NaN, without branches.
  const float clamped = std::min(std::max(v, 0.0f), 1.0f);
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(clamped * 255.0f + 0.5f));
}

}  // namespace

std::size_t halve_row8_avx2(const HalvePlan& plan, const std::uint8_t* const* const* pieces,
                            const std::uint8_t* const* copies, const std::uint8_t* k,
                            const float* wy, std::uint8_t* codes, std::uint32_t* masks,
                            std::uint32_t* flagged, std::size_t& tied_colours) {
  tied_colours = 0;
  const __m256i k01 = _mm256_set1_epi16(static_cast<short>(k[0] | k[1] << 8));
  const __m256i k23 = _mm256_set1_epi16(static_cast<short>(k[2] | k[3] << 8));
  for (const HalvePlan::Run& run : plan.runs) {
    const std::uint8_t* r[4];
    for (std::size_t t = 0; t < 4; ++t)
      r[t] = (run.copied ? copies[t] : pieces[t][run.piece]) + run.at;
    const auto block = static_cast<std::size_t>(run.x + plan.pad) / 8;
    if (run.blocks > kMaxRunBlocks) corvanthel_base::panic("halving run longer than a tile");
    std::array<std::uint8_t, kMaxRunBlocks> open_blocks;
    const std::size_t listed =
        halve_blocks(r, k01, k23, run.blocks, codes + block * 32, masks + block, open_blocks.data());
    if (run.ends) continue;
    // The tied colours of opaque pixels whose sets across are 1, 3, 3, 1 take the float passes
    // here, a colour at a time.
    for (std::size_t i = 0; i < listed; ++i) {
      const std::size_t j = open_blocks[i];
      std::uint32_t& mask = masks[block + j];
      // The values of pixels not opaque stay open; the others' tied colours are given.
      std::uint32_t clear = mask & 0x88888888u;
      clear |= clear >> 1 | clear >> 2 | clear >> 3;
      tied_colours += static_cast<std::size_t>(__builtin_popcount(mask & ~clear));
      for (std::uint32_t tied = mask & ~clear; tied != 0; tied &= tied - 1) {
        const auto v = static_cast<std::uint32_t>(__builtin_ctz(tied));
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(j * 64 + (v / 4) * 8 + v % 4) - 4;
        codes[(block + j) * 32 + v] = halve_float_sample(r, at, wy);
      }
      mask &= clear;
    }
  }
  // The pixels of the first and last blocks outside the row are never open.
  const std::size_t last = plan.blocks - 1;
  masks[0] &= ~0u << (4 * plan.pad);
  const std::size_t tail = (plan.pad + plan.width) - last * 8;
  if (tail < 8) masks[last] &= (1u << (4 * tail)) - 1;
  std::size_t count = 0;
  for (std::size_t b = 0; b < plan.blocks; ++b)
    if (masks[b] != 0)
      count = list_open(masks[b], b * 8 - static_cast<std::size_t>(plan.pad), flagged, count);
  return count;
}

}  // namespace corvanthel_algo::resample::detail
