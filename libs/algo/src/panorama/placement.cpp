// Placements of photographs in planar, cylindrical and spherical panoramas.
#include <cmath>
#include <limits>

#include "corvanthel_algo/panorama.hpp"

namespace corvanthel_algo::panorama {

// Moves an image point to the projection surface: centre it, apply the radial term, then bend onto
// the cylinder or sphere. The second value is the matrix's third row at (u, v), the divisor that
// forward needs.
std::pair<Point, double> Placement::project(double x, double y) const {
  double dx = x - center.x, dy = y - center.y;
  if (k1 != 0.0) {
    // The radius is measured in focal lengths, so at k1 = 0.1 a point one focal length from the
    // centre moves out by the factor 1.1.
    const double q = k1 * (dx * dx + dy * dy) / (focal * focal) + 1.0;
    dx = dx * q;
    dy = dy * q;
  }
  double u = dx, v = dy;
  switch (projection) {
    case Projection::Cylindrical:
      u = focal * std::atan2(dx, focal);
      // The distance from the axis grows with dx, so heights shrink towards the sides: at dx =
      // focal, dy is divided by about 1.414.
      v = focal * dy / std::hypot(dx, focal);
      break;
    case Projection::Spherical:
      u = focal * std::atan2(dx, focal);
      v = focal * std::atan2(dy, std::hypot(dx, focal));
      break;
    case Projection::Planar: break;
  }
  const auto& m = matrix.h;
  return {{u, v}, m[6] * u + m[7] * v + m[8]};
}

Point Placement::forward(double x, double y) const {
  const auto [uv, w] = project(x, y);
  const auto& m = matrix.h;
  return {(m[0] * uv.x + m[1] * uv.y + m[2]) / w, (m[3] * uv.x + m[4] * uv.y + m[5]) / w};
}

std::optional<Point> Placement::inverse(double x, double y) const {
  const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8] = matrix.h;
  const double det = m2 * (m3 * m7 - m4 * m6) + m0 * (m4 * m8 - m5 * m7) + m1 * (m5 * m6 - m3 * m8);
  // Written as a negated comparison so that a NaN determinant is refused along with a tiny one.
  if (!(std::abs(det) >= 1e-12)) return std::nullopt;
  const double i0 = (m4 * m8 - m5 * m7) / det, i1 = (m2 * m7 - m1 * m8) / det,
               i2 = (m1 * m5 - m2 * m4) / det;
  const double i3 = (m5 * m6 - m3 * m8) / det, i4 = (m0 * m8 - m2 * m6) / det,
               i5 = (m2 * m3 - m0 * m5) / det;
  const double i6 = (m3 * m7 - m4 * m6) / det, i7 = (m1 * m6 - m0 * m7) / det,
               i8 = (m0 * m4 - m1 * m3) / det;
  // This is the reciprocal of the divisor in forward, so demanding a positive value drops panorama
  // points that forward reaches only with a negative divisor.
  const double w = i8 + (x * i6 + y * i7);
  if (!(w > 1e-12)) return std::nullopt;
  return unproject((i2 + x * i0 + y * i1) / w, (i5 + x * i3 + y * i4) / w);
}

// Undoes project in reverse order: first the surface, then the radial term, then the centre.
std::optional<Point> Placement::unproject(double u, double v) const {
  switch (projection) {
    case Projection::Cylindrical: {
      const double theta = u / focal;
      // 1.55 radians lies just short of a quarter turn (about 1.571), where the tangent grows
      // without limit.
      if (!(std::abs(theta) < 1.55)) return std::nullopt;
      u = focal * std::tan(theta);
      v = v / std::cos(theta);
      break;
    }
    case Projection::Spherical: {
      const double theta = u / focal, phi = v / focal;
      if (!(std::abs(theta) < 1.55) || !(std::abs(phi) < 1.55)) return std::nullopt;
      u = focal * std::tan(theta);
      v = focal * std::tan(phi) / std::cos(theta);
      break;
    }
    case Projection::Planar: break;
  }
  if (k1 != 0.0) {
    const double r = std::hypot(u, v);
    if (r > 1e-9) {
      const double f2 = focal * focal;
      double m = r;
      // Newton steps for the undistorted radius m that solves m * (1 + k1 * m² / f²) = r, starting
      // at r. With k1 = 0.1, focal 1 and r = 1.1, the first step gives about 1.002 on the way to
      // 1.
      for (int step = 0; step < 8; ++step) {
        const double d = 3.0 * k1 * m * m / f2 + 1.0;
        // A slope this flat would throw the next step far off, so the current m is kept.
        if (std::abs(d) < 1e-9) break;
        m = m - (m * (k1 * m * m / f2 + 1.0) - r) / d;
      }
      if (!(m > 0.0) || !std::isfinite(m)) return std::nullopt;
      u = u * m / r;
      v = v * m / r;
    }
  }
  return Point{u + center.x, v + center.y};
}

// Walks all four edges at 33 points each, since a curved edge can reach past its corners. If no
// point is finite, the box stays inverted, with its minimum above its maximum.
Bounds Placement::bounds(double width, double height) const {
  constexpr double kMax = std::numeric_limits<double>::max();
  Bounds b{kMax, kMax, -kMax, -kMax};
  auto take = [&](Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    b.min_x = std::min(b.min_x, p.x);
    b.min_y = std::min(b.min_y, p.y);
    b.max_x = std::max(b.max_x, p.x);
    b.max_y = std::max(b.max_y, p.y);
  };
  for (int i = 0; i <= 32; ++i) {
    const double t = static_cast<double>(i) / 32.0;
    take(forward(width * t, 0.0));
    take(forward(width * t, height));
    take(forward(0.0, height * t));
    take(forward(width, height * t));
  }
  return b;
}

// Angles on the surface stay the same because focal and centre scale together, and k1 needs no
// change as it acts on radius over focal. With s = 2 the matrix's translations double and its
// perspective terms m[6] and m[7] halve.
Placement Placement::scaled(double s) const {
  Placement out = *this;
  out.focal = focal * s;
  out.center = {center.x * s, center.y * s};
  const Homography scale{{s, 0.0, 0.0, 0.0, s, 0.0, 0.0, 0.0, 1.0}};
  const Homography unscale{{1.0 / s, 0.0, 0.0, 0.0, 1.0 / s, 0.0, 0.0, 0.0, 1.0}};
  out.matrix = Homography::mul(Homography::mul(scale, matrix), unscale);
  return out;
}

Alignment Alignment::scaled(double s) const {
  Alignment out = *this;
  for (auto& p : out.placements)
    if (p) p = p->scaled(s);
  out.focal = focal * s;
  out.rms = rms * s;
  return out;
}

}  // namespace corvanthel_algo::panorama
