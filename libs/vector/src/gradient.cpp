/*
 * Computes a gradient's colour in two steps: gradient_t maps a point to a position from 0 to 1,
 * and sample turns such a position into a colour. Colour and opacity stops are separate lists,
 * searched independently, and both must be sorted by location because the search is binary.
 */
#include "corvanthel_vector/gradient.hpp"

#include <algorithm>
#include <cmath>

namespace corvanthel_vector::gradient {

namespace {

// Number of stops whose location is below t (the list is sorted by location).
template <typename Stops>
std::size_t count_below(const Stops& stops, float t) {
  // A stop exactly at t is not counted. With two stops at 0.5, t = 0.5 therefore ends on the first
  // one's colour, and anything above starts from the second's.
  return static_cast<std::size_t>(
      std::partition_point(stops.begin(), stops.end(), [&](const auto& s) { return s.first < t; }) -
      stops.begin());
}

}  // namespace

float gradient_t(GradientStyle style, bool reverse, const Rect& frame, float angle, float scale, float ox,
                 float oy, float px, float py) {
  const float a = angle * 0.017453292f;
  const float s = std::sin(a), c = std::cos(a);
  // Widened to 64 bits so the subtraction cannot overflow; an empty or inverted frame counts as 1
  // wide, which keeps the later divisors above zero.
  const float w = frame.x1 > frame.x0 ? static_cast<float>(std::int64_t(frame.x1) - frame.x0) : 1.0f;
  const float h = frame.y1 > frame.y0 ? static_cast<float>(std::int64_t(frame.y1) - frame.y0) : 1.0f;
  const float cx = static_cast<float>(frame.x0) + w / 2 + ox * w;
  const float cy = static_cast<float>(frame.y0) + h / 2 + oy * h;
  const float dx = px - cx, dy = py - cy;
  const float proj = c * dx - s * dy;
  const float shift = (c - s) * 0.5f;
  const float k = scale > 0.001f ? scale : 0.001f;  // NaN counts as the floor too
  // The length of the line through the frame's centre at this angle, cut off by the frame: 200 by
  // 100 at 45 degrees gives min(282.8, 141.4) = 141.4.
  const float len =
      std::max(std::min(w / std::max(std::abs(c), 1e-6f), h / std::max(std::abs(s), 1e-6f)), 1.0f);
  const float radius = std::max(std::sqrt((c * w) * (c * w) + (s * h) * (s * h)), 1.0f);
  float t = 0;
  switch (style) {
    case GradientStyle::Linear:
      t = (proj - shift) / (k * len) + 0.5f;
      break;
    case GradientStyle::Radial:
      t = std::sqrt(dx * dx + dy * dy) / (k * radius * 0.5f);
      break;
    case GradientStyle::Angle: {
      // fmod keeps the sign, so a negative turn such as -0.25 wraps to 0.75. Adding 1 to a tiny
      // negative value can round to 1, which is the same direction as 0.
      t = std::fmod((a - std::atan2(-dy, dx)) / 6.2831855f, 1.0f);
      if (t < 0) t += 1.0f;
      if (t >= 1.0f) t = 0.0f;
      break;
    }
    case GradientStyle::Reflected:
      t = std::abs(proj - shift) / (k * len * 0.5f);
      break;
    case GradientStyle::Diamond:
      t = (std::abs(proj) + std::abs(s * dx + c * dy)) / (k * radius * 0.5f);
      break;
  }
  t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // NaN gives 0
  return reverse ? 1.0f - t : t;
}

Rgba sample(const ColorStops& stops, const std::vector<float>& midpoints, const OpacityStops& opacity_stops,
            float t) {
  Rgba out{0, 0, 0, 0};
  if (!stops.empty()) {
    const std::size_t n = stops.size();
    const std::size_t i = count_below(stops, t);
    if (i == 0) {
      out = stops.front().second;
    } else if (i == n) {
      out = stops.back().second;
    } else {
      const auto& [f, ca] = stops[i - 1];
      const auto& [e, cb] = stops[i];
      float g = e > f ? (t - f) / (e - f) : 0.0f;
      // Entry i - 1 belongs to the gap between stops i - 1 and i; a missing or NaN entry means the
      // middle.
      float m = i - 1 < midpoints.size() ? midpoints[i - 1] : 0.5f;
      m = std::isnan(m) ? 0.5f : std::clamp(m, 0.05f, 0.95f);
      if (std::abs(m - 0.5f) >= 1e-6f) {
        // Bends the ramp so that the even mix falls at m: with m = 0.25, g = 0.25 becomes 0.5 and
        // g = 0.625 becomes 0.75.
        g = g <= m ? g * 0.5f / m : (g - m) * 0.5f / (1 - m) + 0.5f;
      }
      for (int k = 0; k < 4; ++k) out[k] = ca[k] + (cb[k] - ca[k]) * g;
    }
  }
  if (!opacity_stops.empty()) {
    const std::size_t n = opacity_stops.size();
    const std::size_t i = count_below(opacity_stops, t);
    float o;
    if (i == 0) {
      o = opacity_stops.front().second;
    } else if (i == n) {
      o = opacity_stops.back().second;
    } else {
      const auto [f, oa] = opacity_stops[i - 1];
      const auto [e, ob] = opacity_stops[i];
      const float g = e > f ? (t - f) / (e - f) : 0.0f;
      o = oa + (ob - oa) * g;
    }
    // Opacity scales the colour's own alpha instead of replacing it; with no opacity stops the
    // alpha stays as it is.
    out[3] *= o;
  }
  return out;
}

}  // namespace corvanthel_vector::gradient
