// The lens map: corrected points to photo points through zoom, rotation, perspective, radial
// and tangential distortion and a measured calibration's distortion and chromatic aberration,
// with the manual, generic and measured vignetting gains; the generic profiles and the
// automatic scale.
#include "corvanthel_algo/lens.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvanthel_algo::lens {

namespace {

// A crop factor for the radius ratio: NaN and anything below 0.000001 count as 0.000001.
double crop(double f) { return std::isnan(f) ? 0.000001 : std::max(f, 0.000001); }

// The measured distortion factor of `model` at the normalised radius `r`.
double distortion_factor(const std::pair<lensdb::DistortionModel, std::array<double, 3>>& model,
                         double r) {
  // The three coefficients mean different things in each model: `c` counts only in PtLens, and
  // Poly3 uses `a` alone.
  const auto& [a, b, c] = model.second;
  const double r2 = r * r;
  switch (model.first) {
    // Poly3 and PtLens both give exactly 1 at radius 1, so points at that radius stay put. Poly5
    // gives 1 at the centre instead.
    case lensdb::DistortionModel::Poly3: return 1.0 - a + a * r2;
    case lensdb::DistortionModel::Poly5: return 1.0 + a * r2 + b * r2 * r2;
    case lensdb::DistortionModel::PtLens: return a * r2 * r + b * r2 + c * r + 1.0 - a - b - c;
  }
  return 1.0;
}

struct GenericRow {
  double focal, k1, k2, vk1, vk2;
};
// The focal lengths must rise strictly, because the lookup divides by the difference of
// neighbouring logarithms. The first and last must match the clamp limits in `generic_profile`.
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

// Interpolates between the two rows around the focal length, on a logarithmic scale. For 70 mm the
// rows are 50 and 85, t = ln(70/50) / ln(85/50) = 0.634, and k1 becomes 0.634 * 0.012 = 0.0076.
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
  // The name shows the focal length as given, not clamped: 300 mm is named 300 but gets the 200 mm
  // coefficients.
  std::snprintf(name, sizeof name, "Generic Lens (%.0f mm equivalent)", focal_35mm);
  p.name = name;
  // The order is the one the `LensMap` constructor slices: four distortion terms, three vignetting
  // terms, then the red and blue scales.
  p.generic = {mix(lo.k1, hi.k1), mix(lo.k2, hi.k2), 0.0, 0.0, mix(lo.vk1, hi.vk1),
               mix(lo.vk2, hi.vk2), 0.0, 0.0, 0.0};
  return p;
}

