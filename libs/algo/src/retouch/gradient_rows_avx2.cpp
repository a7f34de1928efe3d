// The gradient's row loops with AVX2 (this unit is compiled with -mavx2): eight pixels in the
// eight lanes, each lane running the scalar operations of gradient_rows.hpp's portable version
// in the same order, without fused multiply-adds, so that both give the same values.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <immintrin.h>

#include <cstring>

#define CORVANTHEL_GRADIENT_ROWS_AVX2_UNIT
#include "corvanthel_base/simd_level.hpp"
#include "retouch/gradient_rows.hpp"

namespace corvanthel_algo::paint::detail {

namespace {

// t clamped as the portable version clamps it: below 0 gives 0, above 1 gives 1, NaN stays.
__m256 clamp_unit(__m256 t) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  t = _mm256_blendv_ps(t, zero, _mm256_cmp_ps(t, zero, _CMP_LT_OQ));
  return _mm256_blendv_ps(t, one, _mm256_cmp_ps(t, one, _CMP_GT_OQ));
}

// -0.0f has only the sign bit set, so andnot clears that bit and nothing else: -3 becomes 3 and a
// NaN stays a NaN.
__m256 abs_ps(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }

}  // namespace

// Both row functions below run AVX2 instructions, which fault on a CPU without them, so this has
// to be true before either is called.
bool gradient_has_avx2() {
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2;
}

namespace {

// One segment between two stops, its values broadcast once for the whole row.
struct Segment {
  __m256 plo, phi, den;
  __m256 lo[4], diff[4];
  // False for two stops at the same position, whose den of 0 must not be a divisor. No t lies
  // inside such a segment, so the colour jumps there from one neighbour to the other.
  bool ordered;
};

// The dithered value v + noise clamped to 0..1 as std::clamp does it (NaN stays).
__m256 dithered(__m256 v, __m256 noise) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  v = _mm256_add_ps(v, noise);
  v = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
  return _mm256_blendv_ps(v, one, _mm256_cmp_ps(one, v, _CMP_LT_OQ));
}

}  // namespace

