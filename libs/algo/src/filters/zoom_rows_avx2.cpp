// Motion Blur and Radial Blur's zoom with AVX2 (this unit is compiled with -mavx2): eight pixels'
// streaks or rays at once, each in a lane of its own, so that every step works out eight points'
// positions, weights and sums together. Each lane runs the one-by-one sums' operations in their
// order, without fused multiply-adds: a term the one-by-one sums skip adds +0 here, which leaves a
// sum that starts at +0 as it is.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <immintrin.h>

#include "corvanthel_base/simd_level.hpp"
#include "filters/zoom_rows.hpp"

namespace corvanthel_algo::blur::detail {

namespace {

// The four channels of one corner of eight pixels' squares: lane l reads the pixel at
// p + at[l], R, G, B and A each in a vector of its own.
struct Corner {
  __m256 r, g, b, a;
};

[[gnu::always_inline]] inline Corner corner(const float* p, const std::int32_t* at) {
  const auto pair = [&](int l) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + at[l])),
                                _mm_loadu_ps(p + at[l + 4]), 1);
  };
  // Lanes l and l + 4 in the two halves, then the 4 × 4 transposition within each half.
  const __m256 m0 = pair(0), m1 = pair(1), m2 = pair(2), m3 = pair(3);
  const __m256 t0 = _mm256_unpacklo_ps(m0, m1), t1 = _mm256_unpackhi_ps(m0, m1);
  const __m256 t2 = _mm256_unpacklo_ps(m2, m3), t3 = _mm256_unpackhi_ps(m2, m3);
  return {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
          _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
}

__m256 pick(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }

}  // namespace

bool zoom_has_avx2() {
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2;
}

namespace {

// The four sums of eight lanes.
struct Sums {
  __m256 r = _mm256_setzero_ps(), g = _mm256_setzero_ps(), b = _mm256_setzero_ps(),
         a = _mm256_setzero_ps();

