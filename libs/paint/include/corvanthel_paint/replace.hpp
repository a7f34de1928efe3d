// The choices of the colour replacement and background eraser strokes, read from command
// parameters by name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_geom {
struct Rect;
}
namespace corvanthel_raster {
class Surface;
}
namespace corvanthel_paint::dynamics {
struct Stroke;
}

namespace corvanthel_paint::replace {

namespace json = corvanthel_base::json;

// How the reference colour is sampled.
enum class Sampling : std::uint8_t { Continuous, Once, BackgroundSwatch };
// Which pixels under the tip the stroke may reach.
enum class Limits : std::uint8_t { Discontiguous, Contiguous, FindEdges };
// Which component of the colour is replaced.
enum class ReplaceMode : std::uint8_t { Hue, Saturation, Color, Luminosity };

std::string_view name(Sampling v);
std::string_view name(Limits v);
std::string_view name(ReplaceMode v);

// The choices of one colour replacement stroke.
struct ReplaceOptions {
  std::array<float, 4> paint = {0.0f, 0.0f, 0.0f, 1.0f};   // straight RGBA, the brush colour
  std::array<float, 4> swatch = {1.0f, 1.0f, 1.0f, 1.0f};  // the background swatch
  float tolerance = 0.0f;                                  // 0..1
  ReplaceMode mode = ReplaceMode::Color;
  Sampling sampling = Sampling::Continuous;
  Limits limits = Limits::Contiguous;
  bool anti_alias = true;
};

// Pushes the pixels under the stroke that lie within the tolerance of the sampled colour
// towards the paint colour (hue, saturation, colour or luminosity), alpha untouched. Sampling
// reads the target as it was before the stroke. The stroke rectangle; (0, 0, 0, 0) without dabs.
// With a `canvas` only its part of the stroke rectangle is tested and written; a dab's sample
// and seed are still read where its centre lies.
corvanthel_geom::Rect apply_color_replacement(
    corvanthel_raster::Surface& target, const dynamics::Stroke& stroke,
    const ReplaceOptions& options, const corvanthel_raster::Surface* selection, bool lock_alpha,
    const std::optional<corvanthel_geom::Rect>& canvas = std::nullopt);

// The name as a string or a one-key object holding null ("string or map", "unknown variant").
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Sampling& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Limits& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, ReplaceMode& out);

}  // namespace corvanthel_paint::replace
