// Puppet warp pins. Plain values, safe to share between threads.
#pragma once

#include <cstdint>
#include <optional>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::puppet {

using corvanthel_geom::Point;

// One pin: where it sits on the unwarped layer, where it was dragged to, an optional rotation
// around it in degrees, and its depth (which overlapping part of the mesh is drawn on top).
struct PuppetPin {
  Point src;
  Point dst;
  std::optional<double> rotate;
  std::int32_t depth = 0;
  friend bool operator==(const PuppetPin&, const PuppetPin&) = default;
};

}  // namespace corvanthel_algo::puppet
