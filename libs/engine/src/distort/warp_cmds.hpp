// The warp commands and their parameters: a warp read from a command's JSON parameters over a
// warp box, the inline warp an interface session passes while it edits one, and the split,
// remove and grid edits of a custom mesh. Failures are the invalid-parameters error of the
// command named by `command`.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_geom/warp.hpp"

namespace corvanthel_engine {
struct CommandSpec;
}

namespace corvanthel_engine::warp_cmds {

// True when the mesh can be evaluated: at least two parameters each way, the first exactly 0,
// the last exactly 1, strictly increasing; (3·nu − 2) × (3·nv − 2) points; finite coordinates.
bool mesh_follows_rules(const corvanthel_geom::warp::BezierMesh& mesh);

// The warp the parameters describe over `box`: a whole "warp" record as it is (the box ignored);
// else "style" (matched loosely), or "custom" for a "mesh" or a "grid", with "bend" (50),
// "hDistort", "vDistort" (0) and "vertical"; a custom warp takes "mesh", else the identity mesh
// of "grid" [cols, rows] over the box. Messages: "bad `warp`: ", "malformed warp mesh",
// "unknown warp style "{}"", "bad `mesh`: ", "malformed mesh (…)", "pass `style` (…)".
[[nodiscard]] Result<corvanthel_geom::warp::Warp> warp_from_params(
    std::string_view command, const corvanthel_base::json::Value& params,
    const corvanthel_geom::warp::Bounds& box);

// The same warped surface as a custom mesh of n × n patches on the knots i / n.
[[nodiscard]] corvanthel_geom::warp::Warp resize_warp(const corvanthel_geom::warp::Warp& warp,
                                                      std::uint32_t n);

enum class SplitMode : std::uint8_t { Crosswise, Horizontally, Vertically, Remove };

// The mesh edit of the split and remove commands at the mesh parameters nearest `point` (the
// middle of the patch by default); a one-patch custom mesh is first divided at its thirds. None
// when no line was added or removed.
[[nodiscard]] std::optional<corvanthel_geom::warp::Warp> split_warp(
    const corvanthel_geom::warp::Warp& warp, const std::optional<corvanthel_geom::Point>& point,
    SplitMode mode);

// The invalid-parameters error of `command`.
[[nodiscard]] EngineError bad(std::string_view command, std::string message);

// The split, remove and grid commands.
std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::warp_cmds
