// JSON forms of a shape layer's live shape and outline stroke in native records.
//
// A live shape is one object tagged by "kind" ("rect", "ellipse", "polygon", "line"), written
// with the tag first and its variant's keys after it in declared order:
//   {"kind": "rect", "rect": [x, y, w, h], "radii": [tl, tr, br, bl]}
//   {"kind": "ellipse", "rect": [...]}
//   {"kind": "polygon", "rect": [...], "sides": n, "star_ratio": r}
//   {"kind": "line", "from": [x, y], "to": [x, y], "weight": w}
// Every key of a variant is required; the reader takes the tag anywhere in the object, or an
// array of the tag and the variant's fields; from a buffered layer content the tag may also be
// the variant's position. Values are kept as read; the shape tools apply their own limits.
//
// A stroke is {"width", "paint", "opacity", "align", "cap", "join", "miter_limit", "dashes",
// "dash_offset"}, every key written in that order; on reading every key may be absent: a solid,
// opaque black stroke 3 pixels wide, centred, with butt caps and miter joins limited at 100,
// no dashes and no dash offset. The paint is a fill in its own JSON form. Stroke alignment,
// line caps and line joins are written as their variant names and read from the name or the
// one-key object form ("string or map", "unit").
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_vector/path.hpp"
#include "corvanthel_vector/shape.hpp"

namespace corvanthel_vector {

void write_json(corvanthel_base::json::Writer& w, StrokeAlign v);
void write_json(corvanthel_base::json::Writer& w, LineCap v);
void write_json(corvanthel_base::json::Writer& w, LineJoin v);
void write_json(corvanthel_base::json::Writer& w, const LiveShape& v);
void write_json(corvanthel_base::json::Writer& w, const ShapeStroke& v);

// "Inside", "Center" or "Outside".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      StrokeAlign& out);
// "Butt", "Round" or "Square".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      LineCap& out);
// "Miter", "Round" or "Bevel".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      LineJoin& out);
// "internally tagged enum LiveShape"; variant records "struct variant LiveShape::Rect" and so on.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      LiveShape& out);

// "struct ShapeStroke": no key required; floats "f32", dashes "a sequence".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      ShapeStroke& out);

}  // namespace corvanthel_vector