LensMap::LensMap(const LensCorrection& c, const corvanthel_geom::Rect& b) {
  centre_ = {(static_cast<double>(b.x0) + static_cast<double>(b.x1)) / 2.0,
             (static_cast<double>(b.y0) + static_cast<double>(b.y1)) / 2.0};
  const double w = std::max(static_cast<double>(b.x1) - static_cast<double>(b.x0), 0.0);
  const double h = std::max(static_cast<double>(b.y1) - static_cast<double>(b.y0), 0.0);
  // Half the diagonal, and at least 1, so that `geometry` can divide by it even for empty bounds.
  // For 6000 x 4000 it is 3605.6.
  radius_ = std::max(std::hypot(w, h), 2.0) / 2.0;
  // Starts at zero so that a missing profile or a switched-off correction adds nothing, while the
  // manual sliders below still apply.
  std::array<double, 9> g{};
  if (c.profile) {
    const auto& p = c.profile->generic;
    if (c.correct_distortion) std::copy_n(p.begin(), 4, g.begin());
    if (c.correct_vignette) std::copy_n(p.begin() + 4, 3, g.begin() + 4);
    if (c.correct_ca) std::copy_n(p.begin() + 7, 2, g.begin() + 7);
  }
  k1_ = g[0] - c.distortion / 400.0;
  k2_ = g[1];
  p1_ = g[2];
  p2_ = g[3];
  vk1_ = g[4];
  vk2_ = g[5];
  vk3_ = g[6];
  red_scale_ = g[7] - 0.00004 * c.red_cyan;
  green_scale_ = -0.00004 * c.green_magenta;
  blue_scale_ = g[8] - 0.00004 * c.blue_yellow;
  amount_ = c.vignette_amount / 100.0;
  midpoint_ = std::clamp(c.vignette_midpoint, 0.0, 100.0) / 100.0;
  horizontal_ = c.horizontal / 200.0;
  vertical_ = c.vertical / 200.0;
  const double a = c.angle * 0.017453292519943295;
  sin_ = std::sin(a);
  cos_ = std::cos(a);
  zoom_ = std::clamp(c.scale / 100.0, 0.05, 20.0);

  const lensdb::Calibration* cal = c.profile && c.profile->measured ? &*c.profile->measured : nullptr;
  if (cal) {
    tca_mode_ = 0;
    if (cal->tca && c.correct_ca) {
      tca_mode_ = 1;
      // Red takes slots 0 to 2 and blue 3 to 5, each with the square term first and the constant
      // last, as `channel` in `sample` reads them.
      tca_ = {(*cal->tca)[0][0], (*cal->tca)[0][1], (*cal->tca)[0][2],
              (*cal->tca)[1][0], (*cal->tca)[1][1], (*cal->tca)[1][2]};
    }
    if (cal->vignetting && c.correct_vignette) {
      use_vignetting_ = true;
      vignetting_ = *cal->vignetting;
    }
    if (c.correct_distortion) distortion_model_ = cal->distortion;
  }
  // A side under 2 pixels counts as 1, which keeps `hi / lo` below finite.
  const double wp = b.x1 > b.x0 && w >= 2.0 ? w : 1.0;
  const double hp = b.y1 > b.y0 && h >= 2.0 ? h : 1.0;
  const double ratio = cal ? crop(cal->image_crop_factor) / crop(cal->calibration_crop_factor) : 1.0;
  const double aspect = cal ? cal->calibration_aspect_ratio : 1.5;
  const double d = aspect > 0.0 ? std::sqrt(aspect * aspect + 1.0) : 1.8027756377319946;
  const double lo = std::min(wp, hp), hi = std::max(wp, hp);
  // Rescales half the image diagonal to the calibration's unit of radius. For 6000 x 4000, equal
  // crop factors and aspect 1.5 this is 3605.6 / 1.803 = 2000, half the short side.
  r_cal_ = std::max(lo / 2.0 * ratio * std::sqrt((hi / lo) * (hi / lo) + 1.0) / d, 0.000001);
  r_vig_ = std::max(std::hypot(wp, hp) / 2.0 * ratio, 0.000001);
}

// Returns an offset from the centre in units of `radius_`, not pixels; callers scale it back. The
// order matters: zoom and rotation are undone first, then perspective, and each distortion works
// on the result of the step before.
std::optional<Point> LensMap::geometry(double x, double y) const {
  const double a = (x - centre_.x) / zoom_, b = (y - centre_.y) / zoom_;
  const double xr = (a * cos_ + b * sin_) / radius_, yr = (b * cos_ - a * sin_) / radius_;
  const double w = 1.0 + horizontal_ * xr + vertical_ * yr;
  // `!(w > 0.05)` also refuses a NaN.
  if (!(w > 0.05)) return std::nullopt;
  const double px = xr / w, py = yr / w;
  const double r2 = px * px + py * py;
  const double q = 1.0 + k1_ * r2 + k2_ * r2 * r2;
  Point p{px * q + 2.0 * p1_ * px * py + p2_ * (r2 + 2.0 * px * px),
          py * q + p1_ * (r2 + 2.0 * py * py) + 2.0 * p2_ * px * py};
  if (tca_mode_ != 2 && distortion_model_) {
    // The calibration has its own unit of radius, so the point goes to pixels and then to
    // `r_cal_`. In the example of 6000 x 4000, a corner at length 1 becomes 1.8.
    const double rho = std::sqrt(radius_ * p.x * (radius_ * p.x) + radius_ * p.y * (radius_ * p.y)) / r_cal_;
    if (rho > 1e-9) {
      const double f = distortion_factor(*distortion_model_, rho);
      p = {p.x * f, p.y * f};
    }
  }
  return p;
}

