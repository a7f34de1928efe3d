/*
 * Converts live shapes, shape strokes and the stroke enums to and from JSON. One `mapping`
 * overload per record lists its keys, and the reader and the writer both go through it by way of
 * `kShapeMapping`, so the two directions can't drift apart. Live shapes carry a `kind` tag chosen
 * from `kLiveKinds`, while strokes start from a default record that the input overrides. The enums
 * use one name table each for both directions.
 */
#include "corvanthel_vector/shape_json.hpp"

#include <string_view>
#include <utility>
#include <variant>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_vector/fill_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_vector {

namespace {

// The rows hold only strings and name no C++ type, so their order is what ties them to the
// alternatives of `LiveShape::kind`. Keep both in the same order, or one shape would go out under
// the tag of another.
constexpr json::Alternative kLiveKinds[] = {{"rect", "struct variant LiveShape::Rect"},
                                            {"ellipse", "struct variant LiveShape::Ellipse"},
                                            {"polygon", "struct variant LiveShape::Polygon"},
                                            {"line", "struct variant LiveShape::Line"}};

// The shape mappings use `field`, not `defaulted`, and no default shape is supplied when reading.
// `v` is a non-const reference because the same body also fills the record on reading.
template <typename IO>
void mapping(IO& io, LiveShape::Rect& v) {
  io.field("rect", v.rect);
  io.field("radii", v.radii);
}
template <typename IO>
void mapping(IO& io, LiveShape::Ellipse& v) {
  io.field("rect", v.rect);
}
template <typename IO>
void mapping(IO& io, LiveShape::Polygon& v) {
  io.field("rect", v.rect);
  io.field("sides", v.sides);
  io.field("star_ratio", v.star_ratio);
}
template <typename IO>
void mapping(IO& io, LiveShape::Line& v) {
  io.field("from", v.from);
  io.field("to", v.to);
  io.field("weight", v.weight);
}
// Every key may be missing; see `default_stroke_record`.
template <typename IO>
void mapping(IO& io, ShapeStroke& v) {
  io.defaulted("width", v.width);
  io.defaulted("paint", v.paint);
  io.defaulted("opacity", v.opacity);
  io.defaulted("align", v.align);
  io.defaulted("cap", v.cap);
  io.defaulted("join", v.join);
  io.defaulted("miter_limit", v.miter_limit);
  io.defaulted("dashes", v.dashes);
  io.defaulted("dash_offset", v.dash_offset);
}

// Wraps the overload set in one object, since an overloaded template can't be passed as an
// argument by itself. A new `mapping` overload must stand above this line: argument-dependent
// lookup doesn't search the unnamed namespace, so a later one would not be found.
constexpr auto kShapeMapping = [](auto& io, auto& v) { mapping(io, v); };

// The stroke that a record without keys gives: solid opaque black, 3 pixels wide, centred,
// butt caps, miter joins limited at 100, no dashes.
ShapeStroke default_stroke_record() {
  // Sets each of the nine fields that the stroke mapping lists, so the result doesn't hang on the
  // initial values in `ShapeStroke`. A field added to the mapping needs its default here too.
  ShapeStroke s;
  s.width = 3.0f;
  s.paint =
      Fill{Fill::Solid{Color{corvanthel_color::ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f}}};
  s.opacity = 1.0f;
  s.align = StrokeAlign::Center;
  s.cap = LineCap::Butt;
  s.join = LineJoin::Miter;
  s.miter_limit = 100.0f;
  s.dashes.clear();
  s.dash_offset = 0.0f;
  return s;
}

}  // namespace

void write_json(json::Writer& w, StrokeAlign v) { w.string(kStrokeAlignNames.name(v)); }
void write_json(json::Writer& w, LineCap v) { w.string(kLineCapNames.name(v)); }
void write_json(json::Writer& w, LineJoin v) { w.string(kLineJoinNames.name(v)); }

// No shape mapping has a key called `kind`, which leaves that name free for the tag. A line is
// tagged `line` and has the keys `from`, `to` and `weight`.
void write_json(json::Writer& w, const LiveShape& v) {
  json::write_internal(w, v.kind, kLiveKinds, "kind", kShapeMapping);
}

void write_json(json::Writer& w, const ShapeStroke& v) { json::write_record(w, v, kShapeMapping); }

// Keys that are present replace the defaults one by one: a record with only `width` 8 gives a
// stroke 8 wide that is still centred, with miter limit 100.
json::Status from_json(const json::Value& v, json::Source source, ShapeStroke& out) {
  return json::read_record(v, source, "struct ShapeStroke", out, kShapeMapping,
                           default_stroke_record());
}

json::Status from_json(const json::Value& v, json::Source source, StrokeAlign& out) {
  return json::read_unit_enum(v, source, kStrokeAlignNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, LineCap& out) {
  return json::read_unit_enum(v, source, kLineCapNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, LineJoin& out) {
  return json::read_unit_enum(v, source, kLineJoinNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, LiveShape& out) {
  return json::read_internal(v, source, "LiveShape", kLiveKinds, out.kind, kShapeMapping, "kind",
                             source);
}

}  // namespace corvanthel_vector
