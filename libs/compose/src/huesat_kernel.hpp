// Hue/Saturation on a group of pixels at once, written once over the vector instructions of a
// unit: the unit that includes this header defines a set of lane operations `S` (its vectors,
// their masks and integers, with their loads, arithmetic and comparisons) and instantiates
// `hue_saturation_lanes<S, N>` for N vectors of S::kLanes pixels, compiled with its own options.
//
// Every branch of the per-pixel kernel is worked out on all lanes and the lane's own result is
// selected, with the same operations in the same order, so the results are the scalar kernel's
// bit for bit. The units are compiled with no multiply-add fused, which would round differently.
//
// Where the scalar kernel clamps or wraps a value that the steps before it already keep in range
// (the hues of finite samples lie within [0, 1], their places on the range tables too), the
// vector form leaves the clamp or that side of the wrap out. S::min(a, b) is std::min(a, b) and
// S::max(a, b) std::max(a, b), NaN and signed zeros included.
//
// N vectors are worked side by side, each step done on all of them before the next: the chain of
// divisions of one vector is long, and the others' steps fill its waits.
//
// Included by one unit each, after <immintrin.h>; everything here is in an unnamed namespace.
#pragma once

#include <cstdint>

#include "huesat_lanes.hpp"

namespace corvanthel_compose::adjust::detail {

namespace {

// The helpers are forced inline: as calls they pass every vector through memory.
#define HS_INLINE [[gnu::always_inline]] inline

// N vectors of values, and N masks of lanes.
template <class S, int N>
struct Vals {
  typename S::V v[N];
};
template <class S, int N>
struct Masks {
  typename S::M v[N];
};

// f applied to the vectors (or masks) of the arguments one by one.
template <class S, int N, class F, class... A>
HS_INLINE Vals<S, N> zipv(F f, const A&... a) {
  Vals<S, N> r;
  for (int j = 0; j < N; ++j) r.v[j] = f(a.v[j]...);
  return r;
}
template <class S, int N, class F, class... A>
HS_INLINE Masks<S, N> zipm(F f, const A&... a) {
  Masks<S, N> r;
  for (int j = 0; j < N; ++j) r.v[j] = f(a.v[j]...);
  return r;
}

template <class S, int N>
HS_INLINE Vals<S, N> splat(float x) {
  Vals<S, N> r;
  for (auto& e : r.v) e = S::set(x);
  return r;
}
template <class S, int N>
HS_INLINE Vals<S, N> sel(const Masks<S, N>& m, const Vals<S, N>& yes, const Vals<S, N>& no) {
  return zipv<S, N>([](auto k, auto y, auto n) { return S::sel(k, y, n); }, m, yes, no);
}
template <class S, int N>
HS_INLINE Masks<S, N> lt(const Vals<S, N>& a, const Vals<S, N>& b) {
  return zipm<S, N>([](auto x, auto y) { return S::lt(x, y); }, a, b);
}
template <class S, int N>
HS_INLINE Masks<S, N> ge(const Vals<S, N>& a, const Vals<S, N>& b) {
  return zipm<S, N>([](auto x, auto y) { return S::ge(x, y); }, a, b);
}
template <class S, int N>
HS_INLINE Vals<S, N> add(const Vals<S, N>& a, const Vals<S, N>& b) {
  return zipv<S, N>([](auto x, auto y) { return S::add(x, y); }, a, b);
}
template <class S, int N>
HS_INLINE Vals<S, N> sub(const Vals<S, N>& a, const Vals<S, N>& b) {
  return zipv<S, N>([](auto x, auto y) { return S::sub(x, y); }, a, b);
}
template <class S, int N>
HS_INLINE Vals<S, N> mul(const Vals<S, N>& a, const Vals<S, N>& b) {
  return zipv<S, N>([](auto x, auto y) { return S::mul(x, y); }, a, b);
}
template <class S, int N>
HS_INLINE Vals<S, N> div(const Vals<S, N>& a, const Vals<S, N>& b) {
  return zipv<S, N>([](auto x, auto y) { return S::div(x, y); }, a, b);
}
// x where the mask is set, +0 elsewhere.
template <class S, int N>
HS_INLINE Vals<S, N> keep(const Masks<S, N>& m, const Vals<S, N>& x) {
  return zipv<S, N>([](auto k, auto e) { return S::keep(k, e); }, m, x);
}
template <class S, int N>
HS_INLINE Masks<S, N> or_(const Masks<S, N>& a, const Masks<S, N>& b) {
  return zipm<S, N>([](auto x, auto y) { return S::mor(x, y); }, a, b);
}
// std::max(a, b) and std::min(a, b).
template <class S, int N>
HS_INLINE Vals<S, N> vmax(const Vals<S, N>& a, const Vals<S, N>& b) {
  return zipv<S, N>([](auto x, auto y) { return S::max(x, y); }, a, b);
}
template <class S, int N>
HS_INLINE Vals<S, N> vmin(const Vals<S, N>& a, const Vals<S, N>& b) {
  return zipv<S, N>([](auto x, auto y) { return S::min(x, y); }, a, b);
}
// std::max and std::min of three values, as max_element and min_element walk them.
template <class S, int N>
HS_INLINE Vals<S, N> max3(const Vals<S, N>& r, const Vals<S, N>& g, const Vals<S, N>& b) {
  return vmax(vmax(r, g), b);
}
template <class S, int N>
HS_INLINE Vals<S, N> min3(const Vals<S, N>& r, const Vals<S, N>& g, const Vals<S, N>& b) {
  return vmin(vmin(r, g), b);
}
// clamp01 of the scalar kernel with NaN as +0: the clamp keeps NaN, the mask then clears it.
template <class S, int N>
HS_INLINE Vals<S, N> clamp01_nanv(const Vals<S, N>& x) {
  return zipv<S, N>(
      [](auto e) {
        const auto c = S::max(S::min(e, S::set(1.0f)), S::set(0.0f));
        return S::keep(S::ord(e), c);
      },
      x);
}
// std::clamp(x, lo, hi).
template <class S, int N>
HS_INLINE Vals<S, N> clampv(const Vals<S, N>& x, float lo, float hi) {
  return sel(lt(x, splat<S, N>(lo)), splat<S, N>(lo),
             sel(lt(splat<S, N>(hi), x), splat<S, N>(hi), x));
}
// The lanes set in every mask, vector j's in bits j·kLanes upwards.
template <class S, int N>
HS_INLINE std::uint64_t bits(const Masks<S, N>& m) {
  std::uint64_t b = 0;
  for (int j = 0; j < N; ++j) b |= std::uint64_t{S::bits(m.v[j])} << (S::kLanes * j);
  return b;
}

// wrap(x, 1) for x within (−1, 2), where it never reaches fmod.
template <class S, int N>
HS_INLINE Vals<S, N> wrap_turn(const Vals<S, N>& x) {
  const Vals<S, N> one = splat<S, N>(1.0f);
  return sel(lt(x, splat<S, N>(0.0f)), add(x, one), sel(ge(x, one), sub(x, one), x));
}

// Where the hue h of [0, 1] (turns) falls on the scale of the range tables, times 4095: the
// scalar kernel's range_hue, whose clamp leaves such hues as they are, and lerp_tone's scaling,
// whose clamp leaves the result as it is.
template <class S>
HS_INLINE typename S::V range_place(typename S::V h) {
  const auto deg = S::mul(h, S::set(360.0f));
  const auto q = S::div(deg, S::set(60.0f));
  const auto k = S::imin(S::trunc(S::floor(q)), 5);
  const auto f = S::sub(q, S::to_float(k));
  // The steps {f, 1, 2, 2 + f, 3, 4} of the six sectors times 60 / 255: a constant on four of
  // them, a division on the other two.
  const auto on0 = S::ieq(k, 0);
  const auto on3 = S::ieq(k, 3);
  const auto fixed =
      S::sector(k, 0.0f, 60.0f / 255.0f, 120.0f / 255.0f, 0.0f, 180.0f / 255.0f, 240.0f / 255.0f);
  const auto steps = S::sel(on3, S::add(S::set(2.0f), f), f);
  const auto moving = S::div(S::mul(steps, S::set(60.0f)), S::set(255.0f));
  const auto x = S::sub(deg, S::sel(S::mor(on0, on3), moving, fixed));
  // deg lies within [0, 360] and the steps' offset below 1.2 degrees.
  const auto wrapped = S::sel(S::lt(x, S::set(0.0f)), S::add(x, S::set(360.0f)), x);
  return S::mul(S::div(wrapped, S::set(360.0f)), S::set(4095.0f));
}

// The lerps of the three range tables at the places x (within [0, 4095]) of the lanes.
template <class S>
HS_INLINE void range_lerps(const float* entries, typename S::V x, typename S::V& dh,
                           typename S::V& ds, typename S::V& dl) {
  using V = typename S::V;
  const auto i = S::trunc(x);
  const V f = S::sub(x, S::to_float(i));
  alignas(64) std::int32_t at[S::kLanes];
  S::store_offsets(at, i);
  // The offsets are read back from memory, plain loads: without this barrier the compiler takes
  // them out of the vector lane by lane, which costs more.
  asm volatile("" : : "r"(at) : "memory");
  // Entry k's first half (t0[i], t0[j], t1[i], t1[j]) and its second (t2[i], t2[j], 0, 0), the
  // lanes k, k + 4, k + 8 ... in the vector's groups of four, transposed four by four.
  const V m0 = S::quads(entries, at, 0, 0), m1 = S::quads(entries, at, 1, 0);
  const V m2 = S::quads(entries, at, 2, 0), m3 = S::quads(entries, at, 3, 0);
  const V a01 = S::unpacklo(m0, m1), b01 = S::unpackhi(m0, m1);
  const V a23 = S::unpacklo(m2, m3), b23 = S::unpackhi(m2, m3);
  const V hi = S::template shuffle<0x44>(a01, a23), hj = S::template shuffle<0xEE>(a01, a23);
  const V si = S::template shuffle<0x44>(b01, b23), sj = S::template shuffle<0xEE>(b01, b23);
  const V n0 = S::quads(entries, at, 0, 4), n1 = S::quads(entries, at, 1, 4);
  const V n2 = S::quads(entries, at, 2, 4), n3 = S::quads(entries, at, 3, 4);
  const V c01 = S::unpacklo(n0, n1), c23 = S::unpacklo(n2, n3);
  const V li = S::template shuffle<0x44>(c01, c23), lj = S::template shuffle<0xEE>(c01, c23);
  const V g = S::sub(S::set(1.0f), f);
  dh = S::add(S::mul(g, hi), S::mul(f, hj));
  ds = S::add(S::mul(g, si), S::mul(f, sj));
  dl = S::add(S::mul(g, li), S::mul(f, lj));
}

// One channel of hsl_rgb at t, which the caller has wrapped into [0, 1].
template <class S, int N>
HS_INLINE Vals<S, N> channel(const Vals<S, N>& t, const Vals<S, N>& p, const Vals<S, N>& q,
                             const Vals<S, N>& qp, const Vals<S, N>& qp6) {
  const Vals<S, N> a = add(p, mul(qp6, t));
  const Vals<S, N> c = add(p, mul(mul(qp, sub(splat<S, N>(0.6666667f), t)), splat<S, N>(6.0f)));
  return sel(lt(t, splat<S, N>(0.16666667f)), a,
             sel(lt(t, splat<S, N>(0.5f)), q, sel(lt(t, splat<S, N>(0.6666667f)), c, p)));
}

// Pixels px[0 .. N · S::kLanes) adjusted as the scalar kernel would, those with alpha 0 (or NaN)
// left alone, and with `mix` mixed back into what they were; false, having changed nothing, where
// a lane needs what only the scalar kernel does.
//
// With `kCodes`, the pixels are read from and written to 8-bit RGBA codes instead (`px` unused):
// `in` holds them, each decoded by the true division by 255 as surfaces decode it, and `out`
// receives the adjusted, mixed and quantised values each encoded as surfaces store them (alpha
// 255); `mix` is then set and quantised by steps of 1/255, and false, having written nothing,
// where a pixel is not opaque.
template <class S, int N, bool kCodes = false>
bool hue_saturation_lanes(Rgba* px, const HueSatLanes& P, const HueSatMix* mix,
                          const std::uint8_t* in = nullptr, std::uint8_t* out = nullptr) {
  using V = typename S::V;
  using X = Vals<S, N>;
  using K = Masks<S, N>;
  constexpr int L = S::kLanes;
  // The pixels as four planes by shuffles within each group of four lanes: in a vector, lane
  // 4g + e holds the pixel (L / 4)·e + g of its L (every lane is worked alone, so the order only
  // has to be undone at the end). From codes, lane k holds pixel k.
  float* const raw = reinterpret_cast<float*>(px);
  X R0, G0, B0, alpha;
  if constexpr (kCodes) {
    const V k255 = S::set(255.0f);
    for (int j = 0; j < N; ++j) {
      const auto c = S::load_codes(in + 4 * L * j);
      if (!S::all_opaque(c)) return false;
      R0.v[j] = S::div(S::to_float(S::template code_of<0>(c)), k255);
      G0.v[j] = S::div(S::to_float(S::template code_of<1>(c)), k255);
      B0.v[j] = S::div(S::to_float(S::template code_of<2>(c)), k255);
      alpha.v[j] = S::set(1.0f);
    }
  } else {
    for (int j = 0; j < N; ++j) {
      const float* r = raw + 4 * L * j;
      const V p0 = S::load(r), p1 = S::load(r + L), p2 = S::load(r + 2 * L),
              p3 = S::load(r + 3 * L);
      const V rg0 = S::unpacklo(p0, p1), ba0 = S::unpackhi(p0, p1);
      const V rg1 = S::unpacklo(p2, p3), ba1 = S::unpackhi(p2, p3);
      R0.v[j] = S::template shuffle<0x44>(rg0, rg1);
      G0.v[j] = S::template shuffle<0xEE>(rg0, rg1);
      B0.v[j] = S::template shuffle<0x44>(ba0, ba1);
      alpha.v[j] = S::template shuffle<0xEE>(ba0, ba1);
    }
  }
  // The adjusted colour planes back to pixels by the inverse shuffles, alpha as it was; with the
  // mix, each value is first mixed and rounded as mix_quantise_avx2 does (alpha rounded, not
  // mixed).
  const auto store = [&](X oR, X oG, X oB) __attribute__((always_inline)) {
    X oA = alpha;
    if (mix) {
      // A product by an opacity of 1 is its other factor, NaN included: left out.
      const X vk = splat<S, N>(mix->k);
      const auto part = [&](const X& x) { return mix->k == 1.0f ? x : mul(vk, x); };
      oR = add(R0, part(sub(oR, R0)));
      oG = add(G0, part(sub(oG, G0)));
      oB = add(B0, part(sub(oB, B0)));
      if (mix->quantised && !kCodes) {
        const X vq = splat<S, N>(mix->q), half = splat<S, N>(0.5f);
        const auto round = [&](const X& v) {
          return div(zipv<S, N>([](V e) { return S::floor(e); }, add(mul(v, vq), half)), vq);
        };
        oR = round(oR);
        oG = round(oG);
        oB = round(oB);
        oA = round(oA);
      }
    }
    if constexpr (kCodes) {
      // The code surfaces store of the value quantised to n / 255, n = floor(v · 255 + 0.5):
      // trunc(clamp(n / 255, 0, 1) · 255 + 0.5) is n itself for n of 0 to 255 (the quotient
      // times 255 comes back within far less than a half of n), 0 below (and for NaN) and 255
      // above, so n clamped to 0 .. 255, NaN as 0, and truncated, without the division. Alpha
      // stays 1, which quantises to itself, and is stored as 255.
      const V q = S::set(255.0f), half = S::set(0.5f);
      const auto code = [&](V v) {
        const V n = S::floor(S::add(S::mul(v, q), half));
        return S::trunc(S::min(q, S::max(S::set(0.0f), n)));
      };
      for (int j = 0; j < N; ++j)
        S::store_codes(out + 4 * L * j, code(oR.v[j]), code(oG.v[j]), code(oB.v[j]));
      return;
    }
    for (int j = 0; j < N; ++j) {
      float* r = raw + 4 * L * j;
      const V rg_lo = S::unpacklo(oR.v[j], oG.v[j]);
      const V ba_lo = S::unpacklo(oB.v[j], oA.v[j]);
      const V rg_hi = S::unpackhi(oR.v[j], oG.v[j]);
      const V ba_hi = S::unpackhi(oB.v[j], oA.v[j]);
      S::store(r, S::template shuffle<0x44>(rg_lo, ba_lo));
      S::store(r + L, S::template shuffle<0xEE>(rg_lo, ba_lo));
      S::store(r + 2 * L, S::template shuffle<0x44>(rg_hi, ba_hi));
      S::store(r + 3 * L, S::template shuffle<0xEE>(rg_hi, ba_hi));
    }
  };
  const X zero = splat<S, N>(0.0f), one = splat<S, N>(1.0f);
  const K on = zipm<S, N>([](V a) { return S::gt(a, S::set(0.0f)); }, alpha);
  const std::uint64_t on_bits = bits(on);
  if (on_bits == 0) {
    if (mix) store(R0, G0, B0);
    return true;
  }
  // Huge, infinite and NaN samples are left to the scalar kernel: their differences overflow.
  const K sane = zipm<S, N>(
      [](V r, V g, V b) { return S::mand(S::mand(S::small(r), S::small(g)), S::small(b)); }, R0, G0,
      B0);
  if ((bits(sane) & on_bits) != on_bits) return false;
  // The lanes left alone are worked on black, so that every lane's values stay in range; their
  // results are dropped at the end.
  const X R = keep(on, R0), G = keep(on, G0), B = keep(on, B0);

  // to_hsl. Halving by a product is exact, as the division is; where the scalar kernel divides
  // one of two or three numerators, the lane's own is selected first and divided once.
  const X mx = max3(R, G, B), mn = min3(R, G, B);
  const X sum = add(mx, mn);
  const X Lt = mul(sum, splat<S, N>(0.5f));
  const X d = sub(mx, mn);  // +0 or more
  const K grey = lt(d, splat<S, N>(1e-7f));
  const X S0 = div(d, sel(lt(splat<S, N>(0.5f), Lt), sub(sub(splat<S, N>(2.0f), mx), mn), sum));
  const auto eq = [](V a, V b) { return S::eq(a, b); };
  const K isr = zipm<S, N>(eq, mx, R), isg = zipm<S, N>(eq, mx, G);
  const X t = div(sel(isr, sub(G, B), sel(isg, sub(B, R), sub(R, G))), d);
  // |G − B| ≤ max − min, rounded alike, so the red sector's quotient lies within [−1, 1].
  const X hr = sel(lt(t, zero), add(t, splat<S, N>(6.0f)), t);
  const X hgb = add(t, sel(isg, splat<S, N>(2.0f), splat<S, N>(4.0f)));
  // Grey lanes take hue and saturation +0.
  const auto clear = [](auto m, V x) { return S::clear(m, x); };
  const X H = zipv<S, N>(clear, grey, div(sel(isr, hr, hgb), splat<S, N>(6.0f)));
  const X Sat = zipv<S, N>(clear, grey, S0);

  // The ranges move a lane unless its place on the tables is where they are zero, which a hue
  // index well within the run says for certain, or unless its colour weight is 0.
  X sat = splat<S, N>(P.sat), turn = splat<S, N>(P.turn), rl = zero;
  bool plain = true;
  if (P.ranged) {
    const K moved = zipm<S, N>(
        [&](V h, V dd) {
          const auto at = S::trunc(S::mul(h, S::set(4095.0f)));
          return S::mandnot(S::eq(dd, S::set(0.0f)), S::outside(at, P.plain_lo, P.plain_hi));
        },
        H, d);
    if ((bits(moved) & on_bits) != 0) {
      plain = false;
      const X cw = vmin(mul(splat<S, N>(4.0f), d), one);
      X dh, ds, dl;
      for (int j = 0; j < N; ++j)
        range_lerps<S>(P.ranges->entries.data(), range_place<S>(H.v[j]), dh.v[j], ds.v[j], dl.v[j]);
      dh = mul(cw, dh);
      ds = mul(cw, ds);
      dl = mul(cw, dl);
      const X Kf = mul(splat<S, N>(P.mk), add(one, vmax(ds, splat<S, N>(-1.0f))));
      const X km1 = sub(Kf, one);
      sat = sel(lt(zero, km1), sub(one, div(one, Kf)), vmax(km1, splat<S, N>(-1.0f)));
      turn = div(add(splat<S, N>(P.hue), dh), splat<S, N>(360.0f));
      rl = clampv(dl, -1.0f, 1.0f);
    }
  }

  // hue_saturation_hsl: hsl_rgb of the shifted hue, which wraps without fmod within (−1, 2).
  const X h1 = add(H, turn);
  if (!plain || !P.turn_near) {
    const K in = zipm<S, N>(
        [](V x) { return S::mand(S::gt(x, S::set(-1.0f)), S::lt(x, S::set(2.0f))); }, h1);
    if ((bits(in) & on_bits) != on_bits) return false;
  }
  const X h2 = wrap_turn(h1);
  // h2 lies within [0, 1], h2 + 1/3 within [1/3, 4/3] and h2 − 1/3 within [−1/3, 2/3]: each
  // channel's wrap has one side to take.
  const K chroma = zipm<S, N>([](V s) { return S::nle(s, S::set(0.0f)); }, Sat);
  const X Q =
      sel(lt(Lt, splat<S, N>(0.5f)), mul(Lt, add(one, Sat)), sub(add(Lt, Sat), mul(Lt, Sat)));
  const X Pp = sub(mul(splat<S, N>(2.0f), Lt), Q);
  const X qp = sub(Q, Pp), qp6 = mul(qp, splat<S, N>(6.0f));
  const X third = splat<S, N>(0.33333334f);
  const X t0 = add(h2, third), t2 = sub(h2, third);
  const X w0 = sel(ge(t0, one), sub(t0, one), t0);
  const X w1 = sel(ge(h2, one), sub(h2, one), h2);
  const X w2 = sel(lt(t2, zero), add(t2, one), t2);
  X c[3] = {sel(chroma, channel(w0, Pp, Q, qp, qp6), Lt),
            sel(chroma, channel(w1, Pp, Q, qp, qp6), Lt),
            sel(chroma, channel(w2, Pp, Q, qp, qp6), Lt)};

  X x2 = max3(c[0], c[1], c[2]), n2 = min3(c[0], c[1], c[2]);
  // Without a range lightness in any lane the channels, and so their extremes, stay as they are.
  if (!plain) {
    const K pos = lt(zero, rl), neg = lt(rl, zero);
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
  const X mid = mul(add(x2, n2), splat<S, N>(0.5f));
  // The saturation factor: 1 / max(1 − sat, 1e-6) within the limits that keep the channels in
  // gamut (not in float), where sat is above 0.
  X k = plain ? splat<S, N>(P.k) : div(one, vmax(sub(one, sat), splat<S, N>(1e-6f)));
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
  const X vml = splat<S, N>(ml), one_ml = add(one, vml);
  for (X& v : c) {
    v = add(mid, mul(sub(v, mid), k));
    if (ml > 0.0f)
      v = add(v, mul(sub(one, v), vml));
    else if (ml < 0.0f)
      v = mul(v, one_ml);
    v = clamp01_nanv(v);
  }
  store(sel(on, c[0], R0), sel(on, c[1], G0), sel(on, c[2], B0));
  return true;
}

#undef HS_INLINE

}  // namespace

}  // namespace corvanthel_compose::adjust::detail
