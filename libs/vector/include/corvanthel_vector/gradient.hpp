// Gradient evaluation: the position along a gradient of any of the five styles at a point, and
// the straight-alpha sRGB colour at a position (colour stops with midpoints, opacity stops).
// Pure functions in 32-bit floats, safe from several threads.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_vector/fill.hpp"

namespace corvanthel_vector::gradient {

using corvanthel_geom::Rect;
using corvanthel_vector::GradientStyle;

// Straight sRGB red, green, blue, alpha in 0..1.
using Rgba = std::array<float, 4>;
// (location, colour), sorted by location.
using ColorStops = std::vector<std::pair<float, Rgba>>;
// (location, opacity), sorted by location.
using OpacityStops = std::vector<std::pair<float, float>>;

// Position t in [0, 1] of the point (x, y) for a gradient laid out in `frame`: angle in degrees
// counter-clockwise with y up on screen, scale (1 = natural size), the centre shifted by
// (offset_x, offset_y) fractions of the frame. Pixel painters pass pixel centres.
[[nodiscard]] float gradient_t(GradientStyle style, bool reverse, const Rect& frame, float angle, float scale,
                 float offset_x, float offset_y, float x, float y);

// The colour at t: colour stops blended with their midpoints, alpha times the opacity stops.
// No colour stops give transparent black.
[[nodiscard]] Rgba sample(const ColorStops& stops, const std::vector<float>& midpoints, const OpacityStops& opacity_stops,
            float t);

}  // namespace corvanthel_vector::gradient
