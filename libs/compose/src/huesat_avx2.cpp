// Hue/Saturation on eight pixels at once. Every branch of the per-pixel kernel is worked out on all
// lanes and the lane's own result is selected, with the same operations in the same order, so the
// results are the scalar kernel's bit for bit. This unit is compiled for AVX2 without FMA: a fused
// multiply-add would round differently.
//
// Where the scalar kernel clamps or wraps a value that the steps before it already keep in range
// (the hues of finite samples lie within [0, 1], their places on the range tables too), the
// vector form leaves the clamp or that side of the wrap out. std::max(a, b) is max_ps(b, a) and
// std::min(a, b) is min_ps(b, a), NaN and signed zeros included.
#include <immintrin.h>

#include <cstdint>

#include "huesat_lanes.hpp"

namespace corvanthel_compose::adjust::detail {

namespace {

using V = __m256;
using I = __m256i;

// The helpers are forced inline: as calls they pass every vector through memory.
#define HS_INLINE [[gnu::always_inline]] inline

HS_INLINE V splat(float v) { return _mm256_set1_ps(v); }
HS_INLINE V sel(V mask, V yes, V no) { return _mm256_blendv_ps(no, yes, mask); }
HS_INLINE V lt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
HS_INLINE V ge(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
HS_INLINE V add(V a, V b) { return _mm256_add_ps(a, b); }
HS_INLINE V sub(V a, V b) { return _mm256_sub_ps(a, b); }
HS_INLINE V mul(V a, V b) { return _mm256_mul_ps(a, b); }
HS_INLINE V div(V a, V b) { return _mm256_div_ps(a, b); }
// std::max(a, b) and std::min(a, b).
HS_INLINE V vmax(V a, V b) { return _mm256_max_ps(b, a); }
HS_INLINE V vmin(V a, V b) { return _mm256_min_ps(b, a); }
// std::max and std::min of three values, as max_element and min_element walk them.
HS_INLINE V max3(V r, V g, V b) { return vmax(vmax(r, g), b); }
HS_INLINE V min3(V r, V g, V b) { return vmin(vmin(r, g), b); }
// clamp01 of the scalar kernel with NaN as +0: the clamp keeps NaN, the mask then clears it.
HS_INLINE V clamp01_nanv(V x) {
  const V c = vmax(vmin(x, splat(1.0f)), splat(0.0f));
  return _mm256_and_ps(c, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
}
// std::clamp(x, lo, hi).
HS_INLINE V clampv(V x, float lo, float hi) {
  return sel(lt(x, splat(lo)), splat(lo), sel(lt(splat(hi), x), splat(hi), x));
}

// wrap(x, 1) for x within (−1, 2), where it never reaches fmod.
HS_INLINE V wrap_turn(V x) {
  const V one = splat(1.0f);
  return sel(lt(x, splat(0.0f)), add(x, one), sel(ge(x, one), sub(x, one), x));
}

// wrap(x, 1) where it does not reach fmod; the lanes that would are taken out of `inside`.
HS_INLINE V wrap_turn_or_out(V x, V& inside) {
  const V in = _mm256_and_ps(_mm256_cmp_ps(x, splat(-1.0f), _CMP_GT_OQ), lt(x, splat(2.0f)));
  inside = _mm256_and_ps(in, inside);
  return wrap_turn(x);
}

// Where the hue h of [0, 1] (turns) falls on the scale of the range tables, times 4095: the
// scalar kernel's range_hue, whose clamp leaves such hues as they are, and lerp_tone's scaling,
// whose clamp leaves the result as it is.
HS_INLINE V range_place(V h) {
  const V deg = mul(h, splat(360.0f));
  const V q = div(deg, splat(60.0f));
  const I k = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_floor_ps(q)), _mm256_set1_epi32(5));
  const V f = sub(q, _mm256_cvtepi32_ps(k));
  // The steps {f, 1, 2, 2 + f, 3, 4} of the six sectors times 60 / 255: a constant on four of
  // them, a division on the other two.
  const V on0 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_setzero_si256()));
  const V on3 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_set1_epi32(3)));
  const V fixed = _mm256_permutevar8x32_ps(
      _mm256_setr_ps(0.0f, 60.0f / 255.0f, 120.0f / 255.0f, 0.0f, 180.0f / 255.0f,
                     240.0f / 255.0f, 0.0f, 0.0f),
      k);
  const V moving = div(mul(sel(on3, add(splat(2.0f), f), f), splat(60.0f)), splat(255.0f));
  const V x = sub(deg, sel(_mm256_or_ps(on0, on3), moving, fixed));
  // deg lies within [0, 360] and the steps' offset below 1.2 degrees.
  const V wrapped = sel(lt(x, splat(0.0f)), add(x, splat(360.0f)), x);
  return mul(div(wrapped, splat(360.0f)), splat(4095.0f));
}

