// Hue/Saturation on eight or sixteen pixels at once. Every branch of the per-pixel kernel is
// worked out on all lanes and the lane's own result is selected, with the same operations in the
// same order, so the results are the scalar kernel's bit for bit. This unit is compiled for AVX2
// without FMA: a fused multiply-add would round differently.
//
// Where the scalar kernel clamps or wraps a value that the steps before it already keep in range
// (the hues of finite samples lie within [0, 1], their places on the range tables too), the
// vector form leaves the clamp or that side of the wrap out. std::max(a, b) is max_ps(b, a) and
// std::min(a, b) is min_ps(b, a), NaN and signed zeros included.
//
// Sixteen pixels are two vectors of eight side by side, each step done on both before the next:
// the chain of divisions of one vector is long, and the other's steps fill its waits.
#include <immintrin.h>

#include <cstdint>

#include "huesat_lanes.hpp"

namespace corvanthel_compose::adjust::detail {

namespace {

using V = __m256;
using I = __m256i;

// The helpers are forced inline: as calls they pass every vector through memory.
#define HS_INLINE [[gnu::always_inline]] inline

// N vectors of eight lanes.
template <int N>
struct W {
  V v[N];
};

// f applied to the vectors of the arguments one by one.
template <int N, class F, class... A>
HS_INLINE W<N> zip(F f, const A&... a) {
  W<N> r;
  for (int j = 0; j < N; ++j) r.v[j] = f(a.v[j]...);
  return r;
}

template <int N>
HS_INLINE W<N> splat(float x) {
  W<N> r;
  for (V& e : r.v) e = _mm256_set1_ps(x);
  return r;
}
template <int N>
HS_INLINE W<N> sel(const W<N>& mask, const W<N>& yes, const W<N>& no) {
  return zip<N>([](V m, V y, V n) { return _mm256_blendv_ps(n, y, m); }, mask, yes, no);
}
template <int N>
HS_INLINE W<N> lt(const W<N>& a, const W<N>& b) {
  return zip<N>([](V x, V y) { return _mm256_cmp_ps(x, y, _CMP_LT_OQ); }, a, b);
}
template <int N>
HS_INLINE W<N> ge(const W<N>& a, const W<N>& b) {
  return zip<N>([](V x, V y) { return _mm256_cmp_ps(x, y, _CMP_GE_OQ); }, a, b);
}
template <int N>
HS_INLINE W<N> add(const W<N>& a, const W<N>& b) {
  return zip<N>([](V x, V y) { return _mm256_add_ps(x, y); }, a, b);
}
template <int N>
HS_INLINE W<N> sub(const W<N>& a, const W<N>& b) {
  return zip<N>([](V x, V y) { return _mm256_sub_ps(x, y); }, a, b);
}
template <int N>
HS_INLINE W<N> mul(const W<N>& a, const W<N>& b) {
  return zip<N>([](V x, V y) { return _mm256_mul_ps(x, y); }, a, b);
}
template <int N>
HS_INLINE W<N> div(const W<N>& a, const W<N>& b) {
  return zip<N>([](V x, V y) { return _mm256_div_ps(x, y); }, a, b);
}
template <int N>
HS_INLINE W<N> and_(const W<N>& a, const W<N>& b) {
  return zip<N>([](V x, V y) { return _mm256_and_ps(x, y); }, a, b);
}
template <int N>
HS_INLINE W<N> or_(const W<N>& a, const W<N>& b) {
  return zip<N>([](V x, V y) { return _mm256_or_ps(x, y); }, a, b);
}
// std::max(a, b) and std::min(a, b).
template <int N>
HS_INLINE W<N> vmax(const W<N>& a, const W<N>& b) {
  return zip<N>([](V x, V y) { return _mm256_max_ps(y, x); }, a, b);
}
template <int N>
HS_INLINE W<N> vmin(const W<N>& a, const W<N>& b) {
  return zip<N>([](V x, V y) { return _mm256_min_ps(y, x); }, a, b);
}
// std::max and std::min of three values, as max_element and min_element walk them.
template <int N>
HS_INLINE W<N> max3(const W<N>& r, const W<N>& g, const W<N>& b) {
  return vmax(vmax(r, g), b);
}
template <int N>
HS_INLINE W<N> min3(const W<N>& r, const W<N>& g, const W<N>& b) {
  return vmin(vmin(r, g), b);
}
// clamp01 of the scalar kernel with NaN as +0: the clamp keeps NaN, the mask then clears it.
template <int N>
HS_INLINE W<N> clamp01_nanv(const W<N>& x) {
  return zip<N>(
      [](V e) {
        const V c = _mm256_max_ps(_mm256_setzero_ps(), _mm256_min_ps(_mm256_set1_ps(1.0f), e));
        return _mm256_and_ps(c, _mm256_cmp_ps(e, e, _CMP_ORD_Q));
      },
      x);
}
// std::clamp(x, lo, hi).
template <int N>
HS_INLINE W<N> clampv(const W<N>& x, float lo, float hi) {
  return sel(lt(x, splat<N>(lo)), splat<N>(lo), sel(lt(splat<N>(hi), x), splat<N>(hi), x));
}
// The sign bits of every lane, vector j's in bits 8j to 8j + 7.
template <int N>
HS_INLINE unsigned bits(const W<N>& m) {
  unsigned b = 0;
  for (int j = 0; j < N; ++j) b |= unsigned(_mm256_movemask_ps(m.v[j])) << (8 * j);
  return b;
}

// wrap(x, 1) for x within (−1, 2), where it never reaches fmod.
template <int N>
HS_INLINE W<N> wrap_turn(const W<N>& x) {
  const W<N> one = splat<N>(1.0f);
  return sel(lt(x, splat<N>(0.0f)), add(x, one), sel(ge(x, one), sub(x, one), x));
}

// Where the hue h of [0, 1] (turns) falls on the scale of the range tables, times 4095: the
// scalar kernel's range_hue, whose clamp leaves such hues as they are, and lerp_tone's scaling,
// whose clamp leaves the result as it is.
HS_INLINE V range_place(V h) {
  const V deg = _mm256_mul_ps(h, _mm256_set1_ps(360.0f));
  const V q = _mm256_div_ps(deg, _mm256_set1_ps(60.0f));
  const I k = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_floor_ps(q)), _mm256_set1_epi32(5));
  const V f = _mm256_sub_ps(q, _mm256_cvtepi32_ps(k));
  // The steps {f, 1, 2, 2 + f, 3, 4} of the six sectors times 60 / 255: a constant on four of
  // them, a division on the other two.
  const V on0 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_setzero_si256()));
  const V on3 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_set1_epi32(3)));
  const V fixed =
      _mm256_permutevar8x32_ps(_mm256_setr_ps(0.0f, 60.0f / 255.0f, 120.0f / 255.0f, 0.0f,
                                              180.0f / 255.0f, 240.0f / 255.0f, 0.0f, 0.0f),
                               k);
  const V steps = _mm256_blendv_ps(f, _mm256_add_ps(_mm256_set1_ps(2.0f), f), on3);
  const V moving =
      _mm256_div_ps(_mm256_mul_ps(steps, _mm256_set1_ps(60.0f)), _mm256_set1_ps(255.0f));
  const V x = _mm256_sub_ps(deg, _mm256_blendv_ps(fixed, moving, _mm256_or_ps(on0, on3)));
  // deg lies within [0, 360] and the steps' offset below 1.2 degrees.
  const V wrapped = _mm256_blendv_ps(x, _mm256_add_ps(x, _mm256_set1_ps(360.0f)),
                                     _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ));
  return _mm256_mul_ps(_mm256_div_ps(wrapped, _mm256_set1_ps(360.0f)), _mm256_set1_ps(4095.0f));
}