  void store(float* sums) const {
    alignas(32) float s[4][8];
    _mm256_store_ps(s[0], r);
    _mm256_store_ps(s[1], g);
    _mm256_store_ps(s[2], b);
    _mm256_store_ps(s[3], a);
    for (int l = 0; l < 8; ++l)
      for (int j = 0; j < 4; ++j) sums[4 * l + j] = s[j][l];
  }
};

// Adds the samples at (x, y) of the active lanes to their sums.
[[gnu::always_inline]] inline void add_points(const LaneImage& job, __m256 x, __m256 y,
                                              __m256 active, Sums& s) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
  const __m256 x0 = _mm256_set1_ps(float(job.x0)), x1 = _mm256_set1_ps(float(job.x1));
  const __m256 y0 = _mm256_set1_ps(float(job.y0)), y1 = _mm256_set1_ps(float(job.y1));
  const __m256 far = _mm256_set1_ps(1073741824.0f), near = _mm256_set1_ps(-1073741824.0f);
  const std::int32_t width = job.x1 - job.x0;
  const std::int32_t stride = width * 4;
  const __m256 u = _mm256_sub_ps(x, half), v = _mm256_sub_ps(y, half);
  // Floors from the conversion's truncation, right wherever the bounds below hold; points far
  // off or not numbers are brought into range first, and fail them.
  const __m256 un = _mm256_cmp_ps(u, u, _CMP_ORD_Q), vn = _mm256_cmp_ps(v, v, _CMP_ORD_Q);
  __m256 uc = _mm256_and_ps(u, un), vc = _mm256_and_ps(v, vn);
  uc = pick(_mm256_cmp_ps(uc, near, _CMP_LT_OQ), near,
            pick(_mm256_cmp_ps(uc, far, _CMP_GT_OQ), far, uc));
  vc = pick(_mm256_cmp_ps(vc, near, _CMP_LT_OQ), near,
            pick(_mm256_cmp_ps(vc, far, _CMP_GT_OQ), far, vc));
  __m256i ix = _mm256_cvttps_epi32(uc), iy = _mm256_cvttps_epi32(vc);
  ix = _mm256_add_epi32(ix,
                        _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(ix), uc, _CMP_GT_OQ)));
  iy = _mm256_add_epi32(iy,
                        _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(iy), vc, _CMP_GT_OQ)));
  const __m256 fu = _mm256_cvtepi32_ps(ix), fv = _mm256_cvtepi32_ps(iy);
  __m256 inside = _mm256_and_ps(_mm256_cmp_ps(fu, x0, _CMP_GE_OQ),
                                _mm256_cmp_ps(_mm256_add_ps(fu, one), x1, _CMP_LT_OQ));
  inside = _mm256_and_ps(inside, _mm256_cmp_ps(fv, y0, _CMP_GE_OQ));
  inside = _mm256_and_ps(inside, _mm256_cmp_ps(_mm256_add_ps(fv, one), y1, _CMP_LT_OQ));
  inside = _mm256_and_ps(_mm256_and_ps(inside, un), _mm256_and_ps(vn, active));
  const int in_lanes = _mm256_movemask_ps(inside);
  const int off_lanes = _mm256_movemask_ps(active) & ~in_lanes;
  if (off_lanes) {
    // Points off the image's inner pixels go through the full sample one by one, in order.
    alignas(32) float t[4][8];
    alignas(32) float xs[8], ys[8];
    _mm256_store_ps(t[0], s.r);
    _mm256_store_ps(t[1], s.g);
    _mm256_store_ps(t[2], s.b);
    _mm256_store_ps(t[3], s.a);
    _mm256_store_ps(xs, x);
    _mm256_store_ps(ys, y);
    for (int l = 0; l < 8; ++l) {
      if (!(off_lanes >> l & 1)) continue;
      float lane[4] = {t[0][l], t[1][l], t[2][l], t[3][l]};
      job.sampled(job.context, xs[l], ys[l], lane);
      for (int j = 0; j < 4; ++j) t[j][l] = lane[j];
    }
    s.r = _mm256_load_ps(t[0]);
    s.g = _mm256_load_ps(t[1]);
    s.b = _mm256_load_ps(t[2]);
    s.a = _mm256_load_ps(t[3]);
  }
  if (!in_lanes) return;
  const __m256 fx = _mm256_sub_ps(u, fu), fy = _mm256_sub_ps(v, fv);
  const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
  const __m256 w[4] = {_mm256_mul_ps(gx, gy), _mm256_mul_ps(fx, gy), _mm256_mul_ps(gx, fy),
                       _mm256_mul_ps(fx, fy)};
  // Lanes without an inner point read the first lane's square.
  alignas(32) std::int32_t at[8];
  __m256i offset = _mm256_slli_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(iy, _mm256_set1_epi32(job.y0)),
                                          _mm256_set1_epi32(width)),
                       _mm256_sub_epi32(ix, _mm256_set1_epi32(job.x0))),
      2);
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), offset);
  const std::int32_t safe = at[__builtin_ctz(unsigned(in_lanes))];
  offset = _mm256_castps_si256(
      pick(inside, _mm256_castsi256_ps(offset), _mm256_castsi256_ps(_mm256_set1_epi32(safe))));
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), offset);
  const float* corners[4] = {job.samples, job.samples + 4, job.samples + stride,
                             job.samples + stride + 4};
  __m256 orr = zero, og = zero, ob = zero, oa = zero, a = zero;
  // The first corner's pixels, which a point on a pixel's centre takes again below.
  Corner first{};
  for (int k = 0; k < 4; ++k) {
    const __m256 on = _mm256_cmp_ps(w[k], zero, _CMP_GT_OQ);
    // A corner no inner point weighs adds +0 to every sum that counts, which leaves it as it is
    // (no sum here is -0): its pixels are not read. A streak along a row weighs the lower
    // corners of none of its points.
    if (!(_mm256_movemask_ps(_mm256_and_ps(on, inside)))) continue;
    const Corner p = corner(corners[k], at);
    if (k == 0) first = p;
    if (!job.alpha) {
      orr = _mm256_add_ps(orr, _mm256_and_ps(on, _mm256_mul_ps(w[k], p.r)));
      og = _mm256_add_ps(og, _mm256_and_ps(on, _mm256_mul_ps(w[k], p.g)));
      ob = _mm256_add_ps(ob, _mm256_and_ps(on, _mm256_mul_ps(w[k], p.b)));
      oa = _mm256_add_ps(oa, _mm256_and_ps(on, _mm256_mul_ps(w[k], p.a)));
      continue;
    }
    const __m256 wa = _mm256_mul_ps(w[k], p.a);
    orr = _mm256_add_ps(orr, _mm256_and_ps(on, _mm256_mul_ps(wa, p.r)));
    og = _mm256_add_ps(og, _mm256_and_ps(on, _mm256_mul_ps(wa, p.g)));
    ob = _mm256_add_ps(ob, _mm256_and_ps(on, _mm256_mul_ps(wa, p.b)));
    a = _mm256_add_ps(a, _mm256_and_ps(on, wa));
  }
  if (!job.alpha) {
    s.r = pick(inside, _mm256_add_ps(s.r, orr), s.r);
    s.g = pick(inside, _mm256_add_ps(s.g, og), s.g);
    s.b = pick(inside, _mm256_add_ps(s.b, ob), s.b);
    s.a = pick(inside, _mm256_add_ps(s.a, oa), s.a);
    return;
  }
  // Division by an alpha of 1 (the weights of opaque corners add up to 1 exactly wherever the
  // point's fraction is a whole number of its position's units) leaves the colours as they are.
  if (_mm256_movemask_ps(_mm256_cmp_ps(a, one, _CMP_NEQ_UQ))) {
    const __m256 divide = _mm256_cmp_ps(a, zero, _CMP_GT_OQ);
    orr = pick(divide, _mm256_div_ps(orr, a), orr);
    og = pick(divide, _mm256_div_ps(og, a), og);
    ob = pick(divide, _mm256_div_ps(ob, a), ob);
  }
  const __m256 centre = _mm256_and_ps(inside, _mm256_and_ps(_mm256_cmp_ps(fx, zero, _CMP_EQ_OQ),
                                                            _mm256_cmp_ps(fy, zero, _CMP_EQ_OQ)));
  if (_mm256_movemask_ps(centre)) {
    // A point on a pixel's centre takes that pixel: its colour where its alpha is above 0. The
    // first corner weighs such a point 1, so its pixels were read above.
    const Corner& p = first;
    const __m256 lit = _mm256_cmp_ps(p.a, zero, _CMP_GT_OQ);
    orr = pick(centre, _mm256_and_ps(lit, p.r), orr);
    og = pick(centre, _mm256_and_ps(lit, p.g), og);
    ob = pick(centre, _mm256_and_ps(lit, p.b), ob);
    a = pick(centre, p.a, a);
  }
  s.r = pick(inside, _mm256_add_ps(s.r, _mm256_mul_ps(orr, a)), s.r);
  s.g = pick(inside, _mm256_add_ps(s.g, _mm256_mul_ps(og, a)), s.g);
  s.b = pick(inside, _mm256_add_ps(s.b, _mm256_mul_ps(ob, a)), s.b);
  s.a = pick(inside, _mm256_add_ps(s.a, _mm256_mul_ps(one, a)), s.a);
}

}  // namespace

