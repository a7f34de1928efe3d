// Duderozez Udude: a pixel layer edited in the perspective of a photographed scene. The scene's
// planes are drawn by their image corners or torn off an edge of an earlier plane; images are
// pasted onto the planes and clone strokes painted within them, on the active layer or a new
// one, as one undo step; the result reports every plane with its proportions in space.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvanthel_algo/vanishing.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine {
class Session;
struct CommandSpec;
}  // namespace corvanthel_engine

namespace corvanthel_engine::vp_cmds {

// Enabled on a pixel layer: "no document open", "no active layer", "Duderozez Udude needs a pixel
// layer (active layer is a {} layer)".
[[nodiscard]] std::optional<std::string> has_layer(const Session& session);

// The scene that the parameters' "planes" and "focalLength" describe over `canvas` (its centre
// the principal point), or the invalid-parameters error of "filter.vanishingPoint".
[[nodiscard]] Result<corvanthel_algo::vanishing::Scene> scene(
    const corvanthel_base::json::Value& params, const corvanthel_geom::Rect& canvas);

// The first two items of an array when both are numbers.
[[nodiscard]] std::optional<corvanthel_geom::Point> pt(const corvanthel_base::json::Value& value);

// `top` composited over `destination` in place ("over", straight colours), converted to the
// destination's format first.
void over(corvanthel_raster::Surface& destination, const corvanthel_raster::Surface& top);
// The same within `region` only.
void over_in(corvanthel_raster::Surface& destination, const corvanthel_raster::Surface& top,
             const corvanthel_geom::Rect& region);

// The command record.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::vp_cmds
