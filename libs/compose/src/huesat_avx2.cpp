// Hue/Saturation on eight pixels at once. Every branch of the per-pixel kernel is worked out on all
// lanes and the lane's own result is selected, with the same operations in the same order, so the
// results are the scalar kernel's bit for bit. This unit is compiled for AVX2 without FMA: a fused
// multiply-add would round differently.
#include <immintrin.h>

#include <cstdint>

#include "huesat_lanes.hpp"

namespace corvanthel_compose::adjust::detail {

namespace {

using V = __m256;

// The helpers are forced inline: as calls they pass every vector through memory.
#define HS_INLINE [[gnu::always_inline]] inline

HS_INLINE V splat(float v) { return _mm256_set1_ps(v); }
HS_INLINE V sel(V mask, V yes, V no) { return _mm256_blendv_ps(no, yes, mask); }
HS_INLINE V lt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
HS_INLINE V le(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
HS_INLINE V eq(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
// std::max and std::min of two values: the first unless the comparison says otherwise.
HS_INLINE V vmax(V a, V b) { return sel(lt(a, b), b, a); }
HS_INLINE V vmin(V a, V b) { return sel(lt(b, a), b, a); }
// std::max and std::min of three values, as max_element and min_element walk them.
HS_INLINE V max3(V r, V g, V b) { return vmax(vmax(r, g), b); }
HS_INLINE V min3(V r, V g, V b) { return vmin(vmin(r, g), b); }
HS_INLINE V clamp01v(V x) {
  return sel(lt(x, splat(0.0f)), splat(0.0f), sel(lt(splat(1.0f), x), splat(1.0f), x));
}
HS_INLINE V clamp01_nanv(V x) {
  return sel(_mm256_cmp_ps(x, x, _CMP_UNORD_Q), splat(0.0f), clamp01v(x));
}
// std::clamp(x, lo, hi).
HS_INLINE V clampv(V x, float lo, float hi) {
  return sel(lt(x, splat(lo)), splat(lo), sel(lt(splat(hi), x), splat(hi), x));
}

// wrap(x, m) where it does not reach fmod; the lanes that would are added to `slow`.
HS_INLINE V wrapv(V x, float m, V use, V& slow) {
  const V vm = splat(m), zero = splat(0.0f);
  const V in0 = _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), lt(x, vm));
  const V in1 = _mm256_and_ps(_mm256_cmp_ps(x, vm, _CMP_GE_OQ), lt(x, splat(m + m)));
  const V in2 = _mm256_and_ps(lt(x, zero), _mm256_cmp_ps(x, splat(-m), _CMP_GT_OQ));
  const V any = _mm256_or_ps(in0, _mm256_or_ps(in1, in2));
  slow = _mm256_or_ps(slow, _mm256_andnot_ps(any, use));
  return sel(in0, x, sel(in1, _mm256_sub_ps(x, vm), _mm256_add_ps(x, vm)));
}

// wrap(x, m) for x known to lie within (−m, 2m), where it never reaches fmod: the hues of sane
// samples and the hue channels' offsets, whose ranges the callers bound.
HS_INLINE V wrap_near(V x, float m) {
  const V vm = splat(m);
  return sel(lt(x, splat(0.0f)), _mm256_add_ps(x, vm),
             sel(_mm256_cmp_ps(x, vm, _CMP_GE_OQ), _mm256_sub_ps(x, vm), x));
}

// Whether every lane's lerp_tone4096 at v reads entries that are +0 in all three tables (bits of
// `zeros`), where each lerp gives +0.
HS_INLINE bool lerps_zero(const std::uint32_t* zeros, V v) {
  const V x = _mm256_mul_ps(clamp01_nanv(v), splat(4095.0f));
  const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(x), _mm256_set1_epi32(4095));
  const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(zeros),
                                               _mm256_srli_epi32(i, 5), 4);
  const __m256i bit = _mm256_sllv_epi32(_mm256_set1_epi32(1),
                                        _mm256_and_si256(i, _mm256_set1_epi32(31)));
  return _mm256_testc_si256(words, bit) != 0;
}

