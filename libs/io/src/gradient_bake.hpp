// Gradient baking: gradients with midpoints, smoothness, the perceptual, linear and smooth
// interpolation methods or Lab stops sampled at 97 even locations into plain colour stops (or
// CMYK ink stops), so every renderer sees a classic gradient. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_doc/fill.hpp"

namespace corvanthel_io::gradient_bake {

using corvanthel_doc::ColorStop;

enum class Method : std::uint8_t { Classic, Perceptual, Linear, Smooth };

// "Perc", "Lnr " and "Smoo"; anything else, or no code, is classic.
[[nodiscard]] Method method_from_code(std::optional<std::string_view> code);

// A location and three components in the working space of a method.
using Point = std::pair<float, std::array<float, 3>>;
// A location and the four inks c, m, y, k in 0..1.
using InkStop = std::pair<float, std::array<float, 4>>;

// The stops unchanged when nothing needs baking, else the 97 samples.
[[nodiscard]] std::vector<ColorStop> bake(std::vector<ColorStop> stops,
                                          std::span<const float> midpoints, Method method,
                                          float smoothness);
// Ink samples of an all-CMYK classic gradient of at least two stops; nothing otherwise.
[[nodiscard]] std::optional<std::vector<InkStop>> bake_inks(std::span<const ColorStop> stops,
                                                            std::span<const float> midpoints,
                                                            Method method, float smoothness);
// The value at `x` of points sorted by location (at least one).
[[nodiscard]] std::array<float, 3> eval(std::span<const Point> points,
                                        std::span<const float> midpoints, Method method,
                                        float smoothness, float x);

}  // namespace corvanthel_io::gradient_bake
