// Record JSON of warps: Warp {"style", "bend", "hDistort", "vDistort", "vertical", "bounds",
// "mesh"}, its BezierMesh {"us", "vs", "points"} and the WarpStyle names ("arc", "arcLower"...).
// The record belongs to libs/geom, which maps it once (corvanthel_geom/warp_json.hpp); the
// record readers and writers of the engine name those functions here.
#pragma once

#include "corvanthel_geom/warp_json.hpp"

namespace corvanthel_engine::records {

using corvanthel_geom::warp::from_json;
using corvanthel_geom::warp::to_json;

}  // namespace corvanthel_engine::records