// The lerps of the three range tables at the places x (within [0, 4095]) of the lanes.
HS_INLINE void range_lerps(const float* entries, V x, V& dh, V& ds, V& dl) {
  const I i = _mm256_cvttps_epi32(x);
  const V f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
  alignas(32) std::int32_t at[8];
  _mm256_store_si256(reinterpret_cast<I*>(at), _mm256_slli_epi32(i, 3));
  // The offsets are read back from memory, eight plain loads: without this barrier the compiler
  // takes them out of the vector lane by lane, which costs more.
  asm volatile("" : : "r"(at) : "memory");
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
  const V hi = _mm256_shuffle_ps(a01, a23, 0x44), hj = _mm256_shuffle_ps(a01, a23, 0xEE);
  const V si = _mm256_shuffle_ps(b01, b23, 0x44), sj = _mm256_shuffle_ps(b01, b23, 0xEE);
  const V n0 = half(0, 4), n1 = half(1, 4), n2 = half(2, 4), n3 = half(3, 4);
  const V c01 = _mm256_unpacklo_ps(n0, n1), c23 = _mm256_unpacklo_ps(n2, n3);
  const V li = _mm256_shuffle_ps(c01, c23, 0x44), lj = _mm256_shuffle_ps(c01, c23, 0xEE);
  const V g = _mm256_sub_ps(_mm256_set1_ps(1.0f), f);
  dh = _mm256_add_ps(_mm256_mul_ps(g, hi), _mm256_mul_ps(f, hj));
  ds = _mm256_add_ps(_mm256_mul_ps(g, si), _mm256_mul_ps(f, sj));
  dl = _mm256_add_ps(_mm256_mul_ps(g, li), _mm256_mul_ps(f, lj));
}

