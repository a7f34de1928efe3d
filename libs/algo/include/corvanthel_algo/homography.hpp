// Projective maps of the plane. Plain values, safe to share between threads.
#pragma once

#include <array>
#include <optional>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo {

// Nine numbers h0..h8 in row order: (x, y) goes to ((h0·x + h1·y + h2) / w,
// (h3·x + h4·y + h5) / w) with w = h6·x + h7·y + h8.
struct Homography {
  std::array<double, 9> h{1, 0, 0, 0, 1, 0, 0, 0, 1};

  friend bool operator==(const Homography&, const Homography&) = default;

  // The map taking the rectangle's top-left, top-right, bottom-right and bottom-left corners
  // onto the quad's four corners in that order (x then y each); nothing when the rectangle has
  // no positive width or height, a number is not finite, or the quad is degenerate without being
  // a parallelogram (a parallelogram collapsed onto a segment gives a singular map).
  [[nodiscard]] static std::optional<Homography> rect_to_quad(double x0, double y0, double x1,
                                                              double y1,
                                                              const std::array<double, 8>& quad);

  // The product a·b: the map that applies b first, then a.
  [[nodiscard]] static Homography mul(const Homography& a, const Homography& b);
  // The inverse map; nothing when |det| < 1e-12 or a number is not finite.
  [[nodiscard]] static std::optional<Homography> inverse(const Homography& m);

  [[nodiscard]] corvanthel_geom::Point map(corvanthel_geom::Point p) const;
};

}  // namespace corvanthel_algo
