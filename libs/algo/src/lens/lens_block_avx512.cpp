// The remap's inner loops with AVX-512 (this unit is compiled with -mavx512f and without
// contraction: fused multiply-adds would change the results' bits): the lens map eight pixels at a
// time, through the arithmetic `LensMap::sample` shares, so the samples are its own, bit for bit;
// the bicubic values of plain RGB pixels sixteen at a time, each lane doing the operations of the
// AVX2 loop in its order, so that the values are that loop's own; and the decoding of 8-bit RGB
// regions into planes, sixteen pixels at a time.
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12 takes the undefined vectors that many AVX-512 intrinsics start from for uninitialised
// values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "lens/lens_block.hpp"
#include "lens/lens_kernel.hpp"
#include "lens/lens_map_lanes.hpp"

namespace corvanthel_algo::lens::detail {

namespace {

typedef double D8 __attribute__((vector_size(64)));
// Sixteen floats, as a template argument may take them (unlike `__m512`, whose attributes it
// would drop).
typedef float F16 __attribute__((vector_size(64)));

// Lanes of eight doubles; a condition is a lane of all ones or zeros, as the comparisons of
// lens_kernel.hpp give it.
struct EightLanes : LanesOf<EightLanes, D8, decltype(D8{} > D8{}), 8> {
  [[gnu::always_inline]] static __m512d raw(V v) { return reinterpret_cast<__m512d>(v); }
  [[gnu::always_inline]] static V cooked(__m512d v) { return reinterpret_cast<V>(v); }
  [[gnu::always_inline]] static __mmask8 mask(M m) {
    const auto i = reinterpret_cast<__m512i>(m);
    return _mm512_test_epi64_mask(i, i);
  }
  [[gnu::always_inline]] static V pick(M m, V a, V b) {
    return cooked(_mm512_mask_blend_pd(mask(m), raw(b), raw(a)));
  }
  [[gnu::always_inline]] static V root(V v) { return cooked(_mm512_sqrt_pd(raw(v))); }
  [[gnu::always_inline]] static int bits(M m) { return mask(m); }
  [[gnu::always_inline]] static void store(double* p, V v) { _mm512_storeu_pd(p, raw(v)); }
  [[gnu::always_inline]] static void store_n(double* p, V v, std::size_t n) {
    _mm512_mask_storeu_pd(p, static_cast<__mmask8>((1u << n) - 1u), raw(v));
  }
  [[gnu::always_inline]] static V min(V a, V b) { return cooked(_mm512_min_pd(raw(a), raw(b))); }
  [[gnu::always_inline]] static V max(V a, V b) { return cooked(_mm512_max_pd(raw(a), raw(b))); }
};

}  // namespace

void map_block_avx512(const LensTerms& terms, const corvanthel_geom::Rect& r, bool without_base,
                      BlockSamples& out) {
  map_block_with<EightLanes>(terms, r, without_base, out);
}

void decode_u8_rgb_avx512(const std::uint8_t* px, std::size_t n, float* r, float* g, float* b) {
  // Bytes 3k + c of a 128-bit half gathered as channel c's four codes, one 32-bit word each;
  // `late` for a half loaded four bytes early.
  const __m256i gather = _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1, 0,
                                          3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
  const __m256i late = _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1, 4,
                                        7, 10, 13, 5, 8, 11, 14, 6, 9, 12, 15, -1, -1, -1, -1);
  const __m256i words = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // code / 255 rounded once: the product q with 1 / 255 in single precision is within a unit of
  // the quotient, its remainder code − 255·q is exact as one fused step, and q plus the
  // remainder's product with 1 / 255, rounded once, is the quotient rounded for every code (the
  // caller checks that with `decodes_as_u8_rgb`). Fused on purpose, unlike the rest of the unit.
  const __m512 inverse = _mm512_set1_ps(1.0f / 255.0f), scale = _mm512_set1_ps(255.0f);
  // Eight pixels' codes from 24 bytes whose second 16 start at `high`: R0-7, G0-7, B0-7 as
  // 64-bit words.
  const auto planar = [&](const std::uint8_t* at, const std::uint8_t* high, __m256i pick) {
    const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high),
                                              reinterpret_cast<const __m128i*>(at));
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, pick), words);
  };
  const auto decode = [&](__m128i codes) {
    const __m512 c = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(codes));
    const __m512 q = _mm512_mul_ps(c, inverse);
    return _mm512_fmadd_ps(_mm512_fnmadd_ps(q, scale, c), inverse, q);
  };
  // Pixels i to i + 15 from their 48 bytes: the second eight's second 16 are read four early.
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const std::uint8_t* const at = px + 3 * i;
    const __m256i a = planar(at, at + 12, gather), c = planar(at + 24, at + 32, late);
    const __m128i rg_a = _mm256_castsi256_si128(a), rg_c = _mm256_castsi256_si128(c);
    _mm512_storeu_ps(r + i, decode(_mm_unpacklo_epi64(rg_a, rg_c)));
    _mm512_storeu_ps(g + i, decode(_mm_unpackhi_epi64(rg_a, rg_c)));
    _mm512_storeu_ps(b + i, decode(_mm_unpacklo_epi64(_mm256_extracti128_si256(a, 1),
                                                      _mm256_extracti128_si256(c, 1))));
  }
  // The rest, when the run has eight pixels, in steps of eight ending at the run's end, the last
  // over pixels already done.
  const auto eight = [&](std::size_t at_pixel) {
    const std::uint8_t* const at = px + 3 * at_pixel;
    const __m256i v = planar(at, at + 8, late);
    const __m512d rg = _mm512_castps_pd(decode(_mm256_castsi256_si128(v)));
    _mm256_storeu_ps(r + at_pixel, _mm256_castpd_ps(_mm512_castpd512_pd256(rg)));
    _mm256_storeu_ps(g + at_pixel, _mm256_castpd_ps(_mm512_extractf64x4_pd(rg, 1)));
    _mm256_storeu_ps(b + at_pixel, _mm512_castps512_ps256(decode(_mm256_extracti128_si256(v, 1))));
  };
  if (n >= 8) {
    for (; i + 8 < n; i += 8) eight(i);
    if (i < n) eight(n - 8);
    return;
  }
  for (px += 3 * i; i < n; ++i, px += 3) {
    r[i] = float(px[0]) / 255.0f;
    g[i] = float(px[1]) / 255.0f;
    b[i] = float(px[2]) / 255.0f;
  }
}