// Works out t for eight pixels at a time, looks up their colours by masked blends and stores four
// float planes. A full block of eight is stored even at the end of the row, so each plane of out
// needs room for n rounded up to a multiple of 8: n = 13 writes 16 floats.
void source_row_avx2(const GradientGeometry& geo, const RowStop* stops, std::size_t count,
                     bool dither, std::int32_t x0, std::int32_t y, std::size_t n, SourceRow& out) {
  const __m256 half = _mm256_set1_ps(0.5f), sx = _mm256_set1_ps(geo.sx);
  const __m256 ux = _mm256_set1_ps(geo.ux), uy = _mm256_set1_ps(geo.uy);
  const __m256 len = _mm256_set1_ps(geo.len), one = _mm256_set1_ps(1.0f);
  const __m256 zero = _mm256_setzero_ps();
  // The offset is taken from the pixel's centre. It is constant along the row, so its products are
  // computed once here.
  const float py_s = float(y) + 0.5f - geo.sy;
  const __m256 pyuy = _mm256_set1_ps(py_s * geo.uy), pypy = _mm256_set1_ps(py_s * py_s);
  const __m256 pyux = _mm256_set1_ps(py_s * geo.ux);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // The multiplication is done unsigned because it is meant to wrap; in std::int32_t an overflow
  // would be undefined.
  const __m256i hy = _mm256_set1_epi32(std::int32_t(std::uint32_t(y) * 0x85EBCA77u));
  Segment segs[kRowStopsAvx2];
  // segs has kRowStopsAvx2 entries, so count must not exceed that for the segments to take part.
  // With 0 or 1 stops there is no segment, and the first and last stop alone decide the colour.
  const std::size_t nseg = count > 1 && count <= kRowStopsAvx2 ? count - 1 : 0;
  for (std::size_t k = 0; k < nseg; ++k) {
    const RowStop& lo = stops[k];
    const RowStop& hi = stops[k + 1];
    Segment& g = segs[k];
    g.plo = _mm256_set1_ps(lo.position);
    g.phi = _mm256_set1_ps(hi.position);
    g.ordered = hi.position > lo.position;
    g.den = _mm256_set1_ps(hi.position - lo.position);
    for (std::size_t ch = 0; ch < 4; ++ch) {
      g.lo[ch] = _mm256_set1_ps(lo.color[ch]);
      g.diff[ch] = _mm256_set1_ps(hi.color[ch] - lo.color[ch]);
    }
  }
  // Gives the references below something to bind to when count is 0, where stops[0] must not be
  // read.
  const RowStop none{0.0f, {0.0f, 0.0f, 0.0f, 0.0f}};
  const RowStop& first_stop = count > 0 ? stops[0] : none;
  const RowStop& last_stop = count > 0 ? stops[count - 1] : none;
  const __m256 first_pos = _mm256_set1_ps(first_stop.position);
  const __m256 f0 = _mm256_set1_ps(first_stop.color[0]), f1 = _mm256_set1_ps(first_stop.color[1]);
  const __m256 f2 = _mm256_set1_ps(first_stop.color[2]), f3 = _mm256_set1_ps(first_stop.color[3]);
  const __m256 l0 = _mm256_set1_ps(last_stop.color[0]), l1 = _mm256_set1_ps(last_stop.color[1]);
  const __m256 l2 = _mm256_set1_ps(last_stop.color[2]), l3 = _mm256_set1_ps(last_stop.color[3]);
  for (std::size_t i = 0; i < n; i += 8) {
    const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(x0 + std::int32_t(i)), lane);
    const __m256 px = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(xi), half), sx);
    const __m256 a = _mm256_add_ps(_mm256_mul_ps(px, ux), pyuy);
    __m256 t;
    // With (ux, uy) = (1, 0), an offset of (3, 4) from the start and len 10, Linear gives 0.3,
    // Radial 5 / 10 = 0.5, Reflected 0.3, and the default shape (3 + 4) / 10 = 0.7.
    switch (geo.shape) {
      case RowShape::Linear: t = _mm256_div_ps(a, len); break;
      case RowShape::Radial:
        t = _mm256_div_ps(_mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(px, px), pypy)), len);
        break;
      case RowShape::Reflected: t = _mm256_div_ps(abs_ps(a), len); break;
      default: {
        const __m256 b = _mm256_sub_ps(pyux, _mm256_mul_ps(px, uy));
        t = _mm256_div_ps(_mm256_add_ps(abs_ps(a), abs_ps(b)), len);
        break;
      }
    }
    // An infinite t ends at 0 or 1, but a NaN passes through. It then fails every comparison
    // below, so with several stops such a lane keeps the last stop's colour.
    t = clamp_unit(t);
    if (geo.reverse) t = _mm256_sub_ps(one, t);
    // The colour: the last stop's above every position, else that of the first segment whose
    // end t does not pass (an earlier segment overwrites a later one), the first stop's at or
    // below its position; transparent black without stops.
    __m256 c0 = l0, c1 = l1, c2 = l2, c3 = l3;
    for (std::size_t k = nseg; k-- > 0;) {
      const Segment& g = segs[k];
      // Open at plo and closed at phi, so a t on a shared stop belongs to one segment only: with
      // stops at 0, 0.5 and 1, t = 0.5 falls in the first, with f = 1.
      const __m256 in =
          _mm256_and_ps(_mm256_cmp_ps(g.plo, t, _CMP_LT_OQ), _mm256_cmp_ps(t, g.phi, _CMP_LE_OQ));
      if (_mm256_movemask_ps(in) == 0) continue;
      // Lanes outside the segment get an f outside 0..1 here; the blends with `in` discard them.
      const __m256 f = g.ordered ? _mm256_div_ps(_mm256_sub_ps(t, g.plo), g.den) : zero;
      c0 = _mm256_blendv_ps(c0, _mm256_add_ps(g.lo[0], _mm256_mul_ps(f, g.diff[0])), in);
      c1 = _mm256_blendv_ps(c1, _mm256_add_ps(g.lo[1], _mm256_mul_ps(f, g.diff[1])), in);
      c2 = _mm256_blendv_ps(c2, _mm256_add_ps(g.lo[2], _mm256_mul_ps(f, g.diff[2])), in);
      c3 = _mm256_blendv_ps(c3, _mm256_add_ps(g.lo[3], _mm256_mul_ps(f, g.diff[3])), in);
    }
    const __m256 first = count == 1 ? _mm256_castsi256_ps(_mm256_set1_epi32(-1))
                                    : _mm256_cmp_ps(t, first_pos, _CMP_LE_OQ);
    c0 = _mm256_blendv_ps(c0, f0, first);
    c1 = _mm256_blendv_ps(c1, f1, first);
    c2 = _mm256_blendv_ps(c2, f2, first);
    c3 = _mm256_blendv_ps(c3, f3, first);
    if (dither) {
      // The hash depends only on the pixel's x and y, so the noise does not change with where a
      // row starts or how it is split.
      __m256i h = _mm256_xor_si256(
          _mm256_mullo_epi32(xi, _mm256_set1_epi32(std::int32_t(0x9E3779B1u))), hy);
      h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 15));
      h = _mm256_mullo_epi32(h, _mm256_set1_epi32(0x2C1B3C6D));
      h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 12));
      const __m256 code = _mm256_cvtepi32_ps(_mm256_and_si256(h, _mm256_set1_epi32(0xFFFF)));
      // The low 16 bits map to -0.5/255..+0.5/255, half an 8-bit step each way: 0 gives the lower
      // end and 65535 the upper. The three colours share one noise value and alpha gets none.
      const __m256 noise = _mm256_div_ps(
          _mm256_sub_ps(_mm256_div_ps(code, _mm256_set1_ps(65535.0f)), half),
          _mm256_set1_ps(255.0f));
      c0 = dithered(c0, noise);
      c1 = dithered(c1, noise);
      c2 = dithered(c2, noise);
    }
    _mm256_storeu_ps(out.r + i, c0);
    _mm256_storeu_ps(out.g + i, c1);
    _mm256_storeu_ps(out.b + i, c2);
    _mm256_storeu_ps(out.a + i, c3);
  }
}

