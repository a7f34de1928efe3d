#include "corvanthel_doc/mode_json.hpp"

#include <utility>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_record.hpp"
#include "corvanthel_doc/adjust_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc {

namespace {

constexpr auto kStackModeNames = corvanthel_base::enum_names<StackMode>(
    "Entropy", "Kurtosis", "Maximum", "Mean", "Median", "Minimum", "Range", "Skewness",
    "StandardDeviation", "Summation", "Variance");

}  // namespace

void write_json(json::Writer& w, const ColorTable& v) {
  w.begin_object();
  json::finite_field(w, "colors", v.colors);
  json::finite_field(w, "transparent", v.transparent);
  w.end_object();
}

void write_json(json::Writer& w, StackMode v) { w.string(kStackModeNames.name(v)); }

json::Status from_json(const json::Value& v, json::Source source, ColorTable& out) {
  ColorTable table;
  json::RecordReader r(v, source, "struct ColorTable", 2);
  r.required("colors", table.colors);
  r.defaulted("transparent", table.transparent);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(table);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, StackMode& out) {
  return json::read_unit_enum(v, source, kStackModeNames, out);
}

}  // namespace corvanthel_doc

namespace corvanthel_doc::mode {

void write_json(json::Writer& w, const DuotoneInk& v) {
  w.begin_object();
  json::finite_field(w, "name", v.name);
  json::finite_field(w, "color", v.color);
  json::finite_field(w, "curve", v.curve);
  w.end_object();
}

void write_json(json::Writer& w, const Duotone& v) {
  w.begin_object();
  json::finite_field(w, "inks", v.inks);
  json::finite_field(w, "psd_raw", v.psd_raw);
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, DuotoneInk& out) {
  DuotoneInk ink;
  json::RecordReader r(v, source, "struct DuotoneInk", 3);
  r.required("name", ink.name);
  r.required("color", ink.color);
  r.required("curve", ink.curve);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(ink);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Duotone& out) {
  Duotone duotone;
  json::RecordReader r(v, source, "struct Duotone", 2);
  r.required("inks", duotone.inks);
  r.defaulted("psd_raw", duotone.psd_raw);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(duotone);
  return {};
}

}  // namespace corvanthel_doc::mode