void rgb_inside_avx512(const RgbInside& job) {
  const BlockSamples& s = *job.samples;
  const std::size_t n = s.count, bw = job.block_width, width = job.width, stride = job.stride;
  const RgbPoints points(s);
  const auto& [xs, ys, gains, has] = points;
  const float* const planes = job.planes;
  const bool clamp01 = job.clamp01;
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512d ox = _mm512_set1_pd(job.x0 + 0.5), oy = _mm512_set1_pd(job.y0 + 0.5);
  // Sixteen doubles from `p` as floats, `count` of them (the rest read as zero). Sixteen are
  // read by plain loads, fewer by masked ones: a masked load costs far more than a plain one on
  // some processors, and this is done seven times for every sixteen pixels.
  const auto narrow = [&](const double* p, const __m512d origin, std::size_t count) {
    __m512d lo, hi;
    if (count >= 16) {
      lo = _mm512_loadu_pd(p);
      hi = _mm512_loadu_pd(p + 8);
    } else {
      lo = _mm512_maskz_loadu_pd(static_cast<__mmask8>(count >= 8 ? 0xFF : (1u << count) - 1u), p);
      hi = _mm512_maskz_loadu_pd(static_cast<__mmask8>(count <= 8 ? 0 : (1u << (count - 8)) - 1u),
                                 p + 8);
    }
    const __m256 a = _mm512_cvtpd_ps(_mm512_sub_pd(lo, origin));
    const __m256 b = _mm512_cvtpd_ps(_mm512_sub_pd(hi, origin));
    return _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(a)), _mm256_castps_pd(b), 1));
  };
  // The sixteen taps lie inside when 1 ≤ position < size − 2 on both axes.
  const __m512 one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps();
  const __m512 k255 = _mm512_set1_ps(255.0f), half = _mm512_set1_ps(0.5f);
  const __m512 x_end = _mm512_set1_ps(float(width) - 2.0f),
               y_end = _mm512_set1_ps(float(job.height) - 2.0f);
  const __m512i row = _mm512_set1_epi32(static_cast<std::int32_t>(width));
  const __m512i corner = _mm512_set1_epi32(static_cast<std::int32_t>(width) + 1);
  // Sixteen pixels' three channels interleaved into 48 values: per output vector, red and green
  // picked into their lanes first, then blue.
  alignas(64) std::int32_t pick_rg[3][16], pick_b[3][16];
  for (int v = 0; v < 3; ++v)
    for (int l = 0; l < 16; ++l) {
      const int p = 16 * v + l, pixel = p / 3, channel = p % 3;
      pick_rg[v][l] = channel == 0 ? pixel : channel == 1 ? 16 + pixel : 0;
      pick_b[v][l] = channel == 2 ? 16 + pixel : l;
    }
  // A row is done in pieces of up to `kPiece` pixels, in two passes as in the AVX2 loop: first
  // the column and row of every pixel's taps' centre and its fractions in the three channels,
  // sixteen pixels at a time, then their weights and sums (with the taps' offsets where the rows
  // are not shared). The weights are made where they are used: storing four of them for each
  // fraction would take longer than making them again.
  constexpr std::size_t kPiece = 64, kGroups = kPiece / 16;
  alignas(64) std::int32_t columns[3][kPiece], lines[3][kPiece];
  alignas(64) float txs[3][kPiece], tys[3][kPiece];
  // Per group, the pixels inside after each channel, and after all three.
  unsigned ins[3][kGroups], insides[kGroups];
  alignas(64) std::int32_t offsets[16];
  alignas(64) float values[3][16];
  const std::size_t rows = bw == 0 ? 0 : n / bw;
  for (std::size_t line = 0; line < rows; ++line)
    for (std::size_t piece = 0; piece < bw; piece += kPiece) {
      const std::size_t piece_end = bw - piece < kPiece ? bw : piece + kPiece;
      for (std::size_t column = piece, g = 0; column < piece_end; column += 16, ++g) {
        const std::size_t first = line * bw + column, at = column - piece;
        const std::size_t count = piece_end - column < 16 ? piece_end - column : 16;
        const __mmask16 lanes = count == 16 ? kAll : static_cast<__mmask16>((1u << count) - 1u);
        __mmask16 inside = lanes;
        // Each channel's lanes on their own, so that the channels do not wait for each other.
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
          const __m512 fx = narrow(xs[c] + first, ox, count), fy = narrow(ys[c] + first, oy, count);
          const __mmask16 in = _mm512_cmp_ps_mask(fx, one, _CMP_GE_OQ) &
                               _mm512_cmp_ps_mask(fx, x_end, _CMP_LT_OQ) &
                               _mm512_cmp_ps_mask(fy, one, _CMP_GE_OQ) &
                               _mm512_cmp_ps_mask(fy, y_end, _CMP_LT_OQ) & lanes;
          inside &= in;
          // Positive where inside, so truncation is the floor; lanes outside read the region's
          // first taps and go unused.
          const __m512i ix = _mm512_maskz_cvttps_epi32(in, fx),
                        iy = _mm512_maskz_cvttps_epi32(in, fy);
          const __m512 tx = _mm512_sub_ps(fx, _mm512_cvtepi32_ps(ix)),
                       ty = _mm512_sub_ps(fy, _mm512_cvtepi32_ps(iy));
          ins[c][g] = in;
          _mm512_store_si512(columns[c] + at, ix);
          _mm512_store_si512(lines[c] + at, iy);
          _mm512_store_ps(txs[c] + at, tx);
          _mm512_store_ps(tys[c] + at, ty);
        }
        insides[g] = inside;
      }
      for (std::size_t column = piece, g = 0; column < piece_end; column += 16, ++g) {
        const auto inside = static_cast<__mmask16>(insides[g]);
        if (inside == 0) continue;
        const std::size_t first = line * bw + column, at = column - piece;
        const std::size_t count = piece_end - column < 16 ? piece_end - column : 16;
        const __m512 gain = narrow(gains + first, _mm512_setzero_pd(), count);
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
          const float* const plane = planes + std::size_t(c) * job.plane;
          // The columns summed down the rows as the scalar loop sums them, from tap i of all
          // sixteen pixels in vector i for each tap row j.
          const CubicWeights<F16> wy = cubic_weights_of(F16(_mm512_load_ps(tys[c] + at)));
          __m512 col[4];
          const auto add_row = [&](std::size_t j, const __m512(&taps)[4])
              __attribute__((always_inline)) {
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
              const __m512 term = _mm512_mul_ps(taps[i], __m512(wy.w[j]));
              col[i] = j == 0 ? term : _mm512_add_ps(col[i], term);
            }
          };
          // Sixteen pixels whose taps share their rows and span at most 32 columns, as along most
          // of a row: each tap row is two loads, its taps picked out of them.
          bool shared = false;
          if (inside == kAll) {
            const __m512i ix = _mm512_load_si512(columns[c] + at),
                          iy = _mm512_load_si512(lines[c] + at);
            // The first pixel's column, which is the least where the columns grow along the row
            // as they do nearly everywhere; elsewhere some lane lies left of it, wraps past 28
            // below and takes the general loads.
            const std::int32_t left = _mm_cvtsi128_si32(_mm512_castsi512_si128(ix));
            const std::int32_t top = _mm_cvtsi128_si32(_mm512_castsi512_si128(iy));
            const __m512i from = _mm512_sub_epi32(ix, _mm512_set1_epi32(left));
            shared = _mm512_cmpeq_epi32_mask(iy, _mm512_set1_epi32(top)) == kAll &&
                     _mm512_cmple_epu32_mask(from, _mm512_set1_epi32(28)) == kAll;
            if (shared) {
              // Only the row's own values are read: those left of its end (at least the taps'),
              // by plain loads where the row holds both vectors, as it nearly always does, and
              // by masked ones, which cost far more, where it ends within them.
              const std::size_t start = std::size_t(top - 1) * width + std::size_t(left - 1);
              const std::size_t room = width - std::size_t(left - 1);
              const bool whole = room >= 32;
              const auto lo_mask = static_cast<__mmask16>(room >= 16 ? 0xFFFF : (1u << room) - 1u);
              const auto hi_mask = static_cast<__mmask16>(room <= 16 ? 0
                                                          : whole    ? 0xFFFF
                                                                     : (1u << (room - 16)) - 1u);
              const __m512i step = _mm512_set1_epi32(1);
#pragma GCC unroll 4
              for (std::size_t j = 0; j < 4; ++j) {
                const float* const at_row = plane + start + j * width;
                const __m512 lo =
                    whole ? _mm512_loadu_ps(at_row) : _mm512_maskz_loadu_ps(lo_mask, at_row);
                const __m512 hi = whole ? _mm512_loadu_ps(at_row + 16)
                                        : _mm512_maskz_loadu_ps(hi_mask, at_row + 16);
                const __m512i i1 = _mm512_add_epi32(from, step), i2 = _mm512_add_epi32(i1, step),
                              i3 = _mm512_add_epi32(i2, step);
                const __m512 taps[4] = {
                    _mm512_permutex2var_ps(lo, from, hi), _mm512_permutex2var_ps(lo, i1, hi),
                    _mm512_permutex2var_ps(lo, i2, hi), _mm512_permutex2var_ps(lo, i3, hi)};
                add_row(j, taps);
              }
            }
          }
          if (!shared) {
            // The offsets of the top-left taps, those of pixels outside the region's first.
            const __m512i o = _mm512_sub_epi32(
                _mm512_add_epi32(_mm512_mullo_epi32(_mm512_load_si512(lines[c] + at), row),
                                 _mm512_load_si512(columns[c] + at)),
                corner);
            _mm512_store_si512(offsets,
                               _mm512_maskz_mov_epi32(static_cast<__mmask16>(ins[c][g]), o));
            const std::int32_t* const off = offsets;
            // Per tap row j: the four taps of pixels k, k + 4, k + 8 and k + 12 in one vector,
            // transposed so that vector i holds tap i of all sixteen.
#pragma GCC unroll 4
            for (std::size_t j = 0; j < 4; ++j) {
              __m512 r[4];
#pragma GCC unroll 4
              for (int k = 0; k < 4; ++k) {
                __m512 v = _mm512_castps128_ps512(_mm_loadu_ps(plane + off[k] + j * width));
                v = _mm512_insertf32x4(v, _mm_loadu_ps(plane + off[k + 4] + j * width), 1);
                v = _mm512_insertf32x4(v, _mm_loadu_ps(plane + off[k + 8] + j * width), 2);
                r[k] = _mm512_insertf32x4(v, _mm_loadu_ps(plane + off[k + 12] + j * width), 3);
              }
              const __m512 t0 = _mm512_unpacklo_ps(r[0], r[1]), t1 = _mm512_unpacklo_ps(r[2], r[3]);
              const __m512 t2 = _mm512_unpackhi_ps(r[0], r[1]), t3 = _mm512_unpackhi_ps(r[2], r[3]);
              const __m512 taps[4] = {
                  _mm512_shuffle_ps(t0, t1, 0x44), _mm512_shuffle_ps(t0, t1, 0xEE),
                  _mm512_shuffle_ps(t2, t3, 0x44), _mm512_shuffle_ps(t2, t3, 0xEE)};
              add_row(j, taps);
            }
          }
          // (c0·w0 + c1·w1) + (c2·w2 + c3·w3).
          const CubicWeights<F16> wx = cubic_weights_of(F16(_mm512_load_ps(txs[c] + at)));
          const __m512 v = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(col[0], __m512(wx.w[0])),
                                                       _mm512_mul_ps(col[1], __m512(wx.w[1]))),
                                         _mm512_add_ps(_mm512_mul_ps(col[2], __m512(wx.w[2])),
                                                       _mm512_mul_ps(col[3], __m512(wx.w[3]))));
          __m512 out = _mm512_mul_ps(gain, v);
          if (clamp01) out = _mm512_min_ps(_mm512_max_ps(out, zero), one);
          _mm512_store_ps(values[c], out);
        }
        float* const to = job.out + line * job.row + column * stride;
        // All sixteen inside means sixteen pixels of the row, so their flags may be read at once.
        alignas(16) std::uint8_t flags[16] = {};
        if (inside == kAll) std::memcpy(flags, has + first, 16);
        std::uint64_t halves[2];
        std::memcpy(halves, flags, 16);
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        if (halves[0] == kOnes && halves[1] == kOnes && stride == 3) {
          const __m512 r = _mm512_load_ps(values[0]), g = _mm512_load_ps(values[1]),
                       b = _mm512_load_ps(values[2]);
          std::uint8_t* const codes = job.codes;
#pragma GCC unroll 3
          for (int v = 0; v < 3; ++v) {
            const __m512 rg = _mm512_permutex2var_ps(r, _mm512_load_si512(pick_rg[v]), g);
            const __m512 x = _mm512_permutex2var_ps(rg, _mm512_load_si512(pick_b[v]), b);
            if (!codes) {
              _mm512_storeu_ps(to + 16 * v, x);
              continue;
            }
            // The surface's encoding of a value already clamped into [0, 1], its product and
            // sum rounded apart (this unit does not contract them) and the sum truncated.
            const __m512i code = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(x, k255), half));
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(codes + line * job.code_row + column * 3 + 16 * v),
                _mm512_cvtepi32_epi8(code));
          }
          std::memset(job.done + first, codes ? 2 : 1, 16);
          continue;
        }
        put_inside(job, points, values, first, count, inside, to);
      }
    }
}

}  // namespace corvanthel_algo::lens::detail
