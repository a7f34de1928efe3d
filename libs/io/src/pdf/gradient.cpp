// Gradient and shape paints for the page content writer: positions sampled from the document's
// own gradient, the PDF geometry found by probing the document's position function, and the
// stop lists written as PDF stops.
#include "pdf/gradient.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_compose/gradient_fill.hpp"
#include "corvanthel_vector/gradient.hpp"

namespace corvanthel_io::pdf::gradient {

namespace {

namespace gf = corvanthel_compose::gradient_fill;

// Positions closer than this are one.
constexpr double kSamePosition = 0.000001;
// A change of t per pixel whose square is at most this has no direction.
constexpr double kFlatGradient = 0.000000000001;

// Sorted by the total order of floats; a value kept only when it is far enough from the last.
std::vector<double> sorted_distinct(std::vector<double> v) {
  // Sorting by std::strong_order rather than < gives NaN a place of its own, so the comparator
  // stays a valid ordering for whatever doubles arrive, as std::sort requires.
  std::sort(v.begin(), v.end(), [](double a, double b) {
    return std::strong_order(a, b) == std::strong_ordering::less;
  });
  std::vector<double> out;
  // The distance is taken from the last value kept, not from the last one seen, so a close run
  // cannot collapse without limit: 0.5, 0.5000004, 0.5000008 and 0.5000012 leave 0.5 and
  // 0.5000012.
  for (double x : v)
    if (out.empty() || std::abs(x - out.back()) >= kSamePosition) out.push_back(x);
  return out;
}

// NaN has to be tested first because std::clamp passes it through. Infinities end up at 0 or 1.
double unit_or(double v, double nan) { return std::isnan(v) ? nan : std::clamp(v, 0.0, 1.0); }

// Rounds to the nearest step, so 0.5 gives 127.5 and then 128. NaN is turned into 0 before the
// cast, since converting NaN to an integer is undefined.
std::uint8_t channel8(double v) {
  const double c = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
  return static_cast<std::uint8_t>(std::min(255.0, std::round(c * 255.0)));
}

// Colour is cut to 8 bits per channel while opacity stays a double. A NaN position falls to 0 and
// a NaN opacity counts as opaque.
std::vector<PdfStop> pdf_stops(const std::vector<SampledStop>& stops) {
  std::vector<PdfStop> out;
  out.reserve(stops.size());
  for (const auto& s : stops)
    out.push_back({unit_or(s.position, 0.0),
                   {channel8(s.rgba[0]), channel8(s.rgba[1]), channel8(s.rgba[2])},
                   unit_or(s.rgba[3], 1.0)});
  return out;
}

// The line through `c` along the change `g` of t per pixel, from where t is 0 to where it is 1;
// none when t does not change.
std::optional<LinearGeometry> line_of(Point c, double tc, Point g) {
  // Moving from c by k times g changes t by k times g2, so k0 and k1 are the steps that bring t to
  // 0 and to 1. With c at x = 50, tc = 0.5 and g = (0.01, 0), g2 is 0.0001 and k runs from -5000
  // to 5000, which puts the ends at x = 0 and x = 100.
  const double g2 = g[0] * g[0] + g[1] * g[1];
  // Written as a negated comparison so that a NaN slope is refused too. Past this point the
  // divisions by g2 are sound.
  if (!(g2 > kFlatGradient) || !std::isfinite(g2)) return std::nullopt;
  const double k0 = (0 - tc) / g2, k1 = (1 - tc) / g2;
  return LinearGeometry{{c[0] + g[0] * k0, c[1] + g[1] * k0}, {c[0] + g[0] * k1, c[1] + g[1] * k1}};
}

// The change of t per pixel at `c`, from central differences a quarter pixel either side.
template <class T>
Point slope_at(Point c, const T& t) {
  // The two samples lie half a pixel apart, so the difference is doubled to get the change over a
  // whole pixel.
  return {2 * (t(c[0] + 0.25, c[1]) - t(c[0] - 0.25, c[1])),
          2 * (t(c[0], c[1] + 0.25) - t(c[0], c[1] - 0.25))};
}

}  // namespace

// PDF interpolates between neighbouring stops, so the ramp is sampled where its course can change:
// at the colour stops, the midpoints between them, the opacity stops and both ends. The result is
// ascending and within 0 to 1.
std::vector<double> positions(const corvanthel_vector::Fill::Gradient& g) {
  std::vector<double> locations;
  for (const auto& [at, colour] : g.stops) locations.push_back(at);
  std::sort(locations.begin(), locations.end(), [](double a, double b) {
    return std::strong_order(a, b) == std::strong_ordering::less;
  });
  std::vector<double> out = locations;
  for (std::size_t i = 0; i + 1 < locations.size(); ++i) {
    // A missing midpoint counts as halfway. Stops at 0.2 and 0.6 with a midpoint of 0.25 add a
    // position at 0.3.
    const double m = i < g.midpoints.size() ? std::clamp<double>(g.midpoints[i], 0.05, 0.95) : 0.5;
    out.push_back(locations[i] + m * (locations[i + 1] - locations[i]));
  }
  for (const auto& [at, opacity] : g.opacity_stops) out.push_back(at);
  out.push_back(0);
  out.push_back(1);
  // Non-finite values go before the clamp, which would otherwise turn an infinite location into a
  // real position at 0 or 1. This also removes midpoints computed from such a location.
  std::vector<double> finite;
  for (double x : out)
    if (std::isfinite(x)) finite.push_back(std::clamp(x, 0.0, 1.0));
  return sorted_distinct(std::move(finite));
}

// The geometry must describe the gradient unreversed, because the reversal is done here on the
// stops; probing a reversed t as well would undo it. A geometry of the wrong kind for the style
// gives no paint.
std::optional<PdfPaint> paint(GradientStyle style, bool reverse, const Geometry& geometry,
                              std::vector<SampledStop> stops) {
  if (reverse) {
    // Flipping the order together with the positions keeps the stops ascending: 0, 0.2, 1 becomes
    // 0, 0.8, 1.
    std::reverse(stops.begin(), stops.end());
    for (auto& s : stops) s.position = 1 - s.position;
  }
  const auto* line = std::get_if<LinearGeometry>(&geometry);
  const auto* round = std::get_if<RadialGeometry>(&geometry);
  switch (style) {
    case GradientStyle::Linear:
      if (line == nullptr) return std::nullopt;
      return Linear{line->start, line->end, pdf_stops(stops)};
    case GradientStyle::Radial:
      if (round == nullptr || !(round->radius > 0)) return std::nullopt;
      return Radial{round->centre, round->radius, pdf_stops(stops)};
    case GradientStyle::Angle:
      // The radius is not used for a sweep, so unlike the radial case a zero radius is accepted
      // here.
      if (round == nullptr) return std::nullopt;
      return Sweep{round->centre, 0, 360, -round->angle, pdf_stops(stops)};
    // PDF gets one straight gradient over the whole line with the ramp mirrored into it. Position
    // 0 lands in the middle at 0.5, position 1 at both ends, and 0.5 at 0.25 and 0.75.
    case GradientStyle::Reflected: {
      if (line == nullptr) return std::nullopt;
      std::vector<SampledStop> mirrored;
      mirrored.reserve(stops.size() * 2);
      for (const auto& s : stops) mirrored.push_back({0.5 * (1 - s.position), s.rgba});
      for (const auto& s : stops) mirrored.push_back({0.5 * (1 + s.position), s.rgba});
      std::stable_sort(mirrored.begin(), mirrored.end(), [](const auto& a, const auto& b) {
        return std::strong_order(a.position, b.position) == std::strong_ordering::less;
      });
      // Both copies of a stop at position 0 meet at 0.5; one of them is dropped here.
      std::vector<SampledStop> kept;
      for (const auto& s : mirrored)
        if (kept.empty() || std::abs(s.position - kept.back().position) >= kSamePosition)
          kept.push_back(s);
      return Linear{line->start, line->end, pdf_stops(kept)};
    }
    case GradientStyle::Diamond: break;
  }
  return std::nullopt;
}

// The black to white ramp makes the red channel of a sampled colour equal to t, which is how
// pdf_paint reads positions back. Angle is probed as Radial and Reflected as Linear, since paint()
// builds the sweep and the mirror itself. Paints other than gradients come back unchanged.
corvanthel_vector::Paint shape_paint(const corvanthel_vector::Paint& paint, bool radial) {
  corvanthel_vector::Paint probe = paint;
  if (auto* g = std::get_if<corvanthel_vector::Paint::Gradient>(&probe.kind)) {
    g->stops = {{0.0f, {0, 0, 0, 1}}, {1.0f, {1, 1, 1, 1}}};
    g->midpoints.clear();
    g->opacity_stops.clear();
    g->reverse = false;
    g->style = radial ? GradientStyle::Radial : GradientStyle::Linear;
  }
  return probe;
}

std::optional<PdfPaint> fill_paint(const corvanthel_vector::Fill& fill,
                                   const corvanthel_geom::Rect& frame) {
  const auto* g = std::get_if<corvanthel_vector::Fill::Gradient>(&fill.kind);
  if (g == nullptr) return std::nullopt;
  const auto ramp = gf::Ramp::make(fill);
  if (!ramp) return std::nullopt;
  const gf::Layout layout{g->angle, g->scale, g->offset};
  Geometry geometry;
  switch (g->style) {
    case GradientStyle::Radial:
    case GradientStyle::Angle: {
      // The first handle is the centre and the distance to the second is the radius.
      const auto [start, end] = gf::handles(g->style, frame, layout);
      geometry = RadialGeometry{{start[0], start[1]},
                                std::hypot(double{end[0]} - start[0], double{end[1]} - start[1]),
                                g->angle};
      break;
    }
    case GradientStyle::Linear:
    case GradientStyle::Reflected: {
      const auto snapped = corvanthel_compose::fill_layout::gradient_layout(g->style, frame, layout);
      const auto [start, end] = gf::handles(g->style, frame, snapped);
      const Point c = g->style == GradientStyle::Reflected
                          ? Point{start[0], start[1]}
                          : Point{(double{start[0]} + end[0]) / 2, (double{start[1]} + end[1]) / 2};
      // Reflected is probed as Linear as well: its own t is symmetric about the start handle, so
      // central differences there would cancel to zero. Reverse is passed as false because paint()
      // applies it below.
      const auto t = [&](double x, double y) {
        return double{corvanthel_vector::gradient::gradient_t(
            GradientStyle::Linear, false, frame, snapped.angle, snapped.scale, snapped.offset.first,
            snapped.offset.second, static_cast<float>(x), static_cast<float>(y))};
      };
      const auto line = line_of(c, t(c[0], c[1]), slope_at(c, t));
      if (!line) return std::nullopt;
      geometry = *line;
      break;
    }
    case GradientStyle::Diamond: return std::nullopt;
  }
  std::vector<SampledStop> stops;
  for (double x : positions(*g)) stops.push_back({x, ramp->sample(static_cast<float>(x))});
  return paint(g->style, g->reverse, geometry, std::move(stops));
}

std::optional<ShapePaint> pdf_paint(const corvanthel_vector::Fill& fill,
                                    const std::array<double, 4>& bounds) {
  if (const auto* solid = std::get_if<corvanthel_vector::Fill::Solid>(&fill.kind)) {
    const auto rgb = solid->color.to_rgb();
    // The alpha is rounded to 8 bits like the colour, so 0.5 becomes 128 / 255, about 0.502.
    return ShapePaint{Solid{{channel8(rgb[0]), channel8(rgb[1]), channel8(rgb[2])}},
                      channel8(solid->color.alpha) / 255.0};
  }
  const auto* g = std::get_if<corvanthel_vector::Fill::Gradient>(&fill.kind);
  if (g == nullptr || g->style == GradientStyle::Diamond) return std::nullopt;
  const auto p = corvanthel_vector::Paint::from_fill(fill, bounds);
  const auto* pg = std::get_if<corvanthel_vector::Paint::Gradient>(&p.kind);
  if (pg == nullptr) return std::nullopt;
  const bool radial = pg->style == GradientStyle::Radial || pg->style == GradientStyle::Angle;
  const auto probe_paint = shape_paint(p, radial);
  const auto& probe = std::get<corvanthel_vector::Paint::Gradient>(probe_paint.kind);
  const auto t = [&](double x, double y) {
    namespace vg = corvanthel_vector::gradient;
    const float at = vg::gradient_t(probe.style, probe.reverse, probe.frame, probe.angle,
                                    probe.scale, probe.offset[0], probe.offset[1],
                                    static_cast<float>(x), static_cast<float>(y));
    return double{vg::sample(probe.stops, probe.midpoints, probe.opacity_stops, at)[0]};
  };
  const Point c{(bounds[0] + bounds[2]) / 2, (bounds[1] + bounds[3]) / 2};
  Geometry geometry;
  if (radial) {
    // The first probe, one pixel out, estimates where t reaches one half; the second measures
    // there, where float rounding weighs less than close to the centre. For a radius of 80, t1 is
    // 0.0125, a is 40, t at that distance is 0.5 and the radius is 40 / 0.5 = 80. The lower bounds
    // keep both divisions away from zero.
    const double t1 = t(c[0] + 1, c[1]);
    const double a = std::max(0.5 / std::max(t1, 0.000000001), 0.001);
    const double radius = a / std::max(t(c[0] + a, c[1]), 0.000000001);
    geometry = RadialGeometry{c, radius, g->angle};
  } else {
    const auto line = line_of(c, t(c[0], c[1]), slope_at(c, t));
    if (!line) return std::nullopt;
    geometry = *line;
  }
  // The colours come from the real paint, not from the probe, whose stops are only black and
  // white.
  std::vector<SampledStop> stops;
  for (double x : positions(*g))
    stops.push_back({x, corvanthel_vector::gradient::sample(pg->stops, pg->midpoints,
                                                            pg->opacity_stops,
                                                            static_cast<float>(x))});
  auto out = paint(pg->style, g->reverse, geometry, std::move(stops));
  if (!out) return std::nullopt;
  // A gradient carries its opacity in its stops, so the overall opacity stays 1.
  return ShapePaint{std::move(*out), 1.0};
}

}  // namespace corvanthel_io::pdf::gradient
