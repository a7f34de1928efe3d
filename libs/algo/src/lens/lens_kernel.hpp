// The lens map's arithmetic, written once over "lanes": one point at a time for `LensMap::sample`
// (lanes of one double) and four at a time for the remap's block evaluator (lanes of a vector of
// four doubles, in a unit compiled for AVX2). Both do the same IEEE operations in the same order
// without fused multiply-adds, so a block's samples are those of `sample`, bit for bit.
// Everything here has internal linkage: a unit compiled for AVX2 must not hand its copies to the
// others through the linker.
#pragma once

#include <cmath>

#include "corvanthel_algo/lens.hpp"

namespace corvanthel_algo::lens::detail {
namespace {

// Lanes of one double: `V` a value, `M` a lane's condition.
struct OneLane {
  using V = double;
  using M = bool;
  static V splat(double v) { return v; }
  static M yes() { return true; }
  static V pick(M m, V a, V b) { return m ? a : b; }
  static M both(M a, M b) { return a && b; }
  static V root(V v) { return std::sqrt(v); }
  static V pow2(V v) { return std::exp2(v); }
};

template <class L>
struct GeometryLanes {
  typename L::V x, y;
  typename L::M ok;  // false where the perspective sends the point behind the view
};

// What a caller knows of the terms ahead of the loop, so that the tests of them go. Each field
// left at its default is read from the terms.
struct Known {
  // No rotation, perspective or tangential part (the common photo).
  bool plain = false;
  // With `plain` only: k1 and k2 are zero.
  bool no_radial = false;
  // The chromatic aberration's k1 and k2 are zero: red and blue scale by their k0 everywhere (the
  // radius, finite, adds only zeros of the terms' signs), which is the factor at radius 1.
  bool flat_tca = false;
  // The calibration's mode (`tca_mode`), or −1.
  int tca = -1;
  // With `tca` 0 or 1: the calibration's distortion model in use (a `DistortionModel` value),
  // 3 for none, or −1.
  int model = -1;
  // With `tca` 0 or 1: whether its vignetting is in use (`use_vignetting`), or −1.
  int vignetting = -1;
  // No manual vignette (`amount` zero) and no generic vignetting terms.
  bool no_manual_gain = false;
  // With `model` Poly5: its factor is exactly 1 wherever ρ ≤ 1e-9 (`poly5_unit_centre`), so the
  // points there, which keep their place, need not be told from the others.
  bool unit_centre = false;
};

// Whether the Poly5 factor (1 + a·ρ²) + (b·ρ²)·ρ² is exactly 1 wherever ρ² ≤ 1e-18: each term
// is then at most 2^-56 and a unit of its last place, below the half unit of 1 (2^-54) that 1
// plus it would need to round to anything else. A point scaled by the factor there is the point
// itself, as a point that keeps its place is.
inline bool poly5_unit_centre(const LensTerms& t) {
  const auto& [a, b, c] = t.model_k;
  return std::abs(a) <= 0x1p-56 / 1e-18 && std::abs(b) <= 0x1p-56 / 1e-36;
}

// The normalised photo point of the corrected point (cx + dx, cy + dy).
template <class L, Known K = Known{}>
[[gnu::always_inline]] inline GeometryLanes<L> geometry_lanes(const LensTerms& t, typename L::V dx,
                                                              typename L::V dy) {
  constexpr bool kPlain = K.plain, kNoRadial = K.plain && K.no_radial;
  using V = typename L::V;
  // Terms that are zero drop out: no rotation, no perspective (w = 1), no tangential terms.
  V xr, yr;
  if (!kPlain && t.rotated) {
    xr = dx * t.rot_c + dy * t.rot_s;
    yr = dy * t.rot_c - dx * t.rot_s;
  } else {
    xr = dx * t.rot_c;
    yr = dy * t.rot_c;
  }
  V px = xr, py = yr;
  typename L::M ok = L::yes();
  if (!kPlain && t.perspective) {
    const V w = 1.0 + t.horizontal * xr + t.vertical * yr;
    // `w > 0.05` is also false for NaN.
    ok = w > 0.05;
    const V inv = 1.0 / w;
    px = xr * inv;
    py = yr * inv;
  }
  const V r2 = px * px + py * py;
  V gx = px, gy = py;
  // Without radial terms q would be exactly 1 (r2 is finite), and the point stays as it is.
  if (!kNoRadial) {
    const V q = 1.0 + t.k1 * r2 + t.k2 * r2 * r2;
    gx = px * q;
    gy = py * q;
  }
  if (!kPlain && t.tangential) {
    gx = gx + 2.0 * t.p1 * px * py + t.p2 * (r2 + 2.0 * px * px);
    gy = gy + t.p1 * (r2 + 2.0 * py * py) + 2.0 * t.p2 * px * py;
  }
  const bool measured = K.tca == 2                   ? false
                        : K.tca >= 0 && K.model >= 0 ? K.model != 3
                                                     : t.tca_mode != 2 && t.model.has_value();
  if (measured) {
    // ρ² = |radius · g|² / r_cal²; the models but PTLens need only ρ².
    const V rho2 = (gx * gx + gy * gy) * t.cal_scale2;
    const auto& [a, b, c] = t.model_k;
    V f;
    const auto model =
        K.tca >= 0 && K.model >= 0 ? static_cast<lensdb::DistortionModel>(K.model) : *t.model;
    switch (model) {
      case lensdb::DistortionModel::Poly3: f = (1.0 - a) + a * rho2; break;
      case lensdb::DistortionModel::Poly5: f = 1.0 + a * rho2 + b * rho2 * rho2; break;
      case lensdb::DistortionModel::PtLens:
      default: {
        const V rho = L::root(rho2);
        f = a * rho2 * rho + b * rho2 + c * rho + (1.0 - a - b - c);
        break;
      }
    }
    if constexpr (K.unit_centre) {
      gx = gx * f;
      gy = gy * f;
    } else {
      // ρ > 1e-9.
      const typename L::M away = rho2 > 1e-18;
      gx = L::pick(away, gx * f, gx);
      gy = L::pick(away, gy * f, gy);
    }
  }
  return {gx, gy, ok};
}

template <class L>
struct SampleLanes {
  typename L::V base_x, base_y, red_x, red_y, green_x, green_y, blue_x, blue_y, gain;
  typename L::M ok;  // false where there is no sample
};

// The sample of the corrected point (x, y), with what `K` tells of the terms.
template <class L, Known K = Known{}>
[[gnu::always_inline]] inline SampleLanes<L> sample_lanes(const LensTerms& t, typename L::V x,
                                                          typename L::V y) {
  using V = typename L::V;
  constexpr bool kPlain = K.plain, kFlatTca = K.flat_tca;
  const int tca_mode = K.tca >= 0 ? K.tca : t.tca_mode;
  const bool use_vignetting =
      K.tca >= 0 && K.vignetting >= 0 ? K.vignetting == 1 : t.use_vignetting;
  const V dx = x - t.cx, dy = y - t.cy;
  const GeometryLanes<L> g = geometry_lanes<L, K>(t, dx, dy);
  const V l = g.x * g.x + g.y * g.y;
  V gain = L::splat(1.0);
  if (!K.no_manual_gain && t.amount != 0.0) {
    V s = (L::root(l) - t.vig_start) * t.vig_inv_width;
    s = L::pick(s < 0.0, L::splat(0.0), s);
    s = L::pick(s > 1.0, L::splat(1.0), s);
    gain = L::pow2(t.amount * 1.5 * s * s * (3.0 - 2.0 * s));
  }
  if (!K.no_manual_gain && t.generic_vignetting) {
    const V d = 1.0 + t.vk1 * l + t.vk2 * l * l + t.vk3 * l * l * l;
    gain = gain / L::pick(d < 0.05, L::splat(0.05), d);
  }
  SampleLanes<L> out;
  out.base_x = t.cx + t.base_k * g.x;
  out.base_y = t.cy + t.base_k * g.y;
  out.green_x = t.cx + t.green_k * g.x;
  out.green_y = t.cy + t.green_k * g.y;
  out.gain = gain;
  out.ok = g.ok;
  if (tca_mode == 1) {
    // Red and blue at their own points; where such a point has none (only with perspective),
    // at the base point's.
    V k = L::splat(1.0);
    if (!kFlatTca) k = L::root(dx * dx + dy * dy) * t.inv_r_cal;
    const V fr = t.tca[2] + t.tca[1] * k + t.tca[0] * k * k;
    const GeometryLanes<L> r = geometry_lanes<L, K>(t, dx * fr, dy * fr);
    const V fb = t.tca[5] + t.tca[4] * k + t.tca[3] * k * k;
    const GeometryLanes<L> b = geometry_lanes<L, K>(t, dx * fb, dy * fb);
    out.red_x = t.cx + t.red_k * r.x;
    out.red_y = t.cy + t.red_k * r.y;
    out.blue_x = t.cx + t.blue_k * b.x;
    out.blue_y = t.cy + t.blue_k * b.y;
    if (!kPlain && t.perspective) {
      out.red_x = L::pick(r.ok, out.red_x, t.cx + t.red_k * g.x);
      out.red_y = L::pick(r.ok, out.red_y, t.cy + t.red_k * g.y);
      out.blue_x = L::pick(b.ok, out.blue_x, t.cx + t.blue_k * g.x);
      out.blue_y = L::pick(b.ok, out.blue_y, t.cy + t.blue_k * g.y);
    }
  } else {
    out.red_x = t.cx + t.red_k * g.x;
    out.red_y = t.cy + t.red_k * g.y;
    out.blue_x = t.cx + t.blue_k * g.x;
    out.blue_y = t.cy + t.blue_k * g.y;
  }
  if (tca_mode != 2 && use_vignetting) {
    const V r2 = (dx * dx + dy * dy) * t.inv_r_vig2;
    const auto& [v1, v2, v3] = t.vignetting;
    const V big_g = 1.0 + v1 * r2 + v2 * r2 * r2 + v3 * r2 * r2 * r2;
    out.gain = out.gain * L::pick(big_g > 0.25, 1.0 / big_g, L::splat(4.0));
  }
  return out;
}

}  // namespace
}  // namespace corvanthel_algo::lens::detail
