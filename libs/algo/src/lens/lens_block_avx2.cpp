// The remap's inner loops with AVX2 (this unit is compiled with -mavx2): the lens map four
// pixels at a time, through the arithmetic `LensMap::sample` shares (so the samples are its own,
// bit for bit); the bicubic values of plain RGB pixels, the taps' weights and addresses worked
// out eight pixels at a time and each channel's sixteen taps summed in the order of the scalar
// loop; and the decoding of 8-bit RGB regions into planes.
#pragma GCC diagnostic ignored "-Wpsabi"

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

typedef double D4 __attribute__((vector_size(32)));
// Eight floats, as a template argument may take them (unlike `__m256`, whose attributes it would
// drop).
typedef float F8 __attribute__((vector_size(32)));

// Lanes of four doubles.
struct FourLanes : LanesOf<FourLanes, D4, decltype(D4{} > D4{}), 4> {
  [[gnu::always_inline]] static V pick(M m, V a, V b) {
    return reinterpret_cast<V>(_mm256_blendv_pd(reinterpret_cast<__m256d>(b), reinterpret_cast<__m256d>(a),
                                                reinterpret_cast<__m256d>(m)));
  }
  [[gnu::always_inline]] static V root(V v) {
    return reinterpret_cast<V>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(v)));
  }
  [[gnu::always_inline]] static int bits(M m) {
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(m));
  }
  [[gnu::always_inline]] static void store(double* p, V v) {
    _mm256_storeu_pd(p, reinterpret_cast<__m256d>(v));
  }
  [[gnu::always_inline]] static void store_n(double* p, V v, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) p[k] = v[k];
  }
  [[gnu::always_inline]] static V min(V a, V b) {
    return reinterpret_cast<V>(
        _mm256_min_pd(reinterpret_cast<__m256d>(a), reinterpret_cast<__m256d>(b)));
  }
  [[gnu::always_inline]] static V max(V a, V b) {
    return reinterpret_cast<V>(
        _mm256_max_pd(reinterpret_cast<__m256d>(a), reinterpret_cast<__m256d>(b)));
  }
};

}  // namespace

void map_block_avx2(const LensTerms& terms, const corvanthel_geom::Rect& r, bool without_base,
                    BlockSamples& out) {
  map_block_with<FourLanes>(terms, r, without_base, out);
}

void decode_u8_rgb_avx2(const std::uint8_t* px, std::size_t n, float* r, float* g, float* b) {
  // Bytes 3k + c of each 128-bit half gathered as channel c's four codes, one 32-bit word each.
  const __m256i gather = _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1, 0,
                                          3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
  const __m256i words = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256 scale = _mm256_set1_ps(255.0f);
  // Pixels i to i + 7; each step reads 28 bytes for its 24, so it stops while the last pixel is
  // still ahead.
  const auto step = [&](std::size_t i) {
    const std::uint8_t* const at = px + 3 * i;
    const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(at + 12),
                                              reinterpret_cast<const __m128i*>(at));
    // R0-7, G0-7, B0-7 as 64-bit words.
    const __m256i planar = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, gather), words);
    const __m128i rg = _mm256_castsi256_si128(planar), bx = _mm256_extracti128_si256(planar, 1);
    const auto decode = [&](__m128i codes) {
      return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(codes)), scale);
    };
    _mm256_storeu_ps(r + i, decode(rg));
    _mm256_storeu_ps(g + i, decode(_mm_srli_si128(rg, 8)));
    _mm256_storeu_ps(b + i, decode(bx));
  };
  std::size_t i = 0;
  for (; i + 10 <= n; i += 8) step(i);
  // The rest but the last two pixels in one more step, over pixels already done.
  if (n >= 10 && i + 2 < n) {
    step(n - 10);
    i = n - 2;
  }
  for (px += 3 * i; i < n; ++i, px += 3) {
    r[i] = float(px[0]) / 255.0f;
    g[i] = float(px[1]) / 255.0f;
    b[i] = float(px[2]) / 255.0f;
  }
}

