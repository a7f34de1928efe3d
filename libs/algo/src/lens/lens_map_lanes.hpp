// The remap's block evaluator of the lens map, written once over a vector of lanes: the AVX2 unit
// runs it four pixels at a time, the AVX-512 unit eight. Each lane does the arithmetic of
// `LensMap::sample` (lens_kernel.hpp), so a block's samples are its own, bit for bit, whatever
// the width. Everything here has internal linkage, as in lens_kernel.hpp.
//
// A lane type `L` gives, besides what lens_kernel.hpp uses: `kLanes`; `ramp(x)`, the pixel
// centres x + k + 0.5 of its lanes; `bits(m)`, a condition's lanes as bits; `clear_from(m, n)`,
// the condition false from lane n on; `store(p, v)` and `store_n(p, v, n)`; `lower(v, m)` and
// `upper(v, m)`, the lanes where `m` holds, +∞ or −∞ elsewhere; `min(a, b)` and `max(a, b)`, which
// give b where a lane of either is NaN. `LanesOf` gives the part that is the same at every width.
// The end holds what the two units' bicubic loops share.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "lens/lens_block.hpp"
#include "lens/lens_kernel.hpp"

namespace corvanthel_algo::lens::detail {
namespace {

// What a lane type `Self` of `N` lanes of vector `Vector` and condition `Mask` gives alike at
// every width: `Self` adds `pick`, `root`, `bits`, `store`, `store_n`, `min` and `max`.
template <class Self, class Vector, class Mask, std::size_t N>
struct LanesOf {
  using V = Vector;
  using M = Mask;
  static constexpr std::size_t kLanes = N;
  // Lane k of `of(k)`, as one vector made at once.
  template <class T, class F>
  [[gnu::always_inline]] static T each(F of) {
    return [&]<std::size_t... K>(std::index_sequence<K...>) __attribute__((always_inline)) {
      return T{of(K)...};
    }
    (std::make_index_sequence<N>{});
  }
  [[gnu::always_inline]] static V splat(double v) {
    return each<V>([v](std::size_t) { return v; });
  }
  [[gnu::always_inline]] static M yes() {
    return each<M>([](std::size_t) { return -1; });
  }
  [[gnu::always_inline]] static M both(M a, M b) { return a & b; }
  [[gnu::always_inline]] static V pow2(V v) {
    for (std::size_t k = 0; k < N; ++k) v[k] = std::exp2(v[k]);
    return v;
  }
  [[gnu::always_inline]] static V ramp(double x0) {
    return each<V>([x0](std::size_t k) { return (x0 + double(k)) + 0.5; });
  }
  [[gnu::always_inline]] static M clear_from(M m, std::size_t n) {
    for (std::size_t k = n; k < N; ++k) m[k] = 0;
    return m;
  }
  [[gnu::always_inline]] static V lower(V v, M m) {
    return Self::pick(m, v, splat(std::numeric_limits<double>::infinity()));
  }
  [[gnu::always_inline]] static V upper(V v, M m) {
    return Self::pick(m, v, splat(-std::numeric_limits<double>::infinity()));
  }
};

// The block's samples and box, with what `K` tells of the terms, so that the loop carries no
// tests of them.
template <class L, Known K>
void map_block_lanes(const LensTerms& terms, const corvanthel_geom::Rect& r, bool without_base,
                     BlockSamples& out) {
  using V = typename L::V;
  constexpr std::size_t kLanes = L::kLanes;
  constexpr int kAll = (1 << kLanes) - 1;
  // A copy of its own, which the stores below cannot alias: its terms' vectors are made once,
  // outside the loop.
  const LensTerms t = terms;
  const auto w = static_cast<std::size_t>(r.width()), h = static_cast<std::size_t>(r.height());
  out.resize(w * h);
  double* to[BlockSamples::kCoords];
  for (std::size_t c = 0; c < BlockSamples::kCoords; ++c)
    to[c] = out.at(static_cast<BlockSamples::Coord>(c));
  const double inf = std::numeric_limits<double>::infinity();
  V lox = L::splat(inf), loy = lox, hix = L::splat(-inf), hiy = hix;
  bool any = false;
  // The samples of the pixels from column i of row j, written and in the box. Without the base
  // point (`kBase` false) its arrays are left as they are and it is not worked out: the stores
  // are much of the work.
  const auto keep = [&]<bool kBase>(const SampleLanes<L>& s, std::size_t j, std::size_t i)
      __attribute__((always_inline)) {
    const std::size_t n = w - i < kLanes ? w - i : kLanes, at = j * w + i;
    const bool whole = n == kLanes;
    const auto put = [&](BlockSamples::Coord c, const V& v) __attribute__((always_inline)) {
      if (whole)
        L::store(to[c] + at, v);
      else
        L::store_n(to[c] + at, v, n);
    };
    if constexpr (kBase) {
      put(BlockSamples::kBaseX, s.base_x);
      put(BlockSamples::kBaseY, s.base_y);
    }
    put(BlockSamples::kRedX, s.red_x);
    put(BlockSamples::kRedY, s.red_y);
    put(BlockSamples::kGreenX, s.green_x);
    put(BlockSamples::kGreenY, s.green_y);
    put(BlockSamples::kBlueX, s.blue_x);
    put(BlockSamples::kBlueY, s.blue_y);
    put(BlockSamples::kGain, s.gain);
    // Lanes past the block's edge count as without a sample.
    const auto ok = whole ? s.ok : L::clear_from(s.ok, n);
    const int bits = L::bits(ok);
    // The flags as bytes, bit k moved to byte k: all ones nearly everywhere.
    std::uint64_t flags = 0x0101010101010101ull;
    if (bits != kAll) {
      flags = static_cast<std::uint64_t>(bits);
      flags = (flags | flags << 28) & 0x0000000F0000000Full;
      flags = (flags | flags << 14) & 0x0003000300030003ull;
      flags = (flags | flags << 7) & 0x0101010101010101ull;
    }
    if (whole)
      std::memcpy(out.has.data() + at, &flags, kLanes);
    else
      std::memcpy(out.has.data() + at, &flags, n);
    if (bits == 0) return;
    any = true;
    // The box of the points in use; NaN never enters it (the minimum of NaN and v is v).
    const bool all = bits == kAll;
    const auto widen = [&](const V& px, const V& py) __attribute__((always_inline)) {
      if (all) {
        lox = L::min(px, lox);
        loy = L::min(py, loy);
        hix = L::max(px, hix);
        hiy = L::max(py, hiy);
      } else {
        lox = L::min(L::lower(px, ok), lox);
        loy = L::min(L::lower(py, ok), loy);
        hix = L::max(L::upper(px, ok), hix);
        hiy = L::max(L::upper(py, ok), hiy);
      }
    };
    if constexpr (kBase) widen(s.base_x, s.base_y);
    widen(s.red_x, s.red_y);
    widen(s.green_x, s.green_y);
    widen(s.blue_x, s.blue_y);
  };
  // Two rows at a time: the pixels of a column share what their samples work out from x alone,
  // the same operations on the same values, which the compiler then does once for both.
  const auto rows = [&]<bool kBase>() __attribute__((always_inline)) {
    const auto row_y = [&](std::size_t j) {
      return L::splat(double(std::int64_t{r.y0} + std::int64_t(j)) + 0.5);
    };
    for (std::size_t j = 0; j < h; j += 2) {
      // An odd last row is worked out twice and kept once, so that the sample is compiled into
      // this loop alone.
      const bool pair = j + 1 < h;
      const V y0 = row_y(j), y1 = row_y(pair ? j + 1 : j);
      for (std::size_t i = 0; i < w; i += kLanes) {
        const V x = L::ramp(double(std::int64_t{r.x0} + std::int64_t(i)));
        const auto s0 = sample_lanes<L, K>(t, x, y0);
        const auto s1 = sample_lanes<L, K>(t, x, y1);
        keep.template operator()<kBase>(s0, j, i);
        if (pair) keep.template operator()<kBase>(s1, j + 1, i);
      }
    }
  };
  if (without_base)
    rows.template operator()<false>();
  else
    rows.template operator()<true>();
  out.any = any;
  if (!any) return;
  const auto lo = [](const V& a) {
    double m = a[0];
    for (std::size_t k = 1; k < kLanes; ++k) m = a[k] < m ? a[k] : m;
    return m;
  };
  const auto hi = [](const V& a) {
    double m = a[0];
    for (std::size_t k = 1; k < kLanes; ++k) m = a[k] > m ? a[k] : m;
    return m;
  };
  out.lx = lo(lox);
  out.ly = lo(loy);
  out.hx = hi(hix);
  out.hy = hi(hiy);
}

// The block of a measured profile without manual terms, through a loop made for its distortion
// model (or none), its chromatic aberration and whether it has vignetting; for Poly5, whether its
// factor is 1 at the centre.
template <class L, int kTca, int kModel = -1, int kVignetting = -1, bool kUnitCentre = false>
void measured_block(const LensTerms& t, const corvanthel_geom::Rect& r, bool without_base,
                    BlockSamples& out, bool flat_tca) {
  if constexpr (kTca < 0) {
    // The mode first: 1 with a flat aberration counts as 3 here.
    switch (t.tca_mode == 1 && flat_tca ? 3 : t.tca_mode) {
      case 0: return measured_block<L, 0>(t, r, without_base, out, flat_tca);
      case 1: return measured_block<L, 1>(t, r, without_base, out, flat_tca);
      default: return measured_block<L, 3>(t, r, without_base, out, flat_tca);
    }
  } else if constexpr (kModel < 0) {
    switch (t.model ? static_cast<int>(*t.model) : 3) {
      case 0: return measured_block<L, kTca, 0, -1>(t, r, without_base, out, flat_tca);
      case 1:
        if (poly5_unit_centre(t))
          return measured_block<L, kTca, 1, -1, true>(t, r, without_base, out, flat_tca);
        return measured_block<L, kTca, 1, -1>(t, r, without_base, out, flat_tca);
      case 2: return measured_block<L, kTca, 2, -1>(t, r, without_base, out, flat_tca);
      default: return measured_block<L, kTca, 3, -1>(t, r, without_base, out, flat_tca);
    }
  } else if constexpr (kVignetting < 0) {
    if (t.use_vignetting)
      measured_block<L, kTca, kModel, 1, kUnitCentre>(t, r, without_base, out, flat_tca);
    else
      measured_block<L, kTca, kModel, 0, kUnitCentre>(t, r, without_base, out, flat_tca);
  } else {
    map_block_lanes<L, Known{.plain = true,
                             .no_radial = true,
                             .flat_tca = kTca == 3,
                             .tca = kTca == 3 ? 1 : kTca,
                             .model = kModel,
                             .vignetting = kVignetting,
                             .no_manual_gain = true,
                             .unit_centre = kUnitCentre}>(t, r, without_base, out);
  }
}

// The block through the loop made for what its terms leave out: `plain` where they have no
// rotation, perspective or tangential part (the common photo), `no_radial` where k1 and k2 are
// also zero (a measured profile without manual distortion), `flat_tca` where the chromatic
// aberration only scales red and blue.
template <class L>
void map_block_with(const LensTerms& terms, const corvanthel_geom::Rect& r, bool without_base,
                    BlockSamples& out) {
  if (terms.rotated || terms.perspective || terms.tangential) {
    map_block_lanes<L, Known{}>(terms, r, without_base, out);
    return;
  }
  const bool no_radial = terms.k1 == 0.0 && terms.k2 == 0.0;
  const auto& c = terms.tca;
  const bool flat_tca =
      terms.tca_mode == 1 && c[0] == 0.0 && c[1] == 0.0 && c[3] == 0.0 && c[4] == 0.0;
  const bool no_manual_gain = terms.amount == 0.0 && !terms.generic_vignetting;
  // A measured profile alone, as most photos are corrected: every test of the terms goes.
  if (no_radial && no_manual_gain && terms.tca_mode != 2) {
    measured_block<L, -1>(terms, r, without_base, out, flat_tca);
    return;
  }
  if (no_radial && flat_tca)
    map_block_lanes<L, Known{.plain = true, .no_radial = true, .flat_tca = true}>(
        terms, r, without_base, out);
  else if (no_radial)
    map_block_lanes<L, Known{.plain = true, .no_radial = true}>(terms, r, without_base, out);
  else if (flat_tca)
    map_block_lanes<L, Known{.plain = true, .flat_tca = true}>(terms, r, without_base, out);
  else
    map_block_lanes<L, Known{.plain = true}>(terms, r, without_base, out);
}

// What the bicubic loops of both units read of their job: each channel's point coordinates, the
// gains and the flags of the pixels with a sample.
struct RgbPoints {
  const double* xs[3];
  const double* ys[3];
  const double* gains;
  const std::uint8_t* has;
  explicit RgbPoints(const BlockSamples& s)
      : xs{s.at(BlockSamples::kRedX), s.at(BlockSamples::kGreenX), s.at(BlockSamples::kBlueX)},
        ys{s.at(BlockSamples::kRedY), s.at(BlockSamples::kGreenY), s.at(BlockSamples::kBlueY)},
        gains(s.at(BlockSamples::kGain)),
        has(s.has.data()) {}
};

// The values of those of the `count` pixels from `first` that are inside (bit p of `inside`) and
// have a sample, from `values` (one array per channel) to `to`, `stride` apart, each marked done.
template <std::size_t kWidth>
void put_inside(const RgbInside& job, const RgbPoints& points, const float (&values)[3][kWidth],
                std::size_t first, std::size_t count, unsigned inside, float* to) {
  for (std::size_t p = 0; p < count; ++p) {
    if (!((inside >> p) & 1) || !points.has[first + p]) continue;
    float* o = to + p * job.stride;
    o[0] = values[0][p];
    o[1] = values[1][p];
    o[2] = values[2][p];
    job.done[first + p] = 1;
  }
}

// The Catmull-Rom weights at offsets −1, 0, 1 and 2 of the fractions t of a vector of floats, with
// s = 1 − t: −0.5·t·s², 1 + t²·(1.5t − 2.5), 1 + s²·(1.5s − 2.5), −0.5·t²·s.
template <class F>
struct CubicWeights {
  F w[4];
};
template <class F>
[[gnu::always_inline]] inline CubicWeights<F> cubic_weights_of(F t) {
  const F s = 1.0f - t, t2 = t * t, s2 = s * s;
  return {{-0.5f * (t * s2), 1.0f + t2 * (1.5f * t + -2.5f), 1.0f + s2 * (1.5f * s + -2.5f),
           -0.5f * (t2 * s)}};
}

}  // namespace
}  // namespace corvanthel_algo::lens::detail
