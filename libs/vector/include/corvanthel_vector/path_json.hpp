// JSON forms of vector paths, vector masks and the clipping path in native records.
//
// A path is {"subpaths": [...], "fill_rule": "NonZero", "inverted": false}; a subpath is
// {"closed": ..., "knots": [...], "op": "Combine"}; a knot is {"anchor": {"x": .., "y": ..},
// "in_ctrl": {...}, "out_ctrl": {...}, "smooth": false}. Every key is always written, in that
// order; path operations and fill rules are written as their variant names. Coordinates that
// are not finite are written as the nearest finite value, so a written path always reads back.
//
// A vector mask is {"path", "enabled", "linked", "density", "feather"} and the clipping path
// {"name", "flatness"}; every key of both is written and required.
//
// Readers take the object form (other keys skipped) or the array form of the fields in order,
// along either path; refusals use the fixed messages of the record-mapping kit ("struct Path",
// "struct Subpath", "struct Knot", "struct VectorMask", "struct ClippingPath"; enumerations:
// "string or map", "unit").
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_vector/path.hpp"

namespace corvanthel_vector {

void write_json(corvanthel_base::json::Writer& w, PathOp v);
void write_json(corvanthel_base::json::Writer& w, FillRule v);
void write_json(corvanthel_base::json::Writer& w, const Knot& v);
void write_json(corvanthel_base::json::Writer& w, const Subpath& v);
void write_json(corvanthel_base::json::Writer& w, const Path& v);
void write_json(corvanthel_base::json::Writer& w, const VectorMask& v);
void write_json(corvanthel_base::json::Writer& w, const ClippingPath& v);

// "Combine", "Subtract", "Intersect", "Exclude" or "Join", or the one-key object form.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      PathOp& out);
// "NonZero" or "EvenOdd", or the one-key object form.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      FillRule& out);
// "struct Knot": "anchor", "in_ctrl" and "out_ctrl" required; "smooth" defaults to false.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      Knot& out);
// "struct Subpath": "closed" and "knots" required; "op" defaults to Combine.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      Subpath& out);
// "struct Path": "subpaths" required; "fill_rule" defaults to NonZero, "inverted" to false.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      Path& out);

// "struct VectorMask": all five keys required; values stored as read (no range checks).
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      VectorMask& out);
// "struct ClippingPath": "name" and "flatness" required; the name is not checked against the
// saved paths.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      ClippingPath& out);

// The value trees of paths, as the engine reports them: the same keys, members in byte order,
// points as {"x", "y"}, a coordinate that is not finite as null.
corvanthel_base::json::Value to_json(PathOp v);
corvanthel_base::json::Value to_json(FillRule v);
corvanthel_base::json::Value to_json(const Knot& v);
corvanthel_base::json::Value to_json(const Subpath& v);
corvanthel_base::json::Value to_json(const Path& v);

}  // namespace corvanthel_vector