void rgb_inside_avx2(const RgbInside& job) {
  const BlockSamples& s = *job.samples;
  const std::size_t n = s.count, bw = job.block_width, width = job.width, stride = job.stride;
  const RgbPoints points(s);
  const auto& [xs, ys, gains, has] = points;
  const float* const planes = job.planes;
  const bool clamp01 = job.clamp01;
  const __m256d ox = _mm256_set1_pd(job.x0 + 0.5), oy = _mm256_set1_pd(job.y0 + 0.5);
  // The sixteen taps lie inside when 1 ≤ position < size − 2 on both axes.
  const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  const __m256 x_end = _mm256_set1_ps(float(width) - 2.0f), y_end = _mm256_set1_ps(float(job.height) - 2.0f);
  const __m256i row = _mm256_set1_epi32(static_cast<std::int32_t>(width));
  const __m256i corner = _mm256_set1_epi32(static_cast<std::int32_t>(width) + 1);
  // A row is done in pieces of up to `kPiece` pixels, in two passes: first every pixel's tap
  // offsets and fractions in the three channels, eight pixels at a time, then their weights and
  // sums. The passes keep the chain from a point to its taps' addresses out of the sums' way, so
  // that the loads and sums of neighbouring pixels overlap; the weights are made where they are
  // used, as storing four of them for each fraction would take longer than making them again.
  constexpr std::size_t kPiece = 64, kGroups = kPiece / 8;
  alignas(32) std::int32_t offsets[3][kPiece];
  alignas(32) float txs[3][kPiece], tys[3][kPiece];
  int insides[kGroups];
  alignas(32) float values[3][8];
  const std::size_t rows = bw == 0 ? 0 : n / bw;
  for (std::size_t line = 0; line < rows; ++line)
    for (std::size_t piece = 0; piece < bw; piece += kPiece) {
      const std::size_t piece_end = bw - piece < kPiece ? bw : piece + kPiece;
      // Eight pixels of the row at a time, one in each lane (reading past the row's end is
      // harmless: the arrays have spare values, and lanes past it are never written).
      for (std::size_t column = piece, g = 0; column < piece_end; column += 8, ++g) {
        const std::size_t first = line * bw + column, at = column - piece;
        const std::size_t count = piece_end - column < 8 ? piece_end - column : 8;
        int inside = count == 8 ? 0xff : (1 << count) - 1;
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
          const __m128 fx0 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_loadu_pd(xs[c] + first), ox));
          const __m128 fx1 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_loadu_pd(xs[c] + first + 4), ox));
          const __m128 fy0 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_loadu_pd(ys[c] + first), oy));
          const __m128 fy1 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_loadu_pd(ys[c] + first + 4), oy));
          const __m256 fx = _mm256_set_m128(fx1, fx0), fy = _mm256_set_m128(fy1, fy0);
          const __m256 in = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(fx, one, _CMP_GE_OQ),
                                                        _mm256_cmp_ps(fx, x_end, _CMP_LT_OQ)),
                                          _mm256_and_ps(_mm256_cmp_ps(fy, one, _CMP_GE_OQ),
                                                        _mm256_cmp_ps(fy, y_end, _CMP_LT_OQ)));
          inside &= _mm256_movemask_ps(in);
          // Positive where inside, so truncation is the floor; lanes outside read the region's
          // first taps and go unused.
          const __m256i ix = _mm256_cvttps_epi32(_mm256_and_ps(fx, in)),
                        iy = _mm256_cvttps_epi32(_mm256_and_ps(fy, in));
          const __m256 tx = _mm256_sub_ps(fx, _mm256_cvtepi32_ps(ix)),
                       ty = _mm256_sub_ps(fy, _mm256_cvtepi32_ps(iy));
          const __m256i o =
              _mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi32(iy, row), ix), corner);
          _mm256_store_si256(reinterpret_cast<__m256i*>(offsets[c] + at),
                             _mm256_and_si256(o, _mm256_castps_si256(in)));
          _mm256_store_ps(txs[c] + at, tx);
          _mm256_store_ps(tys[c] + at, ty);
        }
        insides[g] = inside;
      }
      for (std::size_t column = piece, g = 0; column < piece_end; column += 8, ++g) {
        const int inside = insides[g];
        if (inside == 0) continue;
        const std::size_t first = line * bw + column, at = column - piece;
        const std::size_t count = piece_end - column < 8 ? piece_end - column : 8;
        const __m256 gain = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(gains + first + 4)),
                                            _mm256_cvtpd_ps(_mm256_loadu_pd(gains + first)));
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
          const float* const plane = planes + std::size_t(c) * job.plane;
          const std::int32_t* const off = offsets[c] + at;
          // Per tap row j: the four taps of pixels k and k + 4 in one vector, transposed so
          // that vector i holds tap i of all eight; the columns summed down the rows as the
          // scalar loop sums them.
          const CubicWeights<F8> wy = cubic_weights_of(F8(_mm256_load_ps(tys[c] + at)));
          __m256 col[4];