// The lerps of the three range tables at the places x (within [0, 4095]) of the lanes.
HS_INLINE void range_lerps(const float* entries, V x, V& dh, V& ds, V& dl) {
  const I i = _mm256_cvttps_epi32(x);
  const V f = sub(x, _mm256_cvtepi32_ps(i));
  alignas(32) std::int32_t at[8];
  _mm256_store_si256(reinterpret_cast<I*>(at), _mm256_slli_epi32(i, 3));
  // Entry k's first half (t0[i], t0[j], t1[i], t1[j]) and its second (t2[i], t2[j], 0, 0), lanes
  // k and k + 4 side by side, transposed four by four.
  const auto half = [&](int lane, int part) {
    const float* e = entries + at[lane] + part;
    const float* e4 = entries + at[lane + 4] + part;
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(e)), _mm_loadu_ps(e4), 1);
  };
  const V m0 = half(0, 0), m1 = half(1, 0), m2 = half(2, 0), m3 = half(3, 0);
  const V a01 = _mm256_unpacklo_ps(m0, m1), b01 = _mm256_unpackhi_ps(m0, m1);
  const V a23 = _mm256_unpacklo_ps(m2, m3), b23 = _mm256_unpackhi_ps(m2, m3);
  const V ti = _mm256_shuffle_ps(a01, a23, 0x44), hj = _mm256_shuffle_ps(a01, a23, 0xEE);
  const V si = _mm256_shuffle_ps(b01, b23, 0x44), sj = _mm256_shuffle_ps(b01, b23, 0xEE);
  const V n0 = half(0, 4), n1 = half(1, 4), n2 = half(2, 4), n3 = half(3, 4);
  const V c01 = _mm256_unpacklo_ps(n0, n1), c23 = _mm256_unpacklo_ps(n2, n3);
  const V li = _mm256_shuffle_ps(c01, c23, 0x44), lj = _mm256_shuffle_ps(c01, c23, 0xEE);
  const V g = sub(splat(1.0f), f);
  dh = add(mul(g, ti), mul(f, hj));
  ds = add(mul(g, si), mul(f, sj));
  dl = add(mul(g, li), mul(f, lj));
}

