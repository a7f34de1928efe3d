// Record JSON of warps: Warp {"style", "bend", "hDistort", "vDistort", "vertical", "bounds",
// "mesh"}, its BezierMesh {"us", "vs", "points"} and the WarpStyle names ("arc", "arcLower"...).
// "style" and "bounds" are required, the amounts default to 0, "vertical" to false and "mesh"
// to none (absent or null). Mesh points are bare [x, y] arrays. The readers keep the values as
// given and check no mesh rule. Pure functions, safe from any thread.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_geom/warp.hpp"

namespace corvanthel_engine::records {

namespace json = corvanthel_base::json;

[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_geom::warp::Warp& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_geom::warp::BezierMesh& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_geom::warp::WarpStyle& out);

// Every key written; "mesh" as null when none.
json::Value to_json(const corvanthel_geom::warp::Warp& warp);
json::Value to_json(const corvanthel_geom::warp::BezierMesh& mesh);
json::Value to_json(corvanthel_geom::warp::WarpStyle style);

}  // namespace corvanthel_engine::records
