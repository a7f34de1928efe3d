// Adaptive wide-angle correction: the settings and line constraints that drive it.
// Plain values, safe to share between threads.
#pragma once

#include <cstdint>
#include <vector>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::wideangle {

using corvanthel_geom::Point;

// The lens projection the correction assumes.
enum class WideModel : std::uint8_t { Auto, Fisheye, Perspective, FullSpherical };

// Whether a corrected line is also made horizontal or vertical.
enum class Orientation : std::uint8_t { Free, Horizontal, Vertical };

// A line of the image that the correction makes straight, from `a` to `b` (document pixels).
struct Constraint {
  Point a;
  Point b;
  Orientation orientation = Orientation::Free;
  friend bool operator==(const Constraint&, const Constraint&) = default;
};

// The settings of one correction. Values are kept as given; users of the settings clamp them.
struct WideAngle {
  WideModel model = WideModel::Auto;
  double focal_length = 0.0;  // millimetres, 0..200 (0: from the image)
  double crop_factor = 1.0;   // 0.1..10
  double scale = 100.0;       // percent, 50..150
  std::vector<Constraint> constraints;
  friend bool operator==(const WideAngle&, const WideAngle&) = default;
};

}  // namespace corvanthel_algo::wideangle