// One channel of hsl_rgb at t, which the caller has wrapped into [0, 1].
HS_INLINE V channel(V t, V p, V q, V qp, V qp6) {
  const V a = add(p, mul(qp6, t));
  const V c = add(p, mul(mul(qp, sub(splat(0.6666667f), t)), splat(6.0f)));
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
  const V R0 = _mm256_shuffle_ps(rg0, rg1, 0x44), G0 = _mm256_shuffle_ps(rg0, rg1, 0xEE);
  const V B0 = _mm256_shuffle_ps(ba0, ba1, 0x44), alpha = _mm256_shuffle_ps(ba0, ba1, 0xEE);
  const V zero = _mm256_setzero_ps(), one = splat(1.0f);
  const V on = _mm256_cmp_ps(alpha, zero, _CMP_GT_OQ);
  const int on_bits = _mm256_movemask_ps(on);
  if (on_bits == 0) return true;
  // Huge, infinite and NaN samples are left to the scalar kernel: their differences overflow.
  const V absmask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const V big = splat(1e30f);
  const V sane = _mm256_and_ps(
      _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(R0, absmask), big, _CMP_LE_OQ),
                    _mm256_cmp_ps(_mm256_and_ps(G0, absmask), big, _CMP_LE_OQ)),
      _mm256_cmp_ps(_mm256_and_ps(B0, absmask), big, _CMP_LE_OQ));
  if ((_mm256_movemask_ps(sane) & on_bits) != on_bits) return false;
  // The lanes left alone are worked on black, so that every lane's values stay in range; their
  // results are dropped at the end.
  const V R = _mm256_and_ps(R0, on), G = _mm256_and_ps(G0, on), B = _mm256_and_ps(B0, on);

  // to_hsl. Halving by a product is exact, as the division is; where the scalar kernel divides
  // one of two or three numerators, the lane's own is selected first and divided once.
  const V mx = max3(R, G, B), mn = min3(R, G, B);
  const V sum = add(mx, mn);
  const V L = mul(sum, splat(0.5f));
  const V d = sub(mx, mn);  // +0 or more
  const V grey = lt(d, splat(1e-7f));
  const V S0 = div(d, sel(lt(splat(0.5f), L), sub(sub(splat(2.0f), mx), mn), sum));
  const V isr = _mm256_cmp_ps(mx, R, _CMP_EQ_OQ), isg = _mm256_cmp_ps(mx, G, _CMP_EQ_OQ);
  const V t = div(sel(isr, sub(G, B), sel(isg, sub(B, R), sub(R, G))), d);
  // |G − B| ≤ max − min, rounded alike, so the red sector's quotient lies within [−1, 1].
  const V hr = sel(lt(t, zero), add(t, splat(6.0f)), t);
  const V hgb = add(t, sel(isg, splat(2.0f), splat(4.0f)));
  const V H = sel(grey, zero, div(sel(isr, hr, hgb), splat(6.0f)));
  const V S = sel(grey, zero, S0);

  // The ranges move a lane unless its place on the tables is where they are zero, which a hue
  // index well within the run says for certain, or unless its colour weight is 0.
  V sat = splat(P.sat), turn = splat(P.turn), rl = zero;
  bool plain = true, per_lane_sat = false;
  if (P.ranged) {
    const I hi = _mm256_cvttps_epi32(mul(H, splat(4095.0f)));
    const I below = _mm256_cmpgt_epi32(_mm256_set1_epi32(P.plain_lo), hi);
    const I above = _mm256_cmpgt_epi32(hi, _mm256_set1_epi32(P.plain_hi));
    const V moved = _mm256_andnot_ps(_mm256_cmp_ps(d, zero, _CMP_EQ_OQ),
                                     _mm256_castsi256_ps(_mm256_or_si256(below, above)));
    if ((_mm256_movemask_ps(moved) & on_bits) != 0) {
      plain = false;
      per_lane_sat = true;
      const V cw = vmin(mul(splat(4.0f), d), one);
      V dh, ds, dl;
      range_lerps(P.ranges->entries.data(), range_place(H), dh, ds, dl);
      dh = mul(cw, dh);
      ds = mul(cw, ds);
      dl = mul(cw, dl);
      const V K = mul(splat(P.mk), add(one, vmax(ds, splat(-1.0f))));
      const V km1 = sub(K, one);
      sat = sel(lt(zero, km1), sub(one, div(one, K)), vmax(km1, splat(-1.0f)));
      turn = div(add(splat(P.hue), dh), splat(360.0f));
      rl = clampv(dl, -1.0f, 1.0f);
    }
  }

  // hue_saturation_hsl: hsl_rgb of the shifted hue.
  V h2;
  if (plain && P.turn_near) {
    h2 = wrap_turn(add(H, turn));
  } else {
    V inside = on;
    h2 = wrap_turn_or_out(add(H, turn), inside);
    if (_mm256_movemask_ps(inside) != on_bits) return false;
  }
  // h2 lies within [0, 1], h2 + 1/3 within [1/3, 4/3] and h2 − 1/3 within [−1/3, 2/3]: each
  // channel's wrap has one side to take.
  const V chroma = _mm256_cmp_ps(S, zero, _CMP_NLE_UQ);
  const V Q = sel(lt(L, splat(0.5f)), mul(L, add(one, S)), sub(add(L, S), mul(L, S)));
  const V Pp = sub(mul(splat(2.0f), L), Q);
  const V qp = sub(Q, Pp), qp6 = mul(qp, splat(6.0f));
  const V third = splat(0.33333334f);
  const V t0 = add(h2, third), t2 = sub(h2, third);
  const V w0 = sel(ge(t0, one), sub(t0, one), t0);
  const V w1 = sel(ge(h2, one), sub(h2, one), h2);
  const V w2 = sel(lt(t2, zero), add(t2, one), t2);
  V c[3] = {sel(chroma, channel(w0, Pp, Q, qp, qp6), L), sel(chroma, channel(w1, Pp, Q, qp, qp6), L),
            sel(chroma, channel(w2, Pp, Q, qp, qp6), L)};

  V x2 = max3(c[0], c[1], c[2]), n2 = min3(c[0], c[1], c[2]);
  // Without a range lightness in any lane the channels, and so their extremes, stay as they are.
  if (!plain) {
    const V pos = lt(zero, rl), neg = lt(rl, zero);
    if (_mm256_movemask_ps(_mm256_or_ps(pos, neg)) != 0) {
      const V x1 = x2, n1 = n2;
      const V nrl = sub(zero, rl);
      for (V& v : c) {
        const V up = add(v, mul(sub(x1, v), rl));
        const V down = add(v, mul(sub(n1, v), nrl));
        v = sel(pos, up, sel(neg, down, v));
      }
      x2 = max3(c[0], c[1], c[2]);
      n2 = min3(c[0], c[1], c[2]);
    }
  }
  const V mid = mul(add(x2, n2), splat(0.5f));
  V k;
  const auto limits = [&](V kk) {
    if (!P.is_float) {
      kk = sel(lt(n2, mid), vmin(kk, div(mid, sub(mid, n2))), kk);
      if (P.ranged)
        kk = sel(lt(mid, x2), vmin(vmax(kk, one), vmax(div(sub(one, mid), sub(x2, mid)), one)),
                 kk);
    }
    return kk;
  };
  if (per_lane_sat) {
    k = limits(div(one, vmax(sub(one, sat), splat(1e-6f))));
    k = sel(lt(zero, sat), k, add(one, sat));
  } else {
    k = P.sat > 0.0f ? limits(splat(P.k)) : add(one, sat);
  }
  const float ml = P.ml;
  const V vml = splat(ml), one_ml = add(one, vml);
  for (V& v : c) {
    v = add(mid, mul(sub(v, mid), k));
    if (ml > 0.0f)
      v = add(v, mul(sub(one, v), vml));
    else if (ml < 0.0f)
      v = mul(v, one_ml);
    v = clamp01_nanv(v);
  }
  // Back to pixels by the inverse shuffles, alpha as it was.
  const V oR = sel(on, c[0], R0), oG = sel(on, c[1], G0), oB = sel(on, c[2], B0);
  const V rg_lo = _mm256_unpacklo_ps(oR, oG), ba_lo = _mm256_unpacklo_ps(oB, alpha);
  const V rg_hi = _mm256_unpackhi_ps(oR, oG), ba_hi = _mm256_unpackhi_ps(oB, alpha);
  _mm256_storeu_ps(raw, _mm256_shuffle_ps(rg_lo, ba_lo, 0x44));
  _mm256_storeu_ps(raw + 8, _mm256_shuffle_ps(rg_lo, ba_lo, 0xEE));
  _mm256_storeu_ps(raw + 16, _mm256_shuffle_ps(rg_hi, ba_hi, 0x44));
  _mm256_storeu_ps(raw + 24, _mm256_shuffle_ps(rg_hi, ba_hi, 0xEE));
  return true;
}

}  // namespace corvanthel_compose::adjust::detail
