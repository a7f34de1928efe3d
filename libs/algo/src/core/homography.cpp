// The rectangle-to-quad map: the unit square is taken onto the quad (with a projective term
// only when the quad is not a parallelogram), after the rectangle is scaled onto the square.
#include "corvanthel_algo/homography.hpp"

#include <cmath>

namespace corvanthel_algo {
namespace {

constexpr double kDegenerate = 1e-12;

}  // namespace

std::optional<Homography> Homography::rect_to_quad(double x0, double y0, double x1, double y1,
                                                   const std::array<double, 8>& quad) {
  for (const double v : {x0, y0, x1, y1})
    if (!std::isfinite(v)) return std::nullopt;
  for (const double v : quad)
    if (!std::isfinite(v)) return std::nullopt;
  const double w = x1 - x0, h = y1 - y0;
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  const auto [qx0, qy0, qx1, qy1, qx2, qy2, qx3, qy3] = quad;
  // The square's map (u, v) -> quad as the rows [a b c; d e f; g k 1].
  const double sx = qx0 - qx1 + qx2 - qx3, sy = qy0 - qy1 + qy2 - qy3;
  double g = 0, k = 0;
  // Within rounding of a parallelogram the map is affine.
  if (std::abs(sx) >= kDegenerate || std::abs(sy) >= kDegenerate) {
    const double dx1 = qx1 - qx2, dx2 = qx3 - qx2, dy1 = qy1 - qy2, dy2 = qy3 - qy2;
    const double den = dx1 * dy2 - dx2 * dy1;
    if (!(std::abs(den) >= kDegenerate)) return std::nullopt;
    g = (sx * dy2 - dx2 * sy) / den;
    k = (dx1 * sy - sx * dy1) / den;
  }
  const double a = qx1 - qx0 + g * qx1, b = qx3 - qx0 + k * qx3, c = qx0;
  const double d = qy1 - qy0 + g * qy1, e = qy3 - qy0 + k * qy3, f = qy0;
  // A parallelogram collapsed onto a segment still gives its (singular) map: the callers refuse
  // it through `inverse`, with their own message.
  // Then u = (x − x0) / w and v = (y − y0) / h.
  Homography out;
  out.h = {a / w, b / h, c - a * x0 / w - b * y0 / h,  //
           d / w, e / h, f - d * x0 / w - e * y0 / h,  //
           g / w, k / h, 1 - g * x0 / w - k * y0 / h};
  for (const double v : out.h)
    if (!std::isfinite(v)) return std::nullopt;
  return out;
}

Homography Homography::mul(const Homography& a, const Homography& b) {
  Homography out;
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c)
      out.h[r * 3 + c] =
          a.h[r * 3] * b.h[c] + a.h[r * 3 + 1] * b.h[3 + c] + a.h[r * 3 + 2] * b.h[6 + c];
  return out;
}

std::optional<Homography> Homography::inverse(const Homography& m) {
  const auto& [a, b, c, d, e, f, g, k, i] = m.h;
  // Cofactors, transposed.
  const double A = e * i - f * k, B = c * k - b * i, C = b * f - c * e;
  const double D = f * g - d * i, E = a * i - c * g, F = c * d - a * f;
  const double G = d * k - e * g, H = b * g - a * k, I = a * e - b * d;
  const double det = a * A + b * D + c * G;
  if (!std::isfinite(det) || !(std::abs(det) >= kDegenerate)) return std::nullopt;
  Homography out;
  out.h = {A / det, B / det, C / det, D / det, E / det, F / det, G / det, H / det, I / det};
  for (const double v : out.h)
    if (!std::isfinite(v)) return std::nullopt;
  return out;
}

corvanthel_geom::Point Homography::map(corvanthel_geom::Point p) const {
  const double w = h[6] * p.x + h[7] * p.y + h[8];
  return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

}  // namespace corvanthel_algo
