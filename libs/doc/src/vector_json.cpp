/*
 * Converts vector paths, vector masks and clipping paths to and from JSON. A mask contains a path,
 * a path its subpaths and a subpath its knots, and the overloads call down this chain in both
 * directions. Writers emit their keys in a fixed order, and record fields go through finite_field.
 * Readers fill a local record through a RecordReader, call finish() to learn whether it worked,
 * and then assign the output.
 */
#include "corvanthel_doc/vector_json.hpp"

#include <utility>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_record.hpp"
#include "corvanthel_geom/geom_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::vector {

namespace {

// These strings are the stored form, listed in the order of the enumerators. Changing one would
// make JSON written with the earlier spelling unreadable.
constexpr auto kPathOpNames =
    corvanthel_base::enum_names<PathOp>("Combine", "Subtract", "Intersect", "Exclude", "Join");
constexpr auto kFillRuleNames = corvanthel_base::enum_names<FillRule>("NonZero", "EvenOdd");

// A point as {"x", "y"} with both coordinates made finite.
void point_field(json::Writer& w, std::string_view key, const Point& p) {
  w.key(key);
  w.begin_object();
  json::finite_field(w, "x", p.x);
  json::finite_field(w, "y", p.y);
  w.end_object();
}

}  // namespace

void write_json(json::Writer& w, PathOp v) { w.string(kPathOpNames.name(v)); }
void write_json(json::Writer& w, FillRule v) { w.string(kFillRuleNames.name(v)); }

// Writes all four keys, "smooth" included, although the reader accepts a knot without it.
void write_json(json::Writer& w, const Knot& v) {
  w.begin_object();
  point_field(w, "anchor", v.anchor);
  point_field(w, "in_ctrl", v.in_ctrl);
  point_field(w, "out_ctrl", v.out_ctrl);
  json::finite_field(w, "smooth", v.smooth);
  w.end_object();
}

void write_json(json::Writer& w, const Subpath& v) {
  w.begin_object();
  json::finite_field(w, "closed", v.closed);
  json::finite_field(w, "knots", v.knots);
  json::finite_field(w, "op", v.op);
  w.end_object();
}

void write_json(json::Writer& w, const Path& v) {
  w.begin_object();
  json::finite_field(w, "subpaths", v.subpaths);
  json::finite_field(w, "fill_rule", v.fill_rule);
  json::finite_field(w, "inverted", v.inverted);
  w.end_object();
}

void write_json(json::Writer& w, const VectorMask& v) {
  w.begin_object();
  json::finite_field(w, "path", v.path);
  json::finite_field(w, "enabled", v.enabled);
  json::finite_field(w, "linked", v.linked);
  json::finite_field(w, "density", v.density);
  json::finite_field(w, "feather", v.feather);
  w.end_object();
}

void write_json(json::Writer& w, const ClippingPath& v) {
  w.begin_object();
  json::finite_field(w, "name", v.name);
  json::finite_field(w, "flatness", v.flatness);
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, PathOp& out) {
  return json::read_unit_enum(v, source, kPathOpNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, FillRule& out) {
  return json::read_unit_enum(v, source, kFillRuleNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, Knot& out) {
  Knot knot;
  // The count passed here equals the number of fields read below and has to be kept in step when a
  // field is added.
  json::RecordReader r(v, source, "struct Knot", 4);
  r.required("anchor", knot.anchor);
  r.required("in_ctrl", knot.in_ctrl);
  r.required("out_ctrl", knot.out_ctrl);
  r.defaulted("smooth", knot.smooth);
  // The field calls above return nothing that is checked, so this is the one place where their
  // errors surface. It must come before the assignment, or a partly read knot could reach the
  // caller.
  CORVANTHEL_JSON_TRY(r.finish());
  out = knot;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Subpath& out) {
  Subpath subpath;
  json::RecordReader r(v, source, "struct Subpath", 3);
  r.required("closed", subpath.closed);
  r.required("knots", subpath.knots);
  // A subpath without "op" keeps the value that a new Subpath starts with.
  r.defaulted("op", subpath.op);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(subpath);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Path& out) {
  Path path;
  json::RecordReader r(v, source, "struct Path", 3);
  r.required("subpaths", path.subpaths);
  // Both of the path's settings may be left out, so {"subpaths":[]} is enough for an empty path
  // with the initial fill rule and no stored inversion flag.
  r.defaulted("fill_rule", path.fill_rule);
  r.defaulted("inverted", path.inverted);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(path);
  return {};
}

// Each of the five fields is required, so a mask that lacks just "feather" is an error and not a
// mask with a default feather.
json::Status from_json(const json::Value& v, json::Source source, VectorMask& out) {
  VectorMask mask;
  json::RecordReader r(v, source, "struct VectorMask", 5);
  r.required("path", mask.path);
  r.required("enabled", mask.enabled);
  r.required("linked", mask.linked);
  r.required("density", mask.density);
  r.required("feather", mask.feather);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(mask);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, ClippingPath& out) {
  ClippingPath clip;
  json::RecordReader r(v, source, "struct ClippingPath", 2);
  r.required("name", clip.name);
  r.required("flatness", clip.flatness);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(clip);
  return {};
}

}  // namespace corvanthel_doc::vector