#pragma GCC unroll 4
          for (std::size_t j = 0; j < 4; ++j) {
            __m256 r[4];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
              r[k] = _mm256_insertf128_ps(
                  _mm256_castps128_ps256(_mm_loadu_ps(plane + off[k] + j * width)),
                  _mm_loadu_ps(plane + off[k + 4] + j * width), 1);
            const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpacklo_ps(r[2], r[3]);
            const __m256 t2 = _mm256_unpackhi_ps(r[0], r[1]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
            const __m256 taps[4] = {
                _mm256_shuffle_ps(t0, t1, 0x44), _mm256_shuffle_ps(t0, t1, 0xEE),
                _mm256_shuffle_ps(t2, t3, 0x44), _mm256_shuffle_ps(t2, t3, 0xEE)};
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
              const __m256 term = _mm256_mul_ps(taps[i], __m256(wy.w[j]));
              col[i] = j == 0 ? term : _mm256_add_ps(col[i], term);
            }
          }
          // (c0·w0 + c1·w1) + (c2·w2 + c3·w3).
          const CubicWeights<F8> wx = cubic_weights_of(F8(_mm256_load_ps(txs[c] + at)));
          const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(col[0], __m256(wx.w[0])),
                                                       _mm256_mul_ps(col[1], __m256(wx.w[1]))),
                                         _mm256_add_ps(_mm256_mul_ps(col[2], __m256(wx.w[2])),
                                                       _mm256_mul_ps(col[3], __m256(wx.w[3]))));
          __m256 out = _mm256_mul_ps(gain, v);
          if (clamp01) out = _mm256_min_ps(_mm256_max_ps(out, zero), one);
          _mm256_store_ps(values[c], out);
        }
        float* const to = job.out + line * job.row + column * stride;
        // All eight inside means eight pixels of the row, so their eight flags may be read at once.
        std::uint64_t all_have = 0;
        if (inside == 0xff) std::memcpy(&all_have, has + first, 8);
        if (all_have == 0x0101010101010101ull && stride == 3) {
          // Eight whole pixels: the three channels interleaved into 24 values by lane moves.
          const __m256 r = _mm256_load_ps(values[0]), g = _mm256_load_ps(values[1]),
                       b = _mm256_load_ps(values[2]);
          const auto lanes = [](__m256 v, int i0, int i1, int i2, int i3, int i4, int i5, int i6,
                                int i7) {
            return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(i0, i1, i2, i3, i4, i5, i6, i7));
          };
          // Lanes 3k + c of each output vector come from channel c; the others are blended over.
          const __m256 o0 = _mm256_blend_ps(_mm256_blend_ps(lanes(r, 0, 0, 0, 1, 1, 1, 2, 2),
                                                            lanes(g, 0, 0, 0, 0, 1, 1, 1, 2), 0x92),
                                            lanes(b, 0, 0, 0, 0, 0, 1, 1, 1), 0x24);
          const __m256 o1 = _mm256_blend_ps(_mm256_blend_ps(lanes(r, 3, 3, 3, 3, 4, 4, 4, 5),
                                                            lanes(g, 3, 3, 3, 3, 3, 4, 4, 4), 0x24),
                                            lanes(b, 2, 2, 2, 3, 3, 3, 4, 4), 0x49);
          const __m256 o2 = _mm256_blend_ps(_mm256_blend_ps(lanes(r, 5, 5, 6, 6, 6, 7, 7, 7),
                                                            lanes(g, 5, 5, 5, 6, 6, 6, 7, 7), 0x49),
                                            lanes(b, 5, 5, 5, 5, 6, 6, 6, 7), 0x92);
          _mm256_storeu_ps(to, o0);
          _mm256_storeu_ps(to + 8, o1);
          _mm256_storeu_ps(to + 16, o2);
          std::memcpy(job.done + first, &all_have, 8);
          continue;
        }
        put_inside(job, points, values, first, count, inside, to);
      }
    }
}

}  // namespace corvanthel_algo::lens::detail
