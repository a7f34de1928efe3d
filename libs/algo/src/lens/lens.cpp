// The lens map: corrected points to photo points through zoom, rotation, perspective, radial
// and tangential distortion and a measured calibration's distortion and chromatic aberration,
// with the manual, generic and measured vignetting gains; the generic profiles and the
// automatic scale.
#include "corvanthel_algo/lens.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lens/lens_kernel.hpp"

namespace corvanthel_algo::lens {

namespace {

// A crop factor for the radius ratio: NaN and anything below 0.000001 count as 0.000001.
double crop(double f) { return std::isnan(f) ? 0.000001 : std::max(f, 0.000001); }

struct GenericRow {
  double focal, k1, k2, vk1, vk2;
};
// Rows must stay in ascending focal length, with the first and last equal to the clamp limits in
// `generic_profile`, so that its `t` stays between 0 and 1.
constexpr std::array<GenericRow, 7> kGenericRows{{
    {12, -0.16, 0.04, -0.6, 0.15},
    {16, -0.11, 0.025, -0.5, 0.12},
    {24, -0.06, 0.012, -0.38, 0.08},
    {35, -0.025, 0.004, -0.28, 0.05},
    {50, 0, 0, -0.22, 0.04},
    {85, 0.012, 0, -0.16, 0.02},
    {200, 0.02, 0, -0.1, 0.01},
}};

}  // namespace

// Interpolates between neighbouring rows in the logarithm of the focal length. 40 mm lies between
// 35 and 50 with t about 0.374, so k1 is -0.025 + 0.374 × 0.025, about -0.0156. Outside 12 to 200
// mm the end rows apply, while the name keeps the requested length.
LensProfile generic_profile(double focal_35mm) {
  const double f = std::clamp(focal_35mm, 12.0, 200.0);
  std::size_t b = 1;
  while (b + 1 < kGenericRows.size() && f > kGenericRows[b].focal) ++b;
  const GenericRow& lo = kGenericRows[b - 1];
  const GenericRow& hi = kGenericRows[b];
  const double t = (std::log(f) - std::log(lo.focal)) / (std::log(hi.focal) - std::log(lo.focal));
  const auto mix = [t](double a, double c) { return a + t * (c - a); };
  LensProfile p;
  char name[64];
  std::snprintf(name, sizeof name, "Generic Lens (%.0f mm equivalent)", focal_35mm);
  p.name = name;
  // The order is k1, k2, p1, p2, three vignetting terms, then the red and blue scales, as the
  // `LensMap` constructor takes them apart.
  p.generic = {mix(lo.k1, hi.k1), mix(lo.k2, hi.k2), 0.0, 0.0, mix(lo.vk1, hi.vk1),
               mix(lo.vk2, hi.vk2), 0.0, 0.0, 0.0};
  return p;
}

LensMap::LensMap(const LensCorrection& c, const corvanthel_geom::Rect& b) {
  detail::LensTerms& t = t_;
  t.cx = (static_cast<double>(b.x0) + static_cast<double>(b.x1)) / 2.0;
  t.cy = (static_cast<double>(b.y0) + static_cast<double>(b.y1)) / 2.0;
  const double w = std::max(static_cast<double>(b.x1) - static_cast<double>(b.x0), 0.0);
  const double h = std::max(static_cast<double>(b.y1) - static_cast<double>(b.y0), 0.0);
  // Half the diagonal, but at least 1 so that it can serve as a divisor for an empty rectangle:
  // 4000 × 3000 gives 2500.
  t.radius = std::max(std::hypot(w, h), 2.0) / 2.0;
  // Groups that are switched off stay zero; the manual terms below are added whether or not a
  // profile contributes.
  std::array<double, 9> g{};
  if (c.profile) {
    const auto& p = c.profile->generic;
    if (c.correct_distortion) std::copy_n(p.begin(), 4, g.begin());
    if (c.correct_vignette) std::copy_n(p.begin() + 4, 3, g.begin() + 4);
    if (c.correct_ca) std::copy_n(p.begin() + 7, 2, g.begin() + 7);
  }
  t.k1 = g[0] - c.distortion / 400.0;
  t.k2 = g[1];
  t.p1 = g[2];
  t.p2 = g[3];
  t.vk1 = g[4];
  t.vk2 = g[5];
  t.vk3 = g[6];
  t.red_scale = g[7] - 0.00004 * c.red_cyan;
  t.green_scale = -0.00004 * c.green_magenta;
  t.blue_scale = g[8] - 0.00004 * c.blue_yellow;
  t.amount = c.vignette_amount / 100.0;
  t.midpoint = std::clamp(c.vignette_midpoint, 0.0, 100.0) / 100.0;
  t.horizontal = c.horizontal / 200.0;
  t.vertical = c.vertical / 200.0;
  const double a = c.angle * 0.017453292519943295;
  t.sin = std::sin(a);
  t.cos = std::cos(a);
  // A scale of 100 is zoom 1. The lower limit keeps the later division by zoom × radius finite for
  // a zero or negative scale.
  t.zoom = std::clamp(c.scale / 100.0, 0.05, 20.0);

  const lensdb::Calibration* cal = c.profile && c.profile->measured ? &*c.profile->measured : nullptr;
  if (cal) {
    t.tca_mode = 0;
    if (cal->tca && c.correct_ca) {
      t.tca_mode = 1;
      t.tca = {(*cal->tca)[0][0], (*cal->tca)[0][1], (*cal->tca)[0][2],
               (*cal->tca)[1][0], (*cal->tca)[1][1], (*cal->tca)[1][2]};
    }
    if (cal->vignetting && c.correct_vignette) {
      t.use_vignetting = true;
      t.vignetting = *cal->vignetting;
    }
    if (c.correct_distortion && cal->distortion) {
      t.model = cal->distortion->first;
      t.model_k = cal->distortion->second;
    }
  }
  // Sides shorter than 2 count as 1 here, so `hi / lo` below never divides by zero.
  const double wp = b.x1 > b.x0 && w >= 2.0 ? w : 1.0;
  const double hp = b.y1 > b.y0 && h >= 2.0 ? h : 1.0;
  const double ratio = cal ? crop(cal->image_crop_factor) / crop(cal->calibration_crop_factor) : 1.0;
  const double aspect = cal ? cal->calibration_aspect_ratio : 1.5;
  const double d = aspect > 0.0 ? std::sqrt(aspect * aspect + 1.0) : 1.8027756377319946;
  const double lo = std::min(wp, hp), hi = std::max(wp, hp);
  // The half diagonal times the crop ratio, brought to half the short side of a frame with the
  // calibration's aspect. For 6000 × 4000, aspect 1.5 and ratio 1 this is 2000, while `r_vig`
  // stays the half diagonal, about 3605.6.
  t.r_cal = std::max(lo / 2.0 * ratio * std::sqrt((hi / lo) * (hi / lo) + 1.0) / d, 0.000001);
  t.r_vig = std::max(std::hypot(wp, hp) / 2.0 * ratio, 0.000001);

  // What every point shares: the rotation over zoom and radius, the calibration's radius and
  // the channels' radii; the manual vignette's ramp.
  t.rot_c = t.cos / (t.zoom * t.radius);
  t.rot_s = t.sin / (t.zoom * t.radius);
  t.cal_scale2 = (t.radius / t.r_cal) * (t.radius / t.r_cal);
  t.inv_r_cal = 1.0 / t.r_cal;
  t.inv_r_vig2 = 1.0 / (t.r_vig * t.r_vig);
  // A midpoint of 50 starts the ramp at 0.45 with an inverse width of about 1/0.55; a higher
  // midpoint lowers the start.
  t.vig_start = (1.0 - t.midpoint) * 0.9;
  t.vig_inv_width = 1.0 / (1.0 - t.vig_start + 1e-9);
  t.base_k = t.radius;
  t.red_k = t.radius * (1.0 + t.red_scale);
  t.green_k = t.radius * (1.0 + t.green_scale);
  t.blue_k = t.radius * (1.0 + t.blue_scale);
  // Without generic vignetting the divisor is 1: the common case skips the division.
  t.generic_vignetting = t.vk1 != 0.0 || t.vk2 != 0.0 || t.vk3 != 0.0;
  t.rotated = t.rot_s != 0.0;
  t.perspective = t.horizontal != 0.0 || t.vertical != 0.0;
  t.tangential = t.p1 != 0.0 || t.p2 != 0.0;
}

// The kernel's geometry step takes offsets from the centre, so the centre is subtracted here,
// whereas `sample` hands its coordinates over unchanged.
std::optional<Point> LensMap::geometry(double x, double y) const {
  const auto g = detail::geometry_lanes<detail::OneLane>(t_, x - t_.cx, y - t_.cy);
  if (!g.ok) return std::nullopt;
  return Point{g.x, g.y};
}

std::optional<LensSample> LensMap::sample(double x, double y) const {
  const auto s = detail::sample_lanes<detail::OneLane>(t_, x, y);
  if (!s.ok) return std::nullopt;
  return LensSample{{s.base_x, s.base_y}, {s.red_x, s.red_y}, {s.green_x, s.green_y}, {s.blue_x, s.blue_y}, s.gain};
}

// Keeps the given scale if it already covers the frame; otherwise grows it by a quarter at a time
// until one covers, then bisects. If 100 fails and 125 covers, thirty halvings shrink the gap of
// 25 to less than 0.0000001.
double auto_scale(const LensCorrection& correction, const corvanthel_geom::Rect& bounds) {
  const double x0 = bounds.x0, y0 = bounds.y0, x1 = bounds.x1, y1 = bounds.y1;
  const auto covers = [&](double s) {
    LensCorrection c = correction;
    c.scale = s;
    const LensMap map(c, bounds);
    // Tests the base point alone, not those of the colour channels, with half a pixel of slack. A
    // point without a sample counts as outside.
    const auto inside = [&](double x, double y) {
      const auto p = map.sample(x, y);
      return p && p->base.x >= x0 - 0.5 && p->base.x <= x1 + 0.5 && p->base.y >= y0 - 0.5 &&
             p->base.y <= y1 + 0.5;
    };
    // The frame is judged by 41 evenly spaced points along each of its four edges; its interior is
    // not tested.
    for (int i = 0; i <= 40; ++i) {
      const double f = i / 40.0;
      if (!inside(x0 + f * (x1 - x0), y0) || !inside(x0 + f * (x1 - x0), y1) ||
          !inside(x0, y0 + f * (y1 - y0)) || !inside(x1, y0 + f * (y1 - y0)))
        return false;
    }
    return true;
  };
  const double s0 = correction.scale;
  if (covers(s0)) return s0;
  double hi = s0;
  // A scale that is not positive never grows: stop there rather than loop.
  while (hi < 400.0 && hi > 0.0) {
    hi *= 1.25;
    if (covers(hi)) break;
  }
  double lo = s0;
  for (int i = 0; i < 30; ++i) {
    const double mid = (lo + hi) / 2.0;
    (covers(mid) ? hi : lo) = mid;
  }
  // If the growth found a covering scale, `hi` is the smallest one seen to cover. If it passed the
  // limit without one, as at about 476.8 when starting from 100, the result may not cover the
  // frame.
  return hi;
}

}  // namespace corvanthel_algo::lens
