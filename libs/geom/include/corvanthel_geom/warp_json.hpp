// JSON forms of a warp in native records.
//
// A warp is {"style", "bend", "hDistort", "vDistort", "vertical", "bounds": [x0, y0, x1, y1],
// "mesh": null or {"us": [...], "vs": [...], "points": [[x, y], ...]}}, keys written in that
// order, every key always, numbers as 64-bit floats; a style is its id ("none", "custom",
// "arc", "arcLower", ...). `style` and `bounds` are required, the amounts default to 0,
// `vertical` to false and `mesh` to none (absent or null). The reader keeps a mesh as given: it
// checks neither the number of split values nor the number of control points. The file form
// (`write_json`, numbers made finite) and the value tree (`to_json`, keys in byte order, a
// number that is not finite as null) walk the same one description of the record.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_geom/warp.hpp"

namespace corvanthel_geom::warp {

void write_json(corvanthel_base::json::Writer& w, WarpStyle v);
void write_json(corvanthel_base::json::Writer& w, const BezierMesh& v);
void write_json(corvanthel_base::json::Writer& w, const Warp& v);

[[nodiscard]] corvanthel_base::json::Value to_json(WarpStyle v);
[[nodiscard]] corvanthel_base::json::Value to_json(const BezierMesh& v);
// "mesh" as null when none.
[[nodiscard]] corvanthel_base::json::Value to_json(const Warp& v);

// The id, or the one-key object form ("string or map", "unit").
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      WarpStyle& out);
// "struct BezierMesh": `us`, `vs` and `points` required; a point "an array of length 2".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      BezierMesh& out);
// "struct Warp".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      Warp& out);

}  // namespace corvanthel_geom::warp
