// How a clone or healing stroke maps its destination pixels to source positions: the pairing
// of a source point with a destination anchor and the stroke's or the clone-source slot's scale,
// flips and rotation; and the bilinear resampling of a source region through that mapping.
#pragma once

#include <array>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_paint/retouch.hpp"

namespace corvanthel_engine {

class Session;

namespace presets::clone_source {

// A destination position p samples the source at source + m · (p − anchor), m row-major
// (m00, m01, m10, m11).
struct CloneMapping {
  std::array<double, 4> m{1.0, 0.0, 0.0, 1.0};
  std::array<double, 2> source{};
  std::array<double, 2> anchor{};
};

// The mapping of a stroke whose first point is (x, y): "scale", "rotation", "flipH" and "flipV"
// when any is given, else the active slot's transform; "anchor", "offset" or "source" when given,
// else the active slot's source, whose anchor an aligned stroke ("aligned", default true) keeps
// or sets. Refused for `command` when no source is known.
[[nodiscard]] Result<CloneMapping> mapping(Session& session,
                                           const corvanthel_base::json::Value& params,
                                           std::string_view command, double x, double y);

// `sampled` resampled over `dest`: each pixel the bilinear mix of the four source pixels around
// its mapped centre, pixels outside the sampled region all 0; with `premultiplied` the colours
// mixed by their alpha (sample `alpha`).
[[nodiscard]] corvanthel_paint::retouch::Region resample(
    const corvanthel_paint::retouch::Region& sampled, const corvanthel_geom::Rect& dest,
    const CloneMapping& mapping, bool premultiplied, std::size_t alpha);

}  // namespace presets::clone_source

}  // namespace corvanthel_engine
