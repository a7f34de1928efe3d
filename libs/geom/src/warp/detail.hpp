// Helpers shared by the mesh and preset-warp sources.
#pragma once

#include <array>

namespace corvanthel_geom::warp::detail {

// The Bernstein weights of a cubic at t: (1 − t)³, 3t(1 − t)², 3t²(1 − t), t³.
inline std::array<double, 4> bernstein(double t) {
  const double m = 1.0 - t;
  return {m * m * m, 3.0 * t * m * m, 3.0 * t * t * m, t * t * t};
}

}  // namespace corvanthel_geom::warp::detail
