// Gradient presets: a named gradient whose colour stops hold a fixed colour or stand for the
// foreground or background colour, with optional opacity stops; read from command parameters
// and resolved into stops for painting and previews. Plain values and pure functions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_vector/fill.hpp"

namespace corvanthel_engine::presets::gradients {

namespace json = corvanthel_base::json;

struct Foreground {
  friend bool operator==(Foreground, Foreground) = default;
};
struct Background {
  friend bool operator==(Background, Background) = default;
};
using Rgb = std::array<float, 3>;
// A stop's colour: the foreground or background colour given to resolution, or a fixed one.
using StopColor = std::variant<Foreground, Background, Rgb>;

struct ColorStop {
  float position = 0.0f;
  StopColor color;
  friend bool operator==(const ColorStop&, const ColorStop&) = default;
};
struct OpacityStop {
  float position = 0.0f;
  float opacity = 1.0f;  // a fraction
  friend bool operator==(const OpacityStop&, const OpacityStop&) = default;
};
// A stop resolved for painting: position, then red, green, blue and alpha in 0..1.
struct Resolved {
  float position = 0.0f;
  std::array<float, 4> rgba{};
  friend bool operator==(const Resolved&, const Resolved&) = default;
};

struct GradientPreset {
  std::string name;
  std::vector<ColorStop> stops;
  std::vector<OpacityStop> opacity;  // empty: fully opaque

  // Fixed colours "#rrggbb" spread evenly from 0 to 1, no opacity stops.
  [[nodiscard]] static GradientPreset from_colors(std::string name,
                                                  const std::vector<std::string_view>& colors);
  // "stops" ("#rrggbb", "foreground", "background", or [location, colour]), sorted, and
  // "transparency" through `transparency_param`; the invalid-parameters error of `command`.
  [[nodiscard]] static Result<GradientPreset> from_params(std::string name,
                                                          const json::Value& params,
                                                          std::string_view command);
  // This preset with the opacity stops "transparency" gives, when it gives any.
  [[nodiscard]] static Result<GradientPreset> with_transparency(GradientPreset preset,
                                                                const json::Value& params,
                                                                std::string_view command);
  // The stops for `foreground` and `background` (only their red, green and blue count),
  // clamped, sorted and with the opacity multiplied in; foreground to background without stops.
  [[nodiscard]] std::vector<Resolved> resolve(const std::array<float, 4>& foreground,
                                              const std::array<float, 4>& background) const;
  // A gradient fill layer's colour stops (alpha 1) and opacity stops, kept apart; no opacity
  // stops when they are all opaque.
  [[nodiscard]] std::pair<std::vector<corvanthel_vector::ColorStop>,
                          std::vector<corvanthel_vector::OpacityStop>>
  fill_stops(const std::array<float, 4>& foreground, const std::array<float, 4>& background) const;
  // The resolved stops as document colour stops, the opacity carried in each colour's alpha.
  [[nodiscard]] std::vector<corvanthel_vector::ColorStop> doc_stops(
      const std::array<float, 4>& foreground, const std::array<float, 4>& background) const;
  // {"name", "stops": [[location, "foreground"|"background"|"#rrggbb"]], "transparency":
  // [[location, percent]]}.
  [[nodiscard]] json::Value to_json() const;
  friend bool operator==(const GradientPreset&, const GradientPreset&) = default;
};

// The colour of "#rrggbb" (any number of leading "#"; a pair that is no hexadecimal reads 0).
[[nodiscard]] Rgb hex(std::string_view text);
// The opacity stops under "transparency" ([[location 0..1, opacity 0..100]]), sorted; none
// without the key.
[[nodiscard]] Result<std::optional<std::vector<OpacityStop>>> transparency_param(
    const json::Value& params, std::string_view command);
// `stops` (sorted by position) with the piecewise-linear curve of `opacity` multiplied into
// their alpha, sampled at four points between neighbouring breakpoints and at 1.
[[nodiscard]] std::vector<Resolved> apply_opacity(std::vector<Resolved> stops,
                                                  std::vector<OpacityStop> opacity);

}  // namespace corvanthel_engine::presets::gradients
