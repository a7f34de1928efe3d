// Paints: fills prepared for rendering, with colours in straight sRGB, stops sorted and the
// gradient's layout box fixed in whole pixels. Plain values, safe to share between threads.
#pragma once

#include <array>
#include <variant>
#include <vector>

#include "corvanthel_vector/fill.hpp"
#include "corvanthel_vector/gradient.hpp"

namespace corvanthel_vector {

struct Paint {
  // Transparent black (from a pattern fill).
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  struct Solid {
    gradient::Rgba rgba{};
    friend bool operator==(const Solid&, const Solid&) = default;
  };
  struct Gradient {
    gradient::ColorStops stops;            // sorted by location
    std::vector<float> midpoints;          // as stored in the fill
    gradient::OpacityStops opacity_stops;  // sorted by location
    std::array<float, 2> offset{};
    float angle = 0;
    float scale = 1;
    bool reverse = false;
    corvanthel_vector::GradientStyle style = corvanthel_vector::GradientStyle::Linear;
    corvanthel_geom::Rect frame;
    friend bool operator==(const Gradient&, const Gradient&) = default;
  };

  std::variant<None, Solid, Gradient> kind;

  // The paint of `fill`; `frame` {x0, y0, x1, y1} lays out a gradient (rounded outwards to whole
  // pixels, clamped to ±1e9, non-finite coordinates giving 0).
  [[nodiscard]] static Paint from_fill(const corvanthel_vector::Fill& fill,
                                       const std::array<double, 4>& frame);

  // The straight sRGB colour at document point (x, y).
  [[nodiscard]] gradient::Rgba at(float x, float y) const;

  friend bool operator==(const Paint&, const Paint&) = default;
};

}  // namespace corvanthel_vector
