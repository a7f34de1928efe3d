// Perspective warp planes. Plain values, safe to share between threads.
#pragma once

#include <array>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::perspective {

using corvanthel_geom::Point;

// One plane: its corners on the unwarped layer, clockwise from the top left, and where each
// corner goes.
struct Plane {
  std::array<Point, 4> src{};
  std::array<Point, 4> dst{};
  friend bool operator==(const Plane&, const Plane&) = default;
};

}  // namespace corvanthel_algo::perspective
