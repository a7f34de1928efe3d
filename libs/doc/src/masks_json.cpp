#include "corvanthel_doc/masks_json.hpp"

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_record.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc {

namespace {

constexpr auto kKnockoutNames = corvanthel_base::enum_names<Knockout>("None", "Shallow", "Deep");

constexpr auto kLabelNames = corvanthel_base::enum_names<LabelColor>("None", "Red", "Orange", "Yellow", "Green",
                                                                     "Blue", "Violet", "Gray");

}  // namespace

void write_json(json::Writer& w, const Locks& v) {
  w.begin_object();
  w.field("transparency", v.transparency);
  w.field("pixels", v.pixels);
  w.field("position", v.position);
  w.field("artboard", v.artboard);
  w.field("all", v.all);
  w.end_object();
}

void write_json(json::Writer& w, LabelColor v) { w.string(kLabelNames.name(v)); }

json::Status from_json(const json::Value& v, json::Source source, Locks& out) {
  Locks locks;
  json::RecordReader r(v, source, "struct Locks", 5);
  r.required("transparency", locks.transparency);
  r.required("pixels", locks.pixels);
  r.required("position", locks.position);
  r.required("artboard", locks.artboard);
  r.required("all", locks.all);
  CORVANTHEL_JSON_TRY(r.finish());
  out = locks;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, LabelColor& out) {
  return json::read_unit_enum(v, source, kLabelNames, out, json::kUnitVariant);
}

void write_json(json::Writer& w, const BlendRange& v) {
  w.begin_object();
  json::finite_field(w, "black", v.black);
  json::finite_field(w, "white", v.white);
  w.end_object();
}

void write_json(json::Writer& w, const BlendIf& v) {
  w.begin_object();
  json::finite_field(w, "ranges", v.ranges);
  w.end_object();
}

void write_json(json::Writer& w, Knockout v) { w.string(kKnockoutNames.name(v)); }

void write_blend_if_field(json::Writer& w, const BlendIf& v) {
  if (v.is_default()) return;
  w.key("blend_if");
  write_json(w, v);
}

void write_knockout_field(json::Writer& w, Knockout v) {
  if (v == Knockout::None) return;
  w.key("knockout");
  write_json(w, v);
}

json::Status from_json(const json::Value& v, json::Source source, BlendRange& out) {
  BlendRange range;
  json::RecordReader r(v, source, "struct BlendRange", 2);
  r.required("black", range.black);
  r.required("white", range.white);
  CORVANTHEL_JSON_TRY(r.finish());
  out = range;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, BlendIf& out) {
  BlendIf blend_if;
  json::RecordReader r(v, source, "struct BlendIf", 1);
  r.required("ranges", blend_if.ranges);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(blend_if);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Knockout& out) {
  return json::read_unit_enum(v, source, kKnockoutNames, out);
}

}  // namespace corvanthel_doc