void zoom_sums_avx2(const ZoomJob& job, const float* dx_of, float dy_of, const std::int32_t* n_of,
                    float* sums) {
  const __m256 cx = _mm256_set1_ps(job.cx), cy = _mm256_set1_ps(job.cy);
  const __m256 dx = _mm256_loadu_ps(dx_of), dy = _mm256_set1_ps(dy_of);
  const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n_of));
  // A lane without a pixel reads the first scales.
  const __m256i row = _mm256_max_epi32(_mm256_mullo_epi32(n, _mm256_set1_epi32(job.stride)),
                                       _mm256_setzero_si256());
  std::int32_t last = 0;
  for (int l = 0; l < 8; ++l) last = n_of[l] > last ? n_of[l] : last;
  Sums s;
  for (std::int32_t i = 0; i <= last; ++i) {
    const __m256i iv = _mm256_set1_epi32(i);
    const __m256 active =
        _mm256_castsi256_ps(_mm256_cmpgt_epi32(n, _mm256_sub_epi32(iv, _mm256_set1_epi32(1))));
    const __m256 f = _mm256_i32gather_ps(job.scales, _mm256_add_epi32(row, iv), 4);
    add_points(job.image, _mm256_add_ps(cx, _mm256_mul_ps(dx, f)),
               _mm256_add_ps(cy, _mm256_mul_ps(dy, f)), active, s);
  }
  s.store(sums);
}

namespace {

// The colours of the two pixels of `v` divided by their alpha, 0 where that is at most 1e-7; the
// alphas stay.
[[gnu::always_inline]] inline __m256 divide_by_alpha(__m256 v) {
  const __m256 a = _mm256_permute_ps(v, 0xFF);
  const __m256 lit = _mm256_cmp_ps(a, _mm256_set1_ps(1e-7f), _CMP_GT_OQ);
  return _mm256_blend_ps(_mm256_and_ps(lit, _mm256_div_ps(v, a)), v, 0x88);
}

// Means of `count` floats from `at` on: R registers of eight at once, each summing its floats of
// every row in order.
template <int R>
[[gnu::always_inline]] inline void means_of(const float* const* rows, std::int32_t points,
                                            std::size_t at, __m256 inv, bool divide_four,
                                            float* out) {
  // Unrolled, so that the sums stay in registers.
  __m256 s[R];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) s[r] = _mm256_setzero_ps();
  for (std::int32_t i = 0; i < points; ++i) {
    const float* row = rows[i] + at;
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) s[r] = _mm256_add_ps(s[r], _mm256_loadu_ps(row + 8 * r));
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    __m256 m = _mm256_mul_ps(s[r], inv);
    if (divide_four) m = divide_by_alpha(m);
    _mm256_storeu_ps(out + at + 8 * r, m);
  }
}

}  // namespace

