/*
 * Converts paths, masks and clipping paths to and from JSON. One mapping per record type lists its
 * fields, and the generic helpers run that list to write a stream, read a parsed value or build a
 * value tree. The two enums bypass the mappings and go by their name tables.
 */
#include "corvanthel_vector/path_json.hpp"

#include <utility>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_geom/geom_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_vector {

namespace {

// A point as {"x", "y"} with both coordinates made finite.
struct XyObject {
  static void write(json::Writer& w, const Point& p) {
    w.begin_object();
    // Field order and the keys "x" and "y" must match tree below, so that both outputs have the
    // same shape.
    json::finite_field(w, "x", p.x);
    json::finite_field(w, "y", p.y);
    w.end_object();
  }
  static json::Status read(const json::Value& v, json::Source source, Point& out) {
    // Reading is left to the geometry library's point reader, so the point forms accepted here are
    // the ones it accepts.
    return corvanthel_geom::from_json(v, source, out);
  }
  static json::Value tree(const Point& p) {
    return json::Object{{"x", json::tree_value(p.x)}, {"y", json::tree_value(p.y)}};
  }
};

template <typename IO>
void mapping(IO& io, Knot& v) {
  // XyObject replaces the default point handling for these three fields, in every direction the
  // mapping is used.
  io.field_with("anchor", v.anchor, XyObject{});
  io.field_with("in_ctrl", v.in_ctrl, XyObject{});
  io.field_with("out_ctrl", v.out_ctrl, XyObject{});
  io.defaulted("smooth", v.smooth);
}
template <typename IO>
void mapping(IO& io, Subpath& v) {
  // The mapping takes a non-const record because reading fills it through the same list that
  // writing uses. A key renamed or a field added here therefore changes the written, read and tree
  // forms together.
  io.field("closed", v.closed);
  io.field("knots", v.knots);
  io.defaulted("op", v.op);
}
template <typename IO>
void mapping(IO& io, Path& v) {
  // Only the subpaths go through field; the fill rule and the inversion flag go through defaulted,
  // like smooth and op above.
  io.field("subpaths", v.subpaths);
  io.defaulted("fill_rule", v.fill_rule);
  io.defaulted("inverted", v.inverted);
}
template <typename IO>
void mapping(IO& io, VectorMask& v) {
  // Unlike the path records, a mask has no defaulted fields: all five go through field.
  io.field("path", v.path);
  io.field("enabled", v.enabled);
  io.field("linked", v.linked);
  io.field("density", v.density);
  io.field("feather", v.feather);
}
template <typename IO>
void mapping(IO& io, ClippingPath& v) {
  io.field("name", v.name);
  io.field("flatness", v.flatness);
}

// An overloaded template name cannot be passed as an argument by itself. This generic lambda can,
// and it picks the mapping overload once the record type is known. A new record type needs a
// mapping overload above to work with it.
constexpr auto kPathMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, PathOp v) { w.string(kPathOpNames.name(v)); }
void write_json(json::Writer& w, FillRule v) { w.string(kFillRuleNames.name(v)); }
void write_json(json::Writer& w, const Knot& v) { json::write_record(w, v, kPathMapping); }
void write_json(json::Writer& w, const Subpath& v) { json::write_record(w, v, kPathMapping); }
void write_json(json::Writer& w, const Path& v) { json::write_record(w, v, kPathMapping); }
void write_json(json::Writer& w, const VectorMask& v) { json::write_record(w, v, kPathMapping); }
void write_json(json::Writer& w, const ClippingPath& v) { json::write_record(w, v, kPathMapping); }

json::Status from_json(const json::Value& v, json::Source source, PathOp& out) {
  // Looks names up in the table that write_json writes from, so both sides share one spelling.
  return json::read_unit_enum(v, source, kPathOpNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, FillRule& out) {
  return json::read_unit_enum(v, source, kFillRuleNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, Knot& out) {
  // The label belongs to the record type, so a reader copied for a new type needs its own.
  return json::read_record(v, source, "struct Knot", out, kPathMapping);
}
json::Status from_json(const json::Value& v, json::Source source, Subpath& out) {
  return json::read_record(v, source, "struct Subpath", out, kPathMapping);
}
json::Status from_json(const json::Value& v, json::Source source, Path& out) {
  return json::read_record(v, source, "struct Path", out, kPathMapping);
}
json::Status from_json(const json::Value& v, json::Source source, VectorMask& out) {
  return json::read_record(v, source, "struct VectorMask", out, kPathMapping);
}
json::Status from_json(const json::Value& v, json::Source source, ClippingPath& out) {
  return json::read_record(v, source, "struct ClippingPath", out, kPathMapping);
}

json::Value to_json(PathOp v) { return json::tree_value(v); }
json::Value to_json(FillRule v) { return json::tree_value(v); }
// Trees use the same mapping as the stream writer, which keeps the field names identical.
json::Value to_json(const Knot& v) { return json::tree_record(v, kPathMapping); }
json::Value to_json(const Subpath& v) { return json::tree_record(v, kPathMapping); }
json::Value to_json(const Path& v) { return json::tree_record(v, kPathMapping); }

}  // namespace corvanthel_vector
