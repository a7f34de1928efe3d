// The lens map: corrected points to photo points through zoom, rotation, perspective and radial
// and tangential distortion, with the manual and generic vignetting gains.
#include "corvanthel_algo/lens.hpp"

#include <algorithm>
#include <cmath>

namespace corvanthel_algo::lens {

LensMap::LensMap(const LensCorrection& c, const corvanthel_geom::Rect& b) {
  centre_ = {(static_cast<double>(b.x0) + static_cast<double>(b.x1)) / 2.0,
             (static_cast<double>(b.y0) + static_cast<double>(b.y1)) / 2.0};
  const double w = std::max(static_cast<double>(b.x1) - static_cast<double>(b.x0), 0.0);
  const double h = std::max(static_cast<double>(b.y1) - static_cast<double>(b.y0), 0.0);
  radius_ = std::max(std::hypot(w, h), 2.0) / 2.0;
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
}

std::optional<Point> LensMap::geometry(double x, double y) const {
  const double a = (x - centre_.x) / zoom_, b = (y - centre_.y) / zoom_;
  const double xr = (a * cos_ + b * sin_) / radius_, yr = (b * cos_ - a * sin_) / radius_;
  const double w = 1.0 + horizontal_ * xr + vertical_ * yr;
  // `!(w > 0.05)` also refuses a NaN.
  if (!(w > 0.05)) return std::nullopt;
  const double px = xr / w, py = yr / w;
  const double r2 = px * px + py * py;
  const double q = 1.0 + k1_ * r2 + k2_ * r2 * r2;
  return Point{px * q + 2.0 * p1_ * px * py + p2_ * (r2 + 2.0 * px * px),
               py * q + p1_ * (r2 + 2.0 * py * py) + 2.0 * p2_ * px * py};
}

std::optional<LensSample> LensMap::sample(double x, double y) const {
  const auto g = geometry(x, y);
  if (!g) return std::nullopt;
  const double l = g->x * g->x + g->y * g->y;
  const double m = (1.0 - midpoint_) * 0.9;
  const double s = std::clamp((std::sqrt(l) - m) / (1.0 - m + 1e-9), 0.0, 1.0);
  double gain = std::exp2(amount_ * 1.5 * s * s * (3.0 - 2.0 * s));
  gain /= std::max(1.0 + vk1_ * l + vk2_ * l * l + vk3_ * l * l * l, 0.05);
  const auto at = [&](double k) {
    return Point{centre_.x + radius_ * k * g->x, centre_.y + radius_ * k * g->y};
  };
  return LensSample{at(1.0), at(1.0 + red_scale_), at(1.0 + green_scale_), at(1.0 + blue_scale_),
                    gain};
}

}  // namespace corvanthel_algo::lens