// Packs eight pixels per step as R, G, B, 255; row.a is not read.
void encode_opaque_row_avx2(const SourceRow& row, std::size_t n, std::uint8_t* out) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 scale = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
  const auto code = [&](const float* p) {
    // max with 0 first turns NaN into 0, as the scalar encoding does.
    const __m256 c = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(p), zero), one);
    // Adding 0.5 before the truncation rounds to nearest: 0.5 becomes 127.5, then 128.
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, scale), half));
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i r = code(row.r + i), g = code(row.g + i), b = code(row.b + i);
    // Each code fits in 8 bits, so the shifted values do not overlap. Codes 1, 2, 3 give
    // 0xFF030201, stored little-endian as the bytes 1, 2, 3, 255.
    const __m256i px = _mm256_or_si256(
        _mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
        _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_set1_epi32(std::int32_t(0xFF000000u))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), px);
  }
  // The last n % 8 pixels go through a buffer so that out is not written past n * 4 bytes. The
  // planes are still read eight floats at a time and must be readable up to n rounded up to 8.
  if (i < n) {
    std::uint8_t tail[32];
    const __m256i r = code(row.r + i), g = code(row.g + i), b = code(row.b + i);
    const __m256i px = _mm256_or_si256(
        _mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
        _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_set1_epi32(std::int32_t(0xFF000000u))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail), px);
    std::memcpy(out + i * 4, tail, (n - i) * 4);
  }
}

}  // namespace corvanthel_algo::paint::detail