void centre_means_avx2(const float* const* rows, std::int32_t points, std::size_t count, float inv,
                       bool divide_four, float* out) {
  const __m256 scale = _mm256_set1_ps(inv);
  std::size_t k = 0;
  // Eight sums at a time keep the adds of one row apart from one another's results.
  for (; k + 64 <= count; k += 64) means_of<8>(rows, points, k, scale, divide_four, out);
  for (; k + 8 <= count; k += 8) means_of<1>(rows, points, k, scale, divide_four, out);
  for (; k < count; ++k) {
    float s = 0.0f;
    for (std::int32_t i = 0; i < points; ++i) s += rows[i][k];
    out[k] = s * inv;
  }
  // What is left of four floats a pixel is one pixel.
  if (divide_four && count % 8 != 0) {
    float* p = out + count - 4;
    const float a = p[3];
    for (int j = 0; j < 3; ++j) p[j] = a > 1e-7f ? p[j] / a : 0.0f;
  }
}

void centre_points_avx2(std::int32_t first, std::int32_t count, float along, bool down,
                        std::int32_t offset, std::uint8_t* on) {
  const __m256 half = _mm256_set1_ps(0.5f), reach = _mm256_set1_ps(1073741824.0f);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 a = _mm256_set1_ps(along);
  const __m256i off = _mm256_set1_epi32(offset);
  const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  std::int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256i p = _mm256_add_epi32(_mm256_set1_epi32(first + k), step);
    const __m256 pf = _mm256_add_ps(_mm256_cvtepi32_ps(p), half);
    const __m256 u = _mm256_sub_ps(down ? _mm256_sub_ps(pf, a) : _mm256_add_ps(pf, a), half);
    const __m256i iu = _mm256_cvttps_epi32(u);
    __m256 ok = _mm256_cmp_ps(_mm256_and_ps(u, magnitude), reach, _CMP_LE_OQ);
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_cvtepi32_ps(iu), u, _CMP_EQ_OQ));
    ok = _mm256_and_ps(ok, _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_sub_epi32(iu, p), off)));
    const int bits = _mm256_movemask_ps(ok);
    for (int l = 0; l < 8; ++l) on[k + l] &= std::uint8_t(bits >> l & 1);
  }
  for (; k < count; ++k) {
    const float pf = float(first + k) + 0.5f;
    const float u = (down ? pf - along : pf + along) - 0.5f;
    const bool ok = u >= -1073741824.0f && u <= 1073741824.0f && float(std::int32_t(u)) == u &&
                    std::int32_t(u) - (first + k) == offset;
    on[k] &= std::uint8_t(ok);
  }
}

void motion_sums_avx2(const LaneImage& image, const float* along, const float* px_of, float py,
                      const std::int32_t* first_of, const std::int32_t* last_of, float* sums) {
  const __m256 px = _mm256_loadu_ps(px_of);
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first_of));
  const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last_of));
  std::int32_t from = 0, to = -1;
  bool any = false;
  for (int l = 0; l < 8; ++l) {
    if (last_of[l] < first_of[l]) continue;
    from = any && from < first_of[l] ? from : first_of[l];
    to = any && to > last_of[l] ? to : last_of[l];
    any = true;
  }
  Sums s;
  for (std::int32_t i = from; i <= to; ++i) {
    const __m256i iv = _mm256_set1_epi32(i);
    const __m256 active = _mm256_castsi256_ps(_mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(first, iv), _mm256_cmpgt_epi32(iv, last)),
        _mm256_set1_epi32(-1)));
    // The same offset for every lane: the rows of the eight points are one.
    add_points(image, _mm256_add_ps(px, _mm256_set1_ps(along[2 * i])),
               _mm256_set1_ps(py - along[2 * i + 1]), active, s);
  }
  s.store(sums);
}

}  // namespace corvanthel_algo::blur::detail
