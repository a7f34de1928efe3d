// JSON forms of a text layer's type-on-a-path geometry and text warp in native records.
//
// A text path is {"segments": [[[x, y], [x, y], [x, y], [x, y]], ...], "closed": .., "start": ..}
// (each segment its start, two controls and end); a text warp is {"style", "value",
// "horizontal_distortion", "vertical_distortion", "horizontal"}. Keys are written in that
// order, every key always, numbers as 32-bit floats; every key is required on reading. The warp's
// style is kept as any string: only the preset keywords ("warpArc", ...) warp the text when it
// is laid out.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/text.hpp"

namespace corvanthel_doc::text {

void write_json(corvanthel_base::json::Writer& w, const TextPath& v);
void write_json(corvanthel_base::json::Writer& w, const TextWarp& v);

// "struct TextPath": a segment "an array of length 4", a point "an array of length 2", "f32".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      TextPath& out);
// "struct TextWarp".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      TextWarp& out);

// The warp's value tree, as the engine reports it: members in byte order, a number that is not
// finite as null.
corvanthel_base::json::Value to_json(const TextWarp& v);

}  // namespace corvanthel_doc::text
