// Document paints as PDF paints: a document gradient sampled at its stops, midpoints and opacity
// stops, the PDF geometry that reproduces its position function, and the styles PDF has no
// shading for expressed through stop lists (Reflected) or a transform (Angle). Diamond gradients
// and patterns have no PDF form. Pure functions of plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_vector/fill.hpp"
#include "corvanthel_vector/paint.hpp"

namespace corvanthel_io::pdf::gradient {

using Point = std::array<double, 2>;
using corvanthel_vector::GradientStyle;

// A document gradient's colour at one position 0..1 (straight RGBA).
struct SampledStop {
  double position = 0;
  std::array<float, 4> rgba{};
  friend bool operator==(const SampledStop&, const SampledStop&) = default;
};

// Where a gradient lies in document pixels: a line from where it starts to where it ends, or a
// centre with a radius and the gradient's angle in degrees.
struct LinearGeometry {
  Point start{}, end{};
  friend bool operator==(const LinearGeometry&, const LinearGeometry&) = default;
};
struct RadialGeometry {
  Point centre{};
  double radius = 0;
  double angle = 0;
  friend bool operator==(const RadialGeometry&, const RadialGeometry&) = default;
};
using Geometry = std::variant<LinearGeometry, RadialGeometry>;

struct PdfStop {
  double offset = 0;
  std::array<std::uint8_t, 3> rgb{};
  double opacity = 1;
  friend bool operator==(const PdfStop&, const PdfStop&) = default;
};

// The PDF paints; every gradient pads beyond its ends.
struct Solid {
  std::array<std::uint8_t, 3> rgb{};
  friend bool operator==(const Solid&, const Solid&) = default;
};
struct Linear {
  Point start{}, end{};
  std::vector<PdfStop> stops;
  friend bool operator==(const Linear&, const Linear&) = default;
};
// From the circle of radius 0 at the centre to the circle of `radius` at the centre.
struct Radial {
  Point centre{};
  double radius = 0;
  std::vector<PdfStop> stops;
  friend bool operator==(const Radial&, const Radial&) = default;
};
// Around the centre from `start` to `end` degrees, the angles increasing from the x axis towards
// the y axis (downwards on the page), in the frame rotated by `rotation` degrees about the centre.
struct Sweep {
  Point centre{};
  double start = 0, end = 360;
  double rotation = 0;
  std::vector<PdfStop> stops;
  friend bool operator==(const Sweep&, const Sweep&) = default;
};
using PdfPaint = std::variant<Solid, Linear, Radial, Sweep>;

// A fill's or stroke's PDF paint and the opacity it is painted with.
struct ShapePaint {
  PdfPaint paint;
  double opacity = 1;
};

// The positions at which a gradient is sampled: its colour stops, the midpoint positions between
// them (clamped to 5 … 95 % of each gap), its opacity stops, 0 and 1; sorted, near-equal ones
// once.
[[nodiscard]] std::vector<double> positions(const corvanthel_vector::Fill::Gradient& gradient);

// The PDF paint of a style with its geometry and sampled stops; none for Diamond or a geometry of
// the wrong kind (or a radial one of no radius).
[[nodiscard]] std::optional<PdfPaint> paint(GradientStyle style, bool reverse,
                                            const Geometry& geometry,
                                            std::vector<SampledStop> stops);

// The probe copy of a gradient paint: opaque black at 0 to opaque white at 1, no midpoints, not
// reversed, Radial when `radial` and Linear otherwise, laid out as `paint` is; its red at a point
// is the point's position in the paint's geometry.
[[nodiscard]] corvanthel_vector::Paint shape_paint(const corvanthel_vector::Paint& paint,
                                                   bool radial);

// The paint of a gradient fill layer laid out in `frame`; none when it has no PDF form.
[[nodiscard]] std::optional<PdfPaint> fill_paint(const corvanthel_vector::Fill& fill,
                                                 const corvanthel_geom::Rect& frame);

// The paint of a shape's fill or stroke within the path's control bounds {x0, y0, x1, y1}; none
// for patterns and for gradients that have no PDF form.
[[nodiscard]] std::optional<ShapePaint> pdf_paint(const corvanthel_vector::Fill& fill,
                                                  const std::array<double, 4>& bounds);

}  // namespace corvanthel_io::pdf::gradient