std::optional<LensSample> LensMap::sample(double x, double y) const {
  const auto g = geometry(x, y);
  if (!g) return std::nullopt;
  const double l = g->x * g->x + g->y * g->y;
  const double m = (1.0 - midpoint_) * 0.9;
  // `s` rises from 0 at radius `m` to 1 at radius 1; a midpoint of 50 puts `m` at 0.45. The
  // smoothstep in the exponent then reaches 1.5 stops at an amount of 100, a gain of about 2.83.
  const double s = std::clamp((std::sqrt(l) - m) / (1.0 - m + 1e-9), 0.0, 1.0);
  // 2^0 is 1: the common case without a manual vignette skips the power.
  double gain = amount_ == 0.0 ? 1.0 : std::exp2(amount_ * 1.5 * s * s * (3.0 - 2.0 * s));
  // `l` is already the squared radius, so these are even powers. The floor of 0.05 limits this
  // division to a gain of 20.
  gain /= std::max(1.0 + vk1_ * l + vk2_ * l * l + vk3_ * l * l * l, 0.05);
  const auto at = [&](double k) {
    return Point{centre_.x + radius_ * k * g->x, centre_.y + radius_ * k * g->y};
  };
  LensSample out{at(1.0), at(1.0 + red_scale_), at(1.0 + green_scale_), at(1.0 + blue_scale_), gain};
  if (tca_mode_ != 2) {
    const double dx = x - centre_.x, dy = y - centre_.y;
    if (tca_mode_ == 1) {
      const double k = std::sqrt(dx * dx + dy * dy) / r_cal_;
      const auto channel = [&](std::size_t o, double scale, Point& into) {
        // The factor moves the corrected point before the mapping, so `geometry` runs again for
        // each channel and its distortion sees the shifted radius.
        const double f = tca_[o + 2] + tca_[o + 1] * k + tca_[o] * k * k;
        // When the shifted point is refused, the channel keeps the position from `at`. Otherwise
        // that position is replaced, which is why the manual scale is applied again here.
        if (const auto gc = geometry(centre_.x + dx * f, centre_.y + dy * f))
          into = {centre_.x + radius_ * (1.0 + scale) * gc->x, centre_.y + radius_ * (1.0 + scale) * gc->y};
      };
      channel(0, red_scale_, out.red);
      channel(3, blue_scale_, out.blue);
    }
    if (use_vignetting_) {
      const double r2 = (dx * dx + dy * dy) / (r_vig_ * r_vig_);
      // Uses the distance of the corrected point, not of the photo point as the gains above do. A
      // falloff of 0.5 doubles the gain; 0.25 or less, or NaN, gives 4.
      const double g = 1.0 + vignetting_[0] * r2 + vignetting_[1] * r2 * r2 + vignetting_[2] * r2 * r2 * r2;
      out.gain *= g > 0.25 ? 1.0 / g : 4.0;
    }
  }
  return out;
}

// Finds a scale, never below the current one when that is positive, at which the frame's border
// maps inside the photo. It brackets the answer by growth, then bisects.
double auto_scale(const LensCorrection& correction, const corvanthel_geom::Rect& bounds) {
  const double x0 = bounds.x0, y0 = bounds.y0, x1 = bounds.x1, y1 = bounds.y1;
  const auto covers = [&](double s) {
    LensCorrection c = correction;
    c.scale = s;
    const LensMap map(c, bounds);
    const auto inside = [&](double x, double y) {
      const auto p = map.sample(x, y);
      return p && p->base.x >= x0 - 0.5 && p->base.x <= x1 + 0.5 && p->base.y >= y0 - 0.5 &&
             p->base.y <= y1 + 0.5;
    };
    // Tests 41 points on each edge, corners included, with half a pixel of tolerance. Only the
    // base position counts, not the colour channels.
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
    // From 100 the steps are 125, 156.25 and so on up to 476.8, since the limit of 400 is checked
    // before growing.
    hi *= 1.25;
    if (covers(hi)) break;
  }
  double lo = s0;
  // Once growth has found a covering scale, `hi` always holds one that passed, so it is returned
  // rather than the last midpoint. Thirty halvings shrink a gap of 25 to far below any visible
  // difference.
  for (int i = 0; i < 30; ++i) {
    const double mid = (lo + hi) / 2.0;
    (covers(mid) ? hi : lo) = mid;
  }
  return hi;
}

}  // namespace corvanthel_algo::lens