// One channel of hsl_rgb at t, which the caller has wrapped into [0, 1].
template <int N>
HS_INLINE W<N> channel(const W<N>& t, const W<N>& p, const W<N>& q, const W<N>& qp,
                       const W<N>& qp6) {
  const W<N> a = add(p, mul(qp6, t));
  const W<N> c = add(p, mul(mul(qp, sub(splat<N>(0.6666667f), t)), splat<N>(6.0f)));
  return sel(lt(t, splat<N>(0.16666667f)), a,
             sel(lt(t, splat<N>(0.5f)), q, sel(lt(t, splat<N>(0.6666667f)), c, p)));
}

template <int N>
bool hue_saturation_lanes(Rgba* px, const HueSatLanes& P) {
  using X = W<N>;
  // The pixels as four planes by shuffles, the lanes of each eight in the order 0, 2, 4, 6, 1, 3,
  // 5, 7 (every lane is worked alone, so the order only has to be undone at the end).
  float* const raw = reinterpret_cast<float*>(px);
  X R0, G0, B0, alpha;
  for (int j = 0; j < N; ++j) {
    const float* r = raw + 32 * j;
    const V p01 = _mm256_loadu_ps(r), p23 = _mm256_loadu_ps(r + 8);
    const V p45 = _mm256_loadu_ps(r + 16), p67 = _mm256_loadu_ps(r + 24);
    const V rg0 = _mm256_unpacklo_ps(p01, p23), ba0 = _mm256_unpackhi_ps(p01, p23);
    const V rg1 = _mm256_unpacklo_ps(p45, p67), ba1 = _mm256_unpackhi_ps(p45, p67);
    R0.v[j] = _mm256_shuffle_ps(rg0, rg1, 0x44);
    G0.v[j] = _mm256_shuffle_ps(rg0, rg1, 0xEE);
    B0.v[j] = _mm256_shuffle_ps(ba0, ba1, 0x44);
    alpha.v[j] = _mm256_shuffle_ps(ba0, ba1, 0xEE);
  }
  const X zero = splat<N>(0.0f), one = splat<N>(1.0f);
  const X on = zip<N>([](V a) { return _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GT_OQ); }, alpha);
  const unsigned on_bits = bits(on);
  if (on_bits == 0) return true;
  // Huge, infinite and NaN samples are left to the scalar kernel: their differences overflow.
  const auto small = [](V x) {
    return _mm256_cmp_ps(_mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))),
                         _mm256_set1_ps(1e30f), _CMP_LE_OQ);
  };
  const X sane = zip<N>(
      [&](V r, V g, V b) { return _mm256_and_ps(_mm256_and_ps(small(r), small(g)), small(b)); }, R0,
      G0, B0);
  if ((bits(sane) & on_bits) != on_bits) return false;
  // The lanes left alone are worked on black, so that every lane's values stay in range; their
  // results are dropped at the end.
  const X R = and_(R0, on), G = and_(G0, on), B = and_(B0, on);

  // to_hsl. Halving by a product is exact, as the division is; where the scalar kernel divides
  // one of two or three numerators, the lane's own is selected first and divided once.
  const X mx = max3(R, G, B), mn = min3(R, G, B);
  const X sum = add(mx, mn);
  const X L = mul(sum, splat<N>(0.5f));
  const X d = sub(mx, mn);  // +0 or more
  const X grey = lt(d, splat<N>(1e-7f));
  const X S0 = div(d, sel(lt(splat<N>(0.5f), L), sub(sub(splat<N>(2.0f), mx), mn), sum));
  const auto eq = [](V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); };
  const X isr = zip<N>(eq, mx, R), isg = zip<N>(eq, mx, G);
  const X t = div(sel(isr, sub(G, B), sel(isg, sub(B, R), sub(R, G))), d);
  // |G − B| ≤ max − min, rounded alike, so the red sector's quotient lies within [−1, 1].
  const X hr = sel(lt(t, zero), add(t, splat<N>(6.0f)), t);
  const X hgb = add(t, sel(isg, splat<N>(2.0f), splat<N>(4.0f)));
  // Grey lanes take hue and saturation +0 (and-not clears them).
  const auto clear = [](V m, V x) { return _mm256_andnot_ps(m, x); };
  const X H = zip<N>(clear, grey, div(sel(isr, hr, hgb), splat<N>(6.0f)));
  const X S = zip<N>(clear, grey, S0);

  // The ranges move a lane unless its place on the tables is where they are zero, which a hue
  // index well within the run says for certain, or unless its colour weight is 0.
  X sat = splat<N>(P.sat), turn = splat<N>(P.turn), rl = zero;
  bool plain = true;
  if (P.ranged) {
    const I lo = _mm256_set1_epi32(P.plain_lo), hi = _mm256_set1_epi32(P.plain_hi);
    const X moved = zip<N>(
        [&](V h, V dd) {
          const I at = _mm256_cvttps_epi32(_mm256_mul_ps(h, _mm256_set1_ps(4095.0f)));
          const I out = _mm256_or_si256(_mm256_cmpgt_epi32(lo, at), _mm256_cmpgt_epi32(at, hi));
          return _mm256_andnot_ps(_mm256_cmp_ps(dd, _mm256_setzero_ps(), _CMP_EQ_OQ),
                                  _mm256_castsi256_ps(out));
        },
        H, d);
    if ((bits(moved) & on_bits) != 0) {
      plain = false;
      const X cw = vmin(mul(splat<N>(4.0f), d), one);
      X dh, ds, dl;
      for (int j = 0; j < N; ++j)
        range_lerps(P.ranges->entries.data(), range_place(H.v[j]), dh.v[j], ds.v[j], dl.v[j]);
      dh = mul(cw, dh);
      ds = mul(cw, ds);
      dl = mul(cw, dl);
      const X K = mul(splat<N>(P.mk), add(one, vmax(ds, splat<N>(-1.0f))));
      const X km1 = sub(K, one);
      sat = sel(lt(zero, km1), sub(one, div(one, K)), vmax(km1, splat<N>(-1.0f)));
      turn = div(add(splat<N>(P.hue), dh), splat<N>(360.0f));
      rl = clampv(dl, -1.0f, 1.0f);
    }
  }

  // hue_saturation_hsl: hsl_rgb of the shifted hue, which wraps without fmod within (−1, 2).
  const X h1 = add(H, turn);
  if (!plain || !P.turn_near) {
    const X in = zip<N>(
        [](V x) {
          return _mm256_and_ps(_mm256_cmp_ps(x, _mm256_set1_ps(-1.0f), _CMP_GT_OQ),
                               _mm256_cmp_ps(x, _mm256_set1_ps(2.0f), _CMP_LT_OQ));
        },
        h1);
    if ((bits(in) & on_bits) != on_bits) return false;
  }
  const X h2 = wrap_turn(h1);
  // h2 lies within [0, 1], h2 + 1/3 within [1/3, 4/3] and h2 − 1/3 within [−1/3, 2/3]: each
  // channel's wrap has one side to take.
  const X chroma =
      zip<N>([](V s) { return _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_NLE_UQ); }, S);
  const X Q = sel(lt(L, splat<N>(0.5f)), mul(L, add(one, S)), sub(add(L, S), mul(L, S)));
  const X Pp = sub(mul(splat<N>(2.0f), L), Q);
  const X qp = sub(Q, Pp), qp6 = mul(qp, splat<N>(6.0f));
  const X third = splat<N>(0.33333334f);
  const X t0 = add(h2, third), t2 = sub(h2, third);
  const X w0 = sel(ge(t0, one), sub(t0, one), t0);
  const X w1 = sel(ge(h2, one), sub(h2, one), h2);
  const X w2 = sel(lt(t2, zero), add(t2, one), t2);
  X c[3] = {sel(chroma, channel(w0, Pp, Q, qp, qp6), L),
            sel(chroma, channel(w1, Pp, Q, qp, qp6), L),
            sel(chroma, channel(w2, Pp, Q, qp, qp6), L)};

  X x2 = max3(c[0], c[1], c[2]), n2 = min3(c[0], c[1], c[2]);
  // Without a range lightness in any lane the channels, and so their extremes, stay as they are.
  if (!plain) {
    const X pos = lt(zero, rl), neg = lt(rl, zero);
    if (bits(or_(pos, neg)) != 0) {
      const X x1 = x2, n1 = n2;
      const X nrl = sub(zero, rl);
      for (X& v : c) {
        const X up = add(v, mul(sub(x1, v), rl));
        const X down = add(v, mul(sub(n1, v), nrl));
        v = sel(pos, up, sel(neg, down, v));
      }
      x2 = max3(c[0], c[1], c[2]);
      n2 = min3(c[0], c[1], c[2]);
    }
  }
  const X mid = mul(add(x2, n2), splat<N>(0.5f));
  // The saturation factor: 1 / max(1 − sat, 1e-6) within the limits that keep the channels in
  // gamut (not in float), where sat is above 0.
  X k = plain ? splat<N>(P.k) : div(one, vmax(sub(one, sat), splat<N>(1e-6f)));
  if (!plain || P.sat > 0.0f) {
    if (!P.is_float) {
      k = sel(lt(n2, mid), vmin(k, div(mid, sub(mid, n2))), k);
      if (P.ranged)
        k = sel(lt(mid, x2), vmin(vmax(k, one), vmax(div(sub(one, mid), sub(x2, mid)), one)), k);
    }
    if (!plain) k = sel(lt(zero, sat), k, add(one, sat));
  } else {
    k = add(one, sat);
  }
  const float ml = P.ml;
  const X vml = splat<N>(ml), one_ml = add(one, vml);
  for (X& v : c) {
    v = add(mid, mul(sub(v, mid), k));
    if (ml > 0.0f)
      v = add(v, mul(sub(one, v), vml));
    else if (ml < 0.0f)
      v = mul(v, one_ml);
    v = clamp01_nanv(v);
  }
  // Back to pixels by the inverse shuffles, alpha as it was.
  const X oR = sel(on, c[0], R0), oG = sel(on, c[1], G0), oB = sel(on, c[2], B0);
  for (int j = 0; j < N; ++j) {
    float* r = raw + 32 * j;
    const V rg_lo = _mm256_unpacklo_ps(oR.v[j], oG.v[j]);
    const V ba_lo = _mm256_unpacklo_ps(oB.v[j], alpha.v[j]);
    const V rg_hi = _mm256_unpackhi_ps(oR.v[j], oG.v[j]);
    const V ba_hi = _mm256_unpackhi_ps(oB.v[j], alpha.v[j]);
    _mm256_storeu_ps(r, _mm256_shuffle_ps(rg_lo, ba_lo, 0x44));
    _mm256_storeu_ps(r + 8, _mm256_shuffle_ps(rg_lo, ba_lo, 0xEE));
    _mm256_storeu_ps(r + 16, _mm256_shuffle_ps(rg_hi, ba_hi, 0x44));
    _mm256_storeu_ps(r + 24, _mm256_shuffle_ps(rg_hi, ba_hi, 0xEE));
  }
  return true;
}

#undef HS_INLINE

}  // namespace

bool hue_saturation8_avx2(Rgba* px, const HueSatLanes& lanes) {
  return hue_saturation_lanes<1>(px, lanes);
}

bool hue_saturation16_avx2(Rgba* px, const HueSatLanes& lanes) {
  return hue_saturation_lanes<2>(px, lanes);
}

}  // namespace corvanthel_compose::adjust::detail
