// Fills: what an area is painted with (one colour, a gradient or a pattern of the document),
// and the five gradient styles. Plain values, safe to read from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_color/color.hpp"

namespace corvanthel_vector {

using corvanthel_color::Color;

enum class GradientStyle : std::uint8_t { Linear, Radial, Angle, Reflected, Diamond };
// The names of the values, in their order.
inline constexpr auto kGradientStyleNames =
    corvanthel_base::enum_names<GradientStyle>("Linear", "Radial", "Angle", "Reflected", "Diamond");

[[nodiscard]] std::string_view name(GradientStyle v);
[[nodiscard]] std::optional<GradientStyle> parse_gradient_style(std::string_view text);

// A colour stop: location (0..1 along the gradient) and colour.
using ColorStop = std::pair<float, Color>;
// An opacity stop: location and opacity, both 0..1.
using OpacityStop = std::pair<float, float>;

// Two fills are equal when they are the same variant with numerically equal fields, so a fill
// holding a NaN equals nothing, not even itself; +0 equals −0.
struct Fill {
  struct Solid {
    Color color;
    friend bool operator==(const Solid&, const Solid&) = default;
  };
  struct Gradient {
    std::vector<ColorStop> stops;  // in stored order, not necessarily sorted
    float angle = 0.0f;            // degrees
    float scale = 1.0f;            // 1 = the natural size in its box
    GradientStyle style = GradientStyle::Linear;
    bool reverse = false;
    std::vector<OpacityStop> opacity_stops;
    std::vector<float> midpoints;  // entry i lies between colour stops i and i + 1
    std::pair<float, float> offset{0.0f, 0.0f};
    bool dither = false;
    bool align = false;  // lay out in the layer's own frame instead of the canvas
    friend bool operator==(const Gradient&, const Gradient&) = default;
  };
  struct Pattern {
    std::string name;
    float scale = 1.0f;
    std::string id;
    float angle = 0.0f;
    bool link = false;  // origin at the layer frame's top-left instead of (0, 0)
    std::pair<float, float> phase{0.0f, 0.0f};
    friend bool operator==(const Pattern&, const Pattern&) = default;
  };

  std::variant<Solid, Gradient, Pattern> kind;

  friend bool operator==(const Fill&, const Fill&) = default;
};

[[nodiscard]] std::string debug_string(GradientStyle v);
[[nodiscard]] std::string debug_string(const Fill& v);

}  // namespace corvanthel_vector