HS_INLINE V lerp_tone4096(const float* t, V v) {
  const V x = _mm256_mul_ps(clamp01_nanv(v), splat(4095.0f));
  const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(x), _mm256_set1_epi32(4095));
  const __m256i j =
      _mm256_min_epi32(_mm256_add_epi32(i, _mm256_set1_epi32(1)), _mm256_set1_epi32(4095));
  const V f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
  const V ti = _mm256_i32gather_ps(t, i, 4), tj = _mm256_i32gather_ps(t, j, 4);
  return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(splat(1.0f), f), ti), _mm256_mul_ps(f, tj));
}

HS_INLINE V range_huev(V h) {
  const V deg = _mm256_mul_ps(h, splat(360.0f));
  const V q = _mm256_div_ps(deg, splat(60.0f));
  const __m256i k = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_floor_ps(q)), _mm256_set1_epi32(5));
  const V f = _mm256_sub_ps(q, _mm256_cvtepi32_ps(k));
  const auto is = [&](int n) {
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_set1_epi32(n)));
  };
  // kSteps {0, 1, 2, 2, 3, 4} of the scalar kernel, with f on step 0 and 2 + f on step 3.
  V steps = splat(0.0f);
  steps = sel(is(0), f, steps);
  steps = sel(is(1), splat(1.0f), steps);
  steps = sel(is(2), splat(2.0f), steps);
  steps = sel(is(3), _mm256_add_ps(splat(2.0f), f), steps);
  steps = sel(is(4), splat(3.0f), steps);
  steps = sel(is(5), splat(4.0f), steps);
  const V x = _mm256_sub_ps(deg, _mm256_div_ps(_mm256_mul_ps(steps, splat(60.0f)), splat(255.0f)));
  // deg lies within [0, 360] and the steps' offset below 1.2 degrees.
  return clamp01v(_mm256_div_ps(wrap_near(x, 360.0f), splat(360.0f)));
}

// t is the wrapped hue (within [0, 1]) moved by at most a third of a turn.
HS_INLINE V channel(V t, V p, V q) {
  t = wrap_near(t, 1.0f);
  const V qp = _mm256_sub_ps(q, p);
  const V a = _mm256_add_ps(p, _mm256_mul_ps(_mm256_mul_ps(qp, splat(6.0f)), t));
  const V c = _mm256_add_ps(
      p, _mm256_mul_ps(_mm256_mul_ps(qp, _mm256_sub_ps(splat(0.6666667f), t)), splat(6.0f)));
  return sel(lt(t, splat(0.16666667f)), a,
             sel(lt(t, splat(0.5f)), q, sel(lt(t, splat(0.6666667f)), c, p)));
}

#undef HS_INLINE

}  // namespace

