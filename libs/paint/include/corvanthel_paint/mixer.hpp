// The mixer brush: its settings (wetness, paint load, mix, flow and whether all layers are
// sampled) with their JSON form (every key optional), the reservoir and pickup it keeps between
// strokes, and the painting of one stroke.
#pragma once

#include <array>
#include <optional>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_base::json {
class Writer;
}
namespace corvanthel_geom {
struct Rect;
}
namespace corvanthel_raster {
class Surface;
}
namespace corvanthel_paint::dynamics {
struct Stroke;
}

namespace corvanthel_paint::mixer {

namespace json = corvanthel_base::json;

struct MixerSettings {
  float wet = 0.5f;
  float load = 0.5f;
  float mix = 0.5f;
  float flow = 1.0f;
  bool sample_all_layers = false;
  friend bool operator==(const MixerSettings&, const MixerSettings&) = default;
};

// What the brush holds between strokes: the paint loaded (straight RGBA), the colour picked up
// from the canvas, and the load left in the reservoir.
struct MixerState {
  std::optional<std::array<float, 4>> reservoir;
  std::optional<std::array<float, 4>> pickup;
  float load = 0.0f;
  friend bool operator==(const MixerState&, const MixerState&) = default;
};

// Paints one stroke of the mixer brush on `target`, picking up from `sample` (the target itself
// without one), through the `selection` mask; updates `state`. The stroke rectangle, the only
// area read and written; (0, 0, 0, 0) when the stroke has no dabs. With a `canvas` only its part
// of the stroke rectangle is read, picked up from and written: a tip reaching past the canvas
// costs what it covers of it.
corvanthel_geom::Rect apply_mixer_stroke(
    corvanthel_raster::Surface& target, const corvanthel_raster::Surface* sample,
    const dynamics::Stroke& stroke, const MixerSettings& settings, MixerState& state,
    const corvanthel_raster::Surface* selection, bool lock_alpha,
    const std::optional<corvanthel_geom::Rect>& canvas = std::nullopt);

// "struct MixerSettings": the object (absent keys at their defaults) or the array of the five.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, MixerSettings& out);
[[nodiscard]] json::Value to_json(const MixerSettings& v);
// The compact form, keys in field order; a float that is not finite as null.
void write_json(json::Writer& w, const MixerSettings& v);

}  // namespace corvanthel_paint::mixer
