// Gradient fills: the prepared colour ramp of a gradient, its layout in a frame rectangle (pixel
// snapping, on-canvas handles) and the evaluation of every pixel of a rectangle.
// Ramp is read-only once built and shareable between threads; the rest are pure functions.
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_doc/fill.hpp"

namespace corvanthel_compose {

namespace gradient_fill {

// Colour stops (RGB and the colour's alpha), opacity stops and midpoints of one gradient.
class Ramp {
 public:
  // The ramp of a gradient fill; none for any other fill.
  [[nodiscard]] static std::optional<Ramp> make(const corvanthel_doc::Fill& fill);
  // Straight-alpha RGBA at position t; a NaN t gives the first stop.
  [[nodiscard]] Rgba sample(float t) const;

 private:
  friend class RampCursor;

  std::vector<std::pair<float, Rgba>> stops_;     // sorted by position
  std::vector<float> midpoints_;                  // stored order
  std::vector<std::pair<float, float>> opacity_;  // sorted by position
};

// Where a gradient lies: angle in degrees, scale and the anchor's shift from the frame centre in
// fractions of the frame's width and height.
struct Layout {
  float angle = 0.0f;
  float scale = 1.0f;
  std::pair<float, float> offset{0.0f, 0.0f};
  friend bool operator==(const Layout&, const Layout&) = default;
};

// One value per pixel of `rect`, row-major: the gradient laid out in `frame`. All zero when the
// fill is not a gradient. Dither noise depends only on document coordinates.
[[nodiscard]] std::vector<Rgba> render(const corvanthel_doc::Fill& fill, const Rect& rect,
                                       const Rect& frame);

// The start and end handle points of a layout.
[[nodiscard]] std::pair<std::array<float, 2>, std::array<float, 2>> handles(
    corvanthel_doc::GradientStyle style, const Rect& frame, const Layout& layout);
// The layout whose handles are `start` and `end`; the previous angle stays when they coincide.
[[nodiscard]] Layout from_handles(corvanthel_doc::GradientStyle style, std::array<float, 2> start,
                                  std::array<float, 2> end, const Rect& frame,
                                  float previous_angle);

}  // namespace gradient_fill

namespace fill_layout {

// Linear and Reflected layouts snapped so their handles fall on whole pixels; every other style,
// and layouts with non-finite values or handles under half a pixel apart, come back unchanged.
[[nodiscard]] gradient_fill::Layout gradient_layout(corvanthel_doc::GradientStyle style,
                                                    const Rect& frame,
                                                    const gradient_fill::Layout& layout);

}  // namespace fill_layout
}  // namespace corvanthel_compose
