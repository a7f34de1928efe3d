/*
 * Converts live shapes, shape strokes and their enums to and from JSON. A live shape is one flat
 * object whose "kind" key selects the variant alternative, and a specialised reader then takes
 * that alternative's own keys. A stroke is read over a full set of defaults, so its keys are
 * optional, though the writer puts out all of them. The readers for shapes and strokes fill a
 * local value and hand it over only after success.
 */
#include "corvanthel_doc/shape_json.hpp"

#include <string_view>
#include <utility>
#include <variant>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_record.hpp"
#include "corvanthel_doc/fill_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::vector {

namespace {

constexpr auto kAlignNames =
    corvanthel_base::enum_names<StrokeAlign>("Inside", "Center", "Outside");
constexpr auto kCapNames = corvanthel_base::enum_names<LineCap>("Butt", "Round", "Square");
constexpr auto kJoinNames = corvanthel_base::enum_names<LineJoin>("Miter", "Round", "Bevel");
// The order is part of the logic: the writer indexes this table with the variant's index, and the
// reader switches on the index found here. The alternatives of LiveShape::kind, this list and the
// switch in from_json must stay in step.
constexpr std::string_view kLiveKinds[] = {"rect", "ellipse", "polygon", "line"};

// Left without a general definition, so an alternative needs its own specialisation before
// from_json can read it.
template <typename Variant>
json::Status read_variant(const json::RecordInput& input, json::Source source, LiveShape& out);

template <>
json::Status read_variant<LiveShape::Rect>(const json::RecordInput& input, json::Source source,
                                           LiveShape& out) {
  LiveShape::Rect s;
  // The last argument equals the number of keys read below, as in the other readers here; adjust
  // it when a key is added or removed.
  json::RecordReader r(input, source, "struct variant LiveShape::Rect", 2);
  r.required("rect", s.rect);
  r.required("radii", s.radii);
  // The results of the single reads are not checked one by one; finish gives the status for the
  // whole record. Nothing may be stored in out before this point, or a failed read would leave a
  // half-filled shape.
  CORVANTHEL_JSON_TRY(r.finish());
  out.kind = s;
  return {};
}

template <>
json::Status read_variant<LiveShape::Ellipse>(const json::RecordInput& input, json::Source source,
                                              LiveShape& out) {
  LiveShape::Ellipse s;
  json::RecordReader r(input, source, "struct variant LiveShape::Ellipse", 1);
  r.required("rect", s.rect);
  CORVANTHEL_JSON_TRY(r.finish());
  out.kind = s;
  return {};
}

template <>
json::Status read_variant<LiveShape::Polygon>(const json::RecordInput& input, json::Source source,
                                              LiveShape& out) {
  LiveShape::Polygon s;
  json::RecordReader r(input, source, "struct variant LiveShape::Polygon", 3);
  r.required("rect", s.rect);
  r.required("sides", s.sides);
  r.required("star_ratio", s.star_ratio);
  CORVANTHEL_JSON_TRY(r.finish());
  out.kind = s;
  return {};
}

template <>
json::Status read_variant<LiveShape::Line>(const json::RecordInput& input, json::Source source,
                                           LiveShape& out) {
  LiveShape::Line s;
  json::RecordReader r(input, source, "struct variant LiveShape::Line", 3);
  r.required("from", s.from);
  r.required("to", s.to);
  r.required("weight", s.weight);
  CORVANTHEL_JSON_TRY(r.finish());
  out.kind = s;
  return {};
}

// The stroke that a record without keys gives: solid opaque black, 3 pixels wide, centred,
// butt caps, miter joins limited at 100, no dashes.
ShapeStroke default_stroke_record() {
  // Sets each of the nine fields that from_json can read, so the meaning of a missing key does not
  // depend on the initialisers in the struct itself. A change to a value here changes how records
  // that lack the key are read.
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

void write_json(json::Writer& w, StrokeAlign v) { w.string(kAlignNames.name(v)); }
void write_json(json::Writer& w, LineCap v) { w.string(kCapNames.name(v)); }
void write_json(json::Writer& w, LineJoin v) { w.string(kJoinNames.name(v)); }

// Writes the tag and the shape's own fields at one level, for example an object with "kind" set to
// "ellipse" followed by "rect". from_json expects this same flat form.
void write_json(json::Writer& w, const LiveShape& v) {
  w.begin_object();
  w.key("kind");
  w.string(kLiveKinds[v.kind.index()]);
  std::visit(
      [&w](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        // The choice has to be made at compile time, because the lambda is compiled for each
        // alternative and an Ellipse, for one, has no radii. The final else takes whatever is
        // left, at present Line, so a new alternative needs a branch of its own before it.
        if constexpr (std::is_same_v<S, LiveShape::Rect>) {
          json::finite_field(w, "rect", s.rect);
          json::finite_field(w, "radii", s.radii);
        } else if constexpr (std::is_same_v<S, LiveShape::Ellipse>) {
          json::finite_field(w, "rect", s.rect);
        } else if constexpr (std::is_same_v<S, LiveShape::Polygon>) {
          json::finite_field(w, "rect", s.rect);
          json::finite_field(w, "sides", s.sides);
          json::finite_field(w, "star_ratio", s.star_ratio);
        } else {
          json::finite_field(w, "from", s.from);
          json::finite_field(w, "to", s.to);
          json::finite_field(w, "weight", s.weight);
        }
      },
      v.kind);
  w.end_object();
}

void write_json(json::Writer& w, const ShapeStroke& v) {
  w.begin_object();
  json::finite_field(w, "width", v.width);
  w.key("paint");
  write_json(w, v.paint);
  json::finite_field(w, "opacity", v.opacity);
  json::finite_field(w, "align", v.align);
  json::finite_field(w, "cap", v.cap);
  json::finite_field(w, "join", v.join);
  json::finite_field(w, "miter_limit", v.miter_limit);
  json::finite_field(w, "dashes", v.dashes);
  json::finite_field(w, "dash_offset", v.dash_offset);
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, ShapeStroke& out) {
  // Starting from the defaults lets each absent key keep its value: a record with only "width" set
  // to 5 gives a solid black stroke 5 wide with butt caps. The local copy also keeps out unchanged
  // when finish reports an error.
  ShapeStroke s = default_stroke_record();
  json::RecordReader r(v, source, "struct ShapeStroke", 9);
  r.defaulted("width", s.width);
  r.defaulted("paint", s.paint);
  r.defaulted("opacity", s.opacity);
  r.defaulted("align", s.align);
  r.defaulted("cap", s.cap);
  r.defaulted("join", s.join);
  r.defaulted("miter_limit", s.miter_limit);
  r.defaulted("dashes", s.dashes);
  r.defaulted("dash_offset", s.dash_offset);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(s);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, StrokeAlign& out) {
  return json::read_unit_enum(v, source, kAlignNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, LineCap& out) {
  return json::read_unit_enum(v, source, kCapNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, LineJoin& out) {
  return json::read_unit_enum(v, source, kJoinNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, LiveShape& out) {
  // Yields the position of the "kind" text in kLiveKinds along with the data for the variant
  // reader; "polygon" gives index 2, for instance.
  auto tagged = json::read_internal(v, source, "LiveShape", kLiveKinds, "kind");
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  // The empty ellipse is only a starting value, as the chosen reader replaces kind on success.
  LiveShape shape{LiveShape::Ellipse{}};
  switch (tagged->index) {
    case 0: CORVANTHEL_JSON_TRY(read_variant<LiveShape::Rect>(tagged->data, source, shape)); break;
    case 1:
      CORVANTHEL_JSON_TRY(read_variant<LiveShape::Ellipse>(tagged->data, source, shape));
      break;
    case 2:
      CORVANTHEL_JSON_TRY(read_variant<LiveShape::Polygon>(tagged->data, source, shape));
      break;
    // Index 3, "line", lands here. A fifth kind would land here too unless it gets a case of its
    // own.
    default: CORVANTHEL_JSON_TRY(read_variant<LiveShape::Line>(tagged->data, source, shape)); break;
  }
  out = std::move(shape);
  return {};
}

}  // namespace corvanthel_doc::vector
