// Parameters of the warp commands: the warp or bare mesh that a command applies, read from its
// JSON parameters and checked against the mesh rules.
// Failures are the invalid-parameters error of the command named by `command`.
#pragma once

#include <optional>
#include <string_view>

#include "core/param_decl.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/warp.hpp"

namespace corvanthel_engine::warp_cmds {

// What a warp command's parameters give: a whole warp under "warp" and a bare mesh under
// "mesh"; either may be absent.
struct WarpParams {
  std::optional<corvanthel_geom::warp::Warp> warp;
  std::optional<corvanthel_geom::warp::BezierMesh> mesh;
  friend bool operator==(const WarpParams&, const WarpParams&) = default;
};

// A whole warp record and a bare mesh record, the keys `warp_from_params` reads.
inline constexpr params::Decl kWarp = params::json("warp");
inline constexpr params::Decl kMesh = params::json("mesh");

// True when the mesh can be evaluated: at least two parameters each way, the first exactly 0,
// the last exactly 1, strictly increasing; (3·nu − 2) × (3·nv − 2) points; finite coordinates.
bool mesh_follows_rules(const corvanthel_geom::warp::BezierMesh& mesh);

// Reads "warp" and "mesh" of a parameter object (null or absent: none). Failure messages:
// "bad `warp`: " or "bad `mesh`: " before the reader's message, "malformed warp mesh" for a
// warp whose mesh breaks the rules, "malformed mesh (need (3·cols+1)×(3·rows+1) points and
// knots 0..1)" for a bare mesh that does.
[[nodiscard]] Result<WarpParams> warp_from_params(std::string_view command, const corvanthel_base::json::Value& params);

}  // namespace corvanthel_engine::warp_cmds
