#include "corvanthel_doc/analysis_json.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_base/json_record.hpp"
#include "corvanthel_color/color_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::analysis {

namespace {

using Point2 = std::pair<double, double>;

// A point is read as exactly two numbers ("an array of length 2"), unlike a general pair.
json::Status read_point(const json::Value& v, json::Source source, Point2& out) {
  std::array<double, 2> xy{};
  CORVANTHEL_JSON_TRY(json::from_json(v, source, xy));
  out = {xy[0], xy[1]};
  return {};
}

json::Status read_points(const json::Value& v, json::Source source, std::vector<Point2>& out) {
  std::vector<std::array<double, 2>> xys;
  CORVANTHEL_JSON_TRY(json::from_json(v, source, xys));
  out.clear();
  out.reserve(xys.size());
  for (const auto& xy : xys) out.emplace_back(xy[0], xy[1]);
  return {};
}

json::Status read_optional_point(const json::Value& v, json::Source source, std::optional<Point2>& out) {
  std::optional<std::array<double, 2>> xy;
  CORVANTHEL_JSON_TRY(json::from_json(v, source, xy));
  if (xy) {
    out = Point2{(*xy)[0], (*xy)[1]};
  } else {
    out.reset();
  }
  return {};
}

// An index counted in machine words ("usize").
json::Status read_index(const json::Value& v, json::Source, std::uint64_t& out) {
  std::uint64_t bits = 0;
  CORVANTHEL_JSON_TRY(json::read_integer(v, 0, std::numeric_limits<std::uint64_t>::max(), "usize", bits));
  out = bits;
  return {};
}

json::Status read_ruler(const json::Value& v, json::Source source, std::optional<Ruler>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  Ruler ruler;
  CORVANTHEL_JSON_TRY(from_json(v, source, ruler));
  out = std::move(ruler);
  return {};
}

corvanthel_color::Color rgb(float r, float g, float b) {
  return {corvanthel_color::ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f};
}

}  // namespace

void write_json(json::Writer& w, const MeasurementScale& v) {
  w.begin_object();
  json::finite_field(w, "pixel_length", v.pixel_length);
  json::finite_field(w, "logical_length", v.logical_length);
  w.field("units", v.units);
  w.end_object();
}

void write_json(json::Writer& w, const CountGroup& v) {
  w.begin_object();
  w.field("name", v.name);
  w.field("color", v.color);
  w.field("marker_size", v.marker_size);
  w.field("label_size", v.label_size);
  w.field("visible", v.visible);
  json::finite_field(w, "points", v.points);
  w.end_object();
}

void write_json(json::Writer& w, const Ruler& v) {
  w.begin_object();
  json::finite_field(w, "start", v.start);
  json::finite_field(w, "end", v.end);
  json::finite_field(w, "protractor", v.protractor);
  w.end_object();
}

void write_json(json::Writer& w, const Measurement& v) {
  w.begin_object();
  w.field("scale", v.scale);
  w.field("count_groups", v.count_groups);
  w.field("active_count_group", v.active_count_group);
  w.field("ruler", v.ruler);
  w.end_object();
}

void write_json(json::Writer& w, const Note& v) {
  w.begin_object();
  w.field("author", v.author);
  w.field("color", v.color);
  w.field("text", v.text);
  json::finite_field(w, "position", v.position);
  json::finite_field(w, "popup", v.popup);
  w.field("open", v.open);
  w.field("modified", v.modified);
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, MeasurementScale& out) {
  MeasurementScale scale;
  json::RecordReader r(v, source, "struct MeasurementScale", 3);
  r.defaulted("pixel_length", scale.pixel_length);
  r.defaulted("logical_length", scale.logical_length);
  r.defaulted("units", scale.units);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(scale);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, CountGroup& out) {
  CountGroup group;
  group.name = "Count Group 1";
  group.color = rgb(1.0f, 0.0f, 0.0f);
  group.marker_size = 1;
  group.label_size = 8;
  group.visible = true;
  json::RecordReader r(v, source, "struct CountGroup", 6);
  r.defaulted("name", group.name);
  r.defaulted("color", group.color);
  r.defaulted("marker_size", group.marker_size);
  r.defaulted("label_size", group.label_size);
  r.defaulted("visible", group.visible);
  r.defaulted("points", group.points, read_points);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(group);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Ruler& out) {
  Ruler ruler;
  json::RecordReader r(v, source, "struct Ruler", 3);
  r.required("start", ruler.start, read_point);
  r.required("end", ruler.end, read_point);
  r.defaulted("protractor", ruler.protractor, read_optional_point);
  CORVANTHEL_JSON_TRY(r.finish());
  out = ruler;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Measurement& out) {
  Measurement m;
  json::RecordReader r(v, source, "struct Measurement", 4);
  r.defaulted("scale", m.scale);
  r.defaulted("count_groups", m.count_groups);
  r.defaulted("active_count_group", m.active_count_group, read_index);
  r.defaulted("ruler", m.ruler, read_ruler);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(m);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Note& out) {
  Note note;
  note.color = rgb(1.0f, 1.0f, 0.51f);
  std::array<double, 2> position{};
  json::RecordReader r(v, source, "struct Note", 7);
  r.defaulted("author", note.author);
  r.defaulted("color", note.color);
  r.defaulted("text", note.text);
  r.defaulted("position", position);
  r.defaulted("popup", note.popup);
  r.defaulted("open", note.open);
  r.defaulted("modified", note.modified);
  CORVANTHEL_JSON_TRY(r.finish());
  note.position = {position[0], position[1]};
  out = std::move(note);
  return {};
}

}  // namespace corvanthel_doc::analysis