bool hue_saturation8_avx2(Rgba* px, const HueSatLanes& P) {
  // The pixels as four planes by shuffles, the lanes in the order 0, 2, 4, 6, 1, 3, 5, 7 (every
  // lane is worked alone, so the order only has to be undone at the end).
  float* const raw = reinterpret_cast<float*>(px);
  const V p01 = _mm256_loadu_ps(raw), p23 = _mm256_loadu_ps(raw + 8);
  const V p45 = _mm256_loadu_ps(raw + 16), p67 = _mm256_loadu_ps(raw + 24);
  const V rg0 = _mm256_unpacklo_ps(p01, p23), ba0 = _mm256_unpackhi_ps(p01, p23);
  const V rg1 = _mm256_unpacklo_ps(p45, p67), ba1 = _mm256_unpackhi_ps(p45, p67);
  const V R = _mm256_shuffle_ps(rg0, rg1, 0x44), G = _mm256_shuffle_ps(rg0, rg1, 0xEE);
  const V B = _mm256_shuffle_ps(ba0, ba1, 0x44), alpha = _mm256_shuffle_ps(ba0, ba1, 0xEE);
  const V zero = splat(0.0f), one = splat(1.0f);
  const V on = _mm256_cmp_ps(alpha, zero, _CMP_GT_OQ);
  // Huge, infinite and NaN samples are left to the scalar kernel: their differences overflow.
  const V absmask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const V big = splat(1e30f);
  const V sane = _mm256_and_ps(
      _mm256_and_ps(le(_mm256_and_ps(R, absmask), big), le(_mm256_and_ps(G, absmask), big)),
      le(_mm256_and_ps(B, absmask), big));
  if (_mm256_movemask_ps(_mm256_andnot_ps(sane, on)) != 0) return false;
  if (_mm256_movemask_ps(on) == 0) return true;
  V slow = zero;

  // to_hsl
  const V mx = max3(R, G, B), mn = min3(R, G, B);
  // Halving by a product is exact, as the division is; where the scalar kernel divides one of
  // two or three numerators, the lane's own is selected first and divided once.
  const V L = _mm256_mul_ps(_mm256_add_ps(mx, mn), splat(0.5f));
  const V d = _mm256_sub_ps(mx, mn);
  const V grey = lt(_mm256_and_ps(d, absmask), splat(1e-7f));
  const V S0 = _mm256_div_ps(d, sel(lt(splat(0.5f), L),
                                    _mm256_sub_ps(_mm256_sub_ps(splat(2.0f), mx), mn),
                                    _mm256_add_ps(mx, mn)));
  const V isr = eq(mx, R), isg = eq(mx, G);
  const V t = _mm256_div_ps(
      sel(isr, _mm256_sub_ps(G, B), sel(isg, _mm256_sub_ps(B, R), _mm256_sub_ps(R, G))), d);
  // |G − B| ≤ max − min, rounded alike, so the red sector's quotient lies within [−1, 1].
  const V hr = wrap_near(t, 6.0f);
  const V hg = _mm256_add_ps(t, splat(2.0f));
  const V hb = _mm256_add_ps(t, splat(4.0f));
  const V H = sel(grey, zero, _mm256_div_ps(sel(isr, hr, sel(isg, hg, hb)), splat(6.0f)));
  const V S = sel(grey, zero, S0);

  V dh = zero, dl = zero, K = splat(P.mk);
  if (P.ranged) {
    const V rh = range_huev(H);
    const V cw = vmin(_mm256_mul_ps(splat(4.0f), _mm256_sub_ps(mx, mn)), one);
    // Where the tables are +0 around every lane, cw times each lerp is +0 (cw is not negative).
    V ds = zero;
    if (!lerps_zero(P.zeros, rh)) {
      dh = _mm256_mul_ps(cw, lerp_tone4096(P.tables[0], rh));
      ds = _mm256_mul_ps(cw, lerp_tone4096(P.tables[1], rh));
      dl = _mm256_mul_ps(cw, lerp_tone4096(P.tables[2], rh));
    }
    K = _mm256_mul_ps(K, _mm256_add_ps(one, vmax(ds, splat(-1.0f))));
  }
  const V km1 = _mm256_sub_ps(K, one);
  const V sat =
      sel(lt(zero, km1), _mm256_sub_ps(one, _mm256_div_ps(one, K)), vmax(km1, splat(-1.0f)));
  const V shift = _mm256_add_ps(splat(P.hue), dh);
  const float ml = P.ml;
  const V rl = clampv(dl, -1.0f, 1.0f);

  // hue_saturation_hsl: hsl_rgb of the shifted hue.
  const V h2 = wrapv(_mm256_add_ps(H, _mm256_div_ps(shift, splat(360.0f))), 1.0f, on, slow);
  const V chroma = _mm256_andnot_ps(le(S, zero), on);
  const V Q = sel(lt(L, splat(0.5f)), _mm256_mul_ps(L, _mm256_add_ps(one, S)),
                  _mm256_sub_ps(_mm256_add_ps(L, S), _mm256_mul_ps(L, S)));
  const V Pp = _mm256_sub_ps(_mm256_mul_ps(splat(2.0f), L), Q);
  const V third = splat(0.33333334f);
  const V c0 = sel(chroma, channel(_mm256_add_ps(h2, third), Pp, Q), L);
  const V c1 = sel(chroma, channel(h2, Pp, Q), L);
  const V c2 = sel(chroma, channel(_mm256_sub_ps(h2, third), Pp, Q), L);
  if (_mm256_movemask_ps(slow) != 0) return false;

  V c[3] = {c0, c1, c2};
  V x2 = max3(c0, c1, c2), n2 = min3(c0, c1, c2);
  // Without a range lightness in any lane the channels, and so their extremes, stay as they are.
  const V pos = lt(zero, rl), neg = lt(rl, zero);
  if (_mm256_movemask_ps(_mm256_or_ps(pos, neg)) != 0) {
    const V x1 = x2, n1 = n2;
    const V nrl = _mm256_sub_ps(zero, rl);
    for (V& v : c) {
      const V up = _mm256_add_ps(v, _mm256_mul_ps(_mm256_sub_ps(x1, v), rl));
      const V down = _mm256_add_ps(v, _mm256_mul_ps(_mm256_sub_ps(n1, v), nrl));
      v = sel(pos, up, sel(neg, down, v));
    }
    x2 = max3(c[0], c[1], c[2]);
    n2 = min3(c[0], c[1], c[2]);
  }
  const V mid = _mm256_mul_ps(_mm256_add_ps(x2, n2), splat(0.5f));
  V k = _mm256_div_ps(one, vmax(_mm256_sub_ps(one, sat), splat(1e-6f)));
  if (!P.is_float) {
    k = sel(lt(n2, mid), vmin(k, _mm256_div_ps(mid, _mm256_sub_ps(mid, n2))), k);
    if (P.ranged)
      k = sel(lt(mid, x2),
              vmin(vmax(k, one),
                   vmax(_mm256_div_ps(_mm256_sub_ps(one, mid), _mm256_sub_ps(x2, mid)), one)),
              k);
  }
  k = sel(lt(zero, sat), k, _mm256_add_ps(one, sat));
  const V vml = splat(ml);
  for (V& v : c) {
    v = _mm256_add_ps(mid, _mm256_mul_ps(_mm256_sub_ps(v, mid), k));
    if (ml > 0.0f)
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_sub_ps(one, v), vml));
    else if (ml < 0.0f)
      v = _mm256_mul_ps(v, _mm256_add_ps(one, vml));
    v = clamp01_nanv(v);
  }
  // Back to pixels by the inverse shuffles, alpha as it was.
  const V oR = sel(on, c[0], R), oG = sel(on, c[1], G), oB = sel(on, c[2], B);
  const V rg_lo = _mm256_unpacklo_ps(oR, oG), ba_lo = _mm256_unpacklo_ps(oB, alpha);
  const V rg_hi = _mm256_unpackhi_ps(oR, oG), ba_hi = _mm256_unpackhi_ps(oB, alpha);
  _mm256_storeu_ps(raw, _mm256_shuffle_ps(rg_lo, ba_lo, 0x44));
  _mm256_storeu_ps(raw + 8, _mm256_shuffle_ps(rg_lo, ba_lo, 0xEE));
  _mm256_storeu_ps(raw + 16, _mm256_shuffle_ps(rg_hi, ba_hi, 0x44));
  _mm256_storeu_ps(raw + 24, _mm256_shuffle_ps(rg_hi, ba_hi, 0xEE));
  return true;
}

}  // namespace corvanthel_compose::adjust::detail
