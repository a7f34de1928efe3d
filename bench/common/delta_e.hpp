// The CIEDE2000 colour difference, for benchmarks that print the colour error of their results
// beside the peers'.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

namespace corvanthel_bench {

// CIEDE2000 colour difference of two Lab colours.
inline double delta_e_2000(const std::array<float, 3>& p, const std::array<float, 3>& q) {
  const double rad = std::numbers::pi / 180.0;
  const double c1 = std::hypot(p[1], p[2]), c2 = std::hypot(q[1], q[2]), cb = (c1 + c2) / 2;
  // Near grey g approaches 0.5 and stretches a by up to half; at high chroma it falls towards 0.
  const double c7 = std::pow(cb, 7), g = 0.5 * (1 - std::sqrt(c7 / (c7 + std::pow(25.0, 7))));
  const double a1 = (1 + g) * p[1], a2 = (1 + g) * q[1];
  const double c1p = std::hypot(a1, p[2]), c2p = std::hypot(a2, q[2]);
  const auto hue = [&](double b, double a) {
    // A grey has no hue; 0 stands in, and the product tests below keep it out of the differences.
    if (a == 0 && b == 0) return 0.0;
    const double h = std::atan2(b, a) / rad;
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(p[2], a1), h2 = hue(q[2], a2);
  const double dl = q[0] - p[0], dc = c2p - c1p;
  double dh = 0;
  if (c1p * c2p != 0) {
    // Takes the short way round the circle: hues 350 and 10 give -340, which becomes 20.
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(c1p * c2p) * std::sin(dh / 2 * rad);
  const double lb = (p[0] + q[0]) / 2, cbp = (c1p + c2p) / 2;
  // If either colour is grey, its hue is 0 and the plain sum is the other's hue.
  double hb = h1 + h2;
  if (c1p * c2p != 0) {
    // Hues more than 180 apart are averaged across the 0/360 seam: 350 and 10 give (360 - 360) / 2
    // = 0, not 180.
    if (std::abs(h1 - h2) <= 180)
      hb = (h1 + h2) / 2;
    else
      hb = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
  }
  const double t = 1 - 0.17 * std::cos((hb - 30) * rad) + 0.24 * std::cos(2 * hb * rad) +
                   0.32 * std::cos((3 * hb + 6) * rad) - 0.20 * std::cos((4 * hb - 63) * rad);
  const double theta = 30 * std::exp(-std::pow((hb - 275) / 25, 2));
  const double cb7 = std::pow(cbp, 7), rc = 2 * std::sqrt(cb7 / (cb7 + std::pow(25.0, 7)));
  const double sl = 1 + 0.015 * std::pow(lb - 50, 2) / std::sqrt(20 + std::pow(lb - 50, 2));
  const double sc = 1 + 0.045 * cbp, sh = 1 + 0.015 * cbp * t;
  // theta is in degrees and peaks at a mean hue of 275, so this chroma-hue cross term matters
  // mainly for saturated blues.
  const double rt = -std::sin(2 * theta * rad) * rc;
  return std::sqrt(std::pow(dl / sl, 2) + std::pow(dc / sc, 2) + std::pow(dH / sh, 2) +
                   rt * (dc / sc) * (dH / sh));
}

}  // namespace corvanthel_bench
