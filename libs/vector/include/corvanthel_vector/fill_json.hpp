// JSON form of a fill in native records: externally tagged by "Solid" (the colour itself),
// "Gradient" (ten keys) or "Pattern" (six keys).
//
//   {"Solid": {"mode": "Rgb", "c": [1.0, 0.0, 0.0, 0.0], "alpha": 1.0}}
//   {"Gradient": {"stops", "angle", "scale", "style", "reverse", "opacity_stops", "midpoints",
//                 "offset", "dither", "align"}}
//   {"Pattern": {"name", "scale", "id", "angle", "link", "phase"}}
//
// The writer always writes every key. On reading, the keys after "reverse" (gradient) and after
// "scale" (pattern) may be missing: empty lists, (0, 0), false, and "align" and "link" true.
// Along the buffered path the payload may also be the array of the key values.
#pragma once

#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_vector/fill.hpp"

namespace corvanthel_vector {

// The style's variant name ("Linear" ... "Diamond").
void write_json(corvanthel_base::json::Writer& w, GradientStyle v);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      GradientStyle& out);

void write_json(corvanthel_base::json::Writer& w, const Fill& v);

// "string or map"; "Solid" holds a colour ("newtype variant"), the others a record
// ("struct variant Fill::Gradient", "struct variant Fill::Pattern").
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      Fill& out);

}  // namespace corvanthel_vector
