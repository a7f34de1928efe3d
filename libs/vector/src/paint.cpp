/*
 * Turns a fill into a paint and gives that paint's colour at a point. from_fill prepares the data
 * once, converting colours, sorting both stop lists and rounding the frame to whole numbers. at
 * then only reads it: a solid answers directly, while a gradient maps the point to a position t
 * and samples the stops there.
 */
#include "corvanthel_vector/paint.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvanthel_vector {

namespace {

// A key whose integer order is the IEEE total order of floats.
std::int32_t total_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // Negative floats have larger bits the further they lie from zero, so the lower 31 bits are
  // flipped: -2.0f then sorts below -1.0f, and -0.0f becomes -1, just below +0.0f at 0.
  return bits < 0 ? bits ^ std::int32_t(0x7fffffff) : bits;
}

template <typename Stops>
void sort_stops(Stops& stops) {
  // Stops at one location keep their given order, and a NaN location still gets a fixed place.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const auto& a, const auto& b) { return total_key(a.first) < total_key(b.first); });
}

std::int32_t frame_edge(double v, bool up) {
  if (!std::isfinite(v)) return 0;
  // Keeps the value within int32_t, since casting an out-of-range double is undefined.
  v = std::clamp(v, -1e9, 1e9);
  return static_cast<std::int32_t>(up ? std::ceil(v) : std::floor(v));
}

gradient::Rgba rgba_of(const corvanthel_color::Color& c) {
  const auto rgb = c.to_rgb();
  return {rgb[0], rgb[1], rgb[2], c.alpha};
}

}  // namespace

Paint Paint::from_fill(const corvanthel_vector::Fill& fill, const std::array<double, 4>& frame) {
  using corvanthel_vector::Fill;
  if (const auto* s = std::get_if<Fill::Solid>(&fill.kind)) return Paint{Solid{rgba_of(s->color)}};
  const auto* g = std::get_if<Fill::Gradient>(&fill.kind);
  if (!g) return Paint{None{}};
  Gradient out;
  for (const auto& [loc, color] : g->stops) out.stops.push_back({loc, rgba_of(color)});
  sort_stops(out.stops);
  out.opacity_stops.assign(g->opacity_stops.begin(), g->opacity_stops.end());
  sort_stops(out.opacity_stops);
  out.midpoints = g->midpoints;
  out.offset = {g->offset.first, g->offset.second};
  out.angle = g->angle;
  out.scale = g->scale;
  out.reverse = g->reverse;
  out.style = g->style;
  // Rounds outward so the frame never shrinks: {0.5, 0.5, 9.2, 9.2} becomes {0, 0, 10, 10}.
  out.frame = {frame_edge(frame[0], false), frame_edge(frame[1], false), frame_edge(frame[2], true),
               frame_edge(frame[3], true)};
  return Paint{std::move(out)};
}

gradient::Rgba Paint::at(float x, float y) const {
  if (const auto* s = std::get_if<Solid>(&kind)) return s->rgba;
  if (const auto* g = std::get_if<Gradient>(&kind)) {
    const float t = gradient::gradient_t(g->style, g->reverse, g->frame, g->angle, g->scale, g->offset[0],
                                         g->offset[1], x, y);
    return gradient::sample(g->stops, g->midpoints, g->opacity_stops, t);
  }
  return {0, 0, 0, 0};
}

}  // namespace corvanthel_vector
