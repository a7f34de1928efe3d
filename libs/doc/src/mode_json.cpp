/*
 * Converts colour tables, stack modes and duotone records to and from JSON. Each record has one
 * mapping template, run by write_record for output and by read_record for input, so a key added
 * there takes effect in both directions. The same mapping object serves the two namespaces of this
 * code.
 */
#include "corvanthel_doc/mode_json.hpp"

#include <utility>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_doc/adjust_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc {

namespace {

template <typename IO>
void mapping(IO& io, ColorTable& v) {
  io.field("colors", v.colors);
  // Uses defaulted where colors uses field, so the two keys follow different rules when one is
  // absent.
  io.defaulted("transparent", v.transparent);
}
template <typename IO>
void mapping(IO& io, mode::DuotoneInk& v) {
  io.field("name", v.name);
  io.field("color", v.color);
  io.field("curve", v.curve);
}
// This overload sits in the outer namespace while Duotone belongs to mode, so argument-dependent
// lookup cannot find it. It has to be declared before kModeMapping, whose body finds it by
// ordinary lookup.
template <typename IO>
void mapping(IO& io, mode::Duotone& v) {
  io.field("inks", v.inks);
  io.defaulted("psd_raw", v.psd_raw);
}

}  // namespace

// The records' mapping, shared with the colour-mode records below.
constexpr auto kModeMapping = [](auto& io, auto& v) { mapping(io, v); };

void write_json(json::Writer& w, const ColorTable& v) { json::write_record(w, v, kModeMapping); }

void write_json(json::Writer& w, StackMode v) { w.string(kStackModeNames.name(v)); }

json::Status from_json(const json::Value& v, json::Source source, ColorTable& out) {
  return json::read_record(v, source, "struct ColorTable", out, kModeMapping);
}

json::Status from_json(const json::Value& v, json::Source source, StackMode& out) {
  return json::read_unit_enum(v, source, kStackModeNames, out);
}

}  // namespace corvanthel_doc

namespace corvanthel_doc::mode {

void write_json(json::Writer& w, const DuotoneInk& v) { json::write_record(w, v, kModeMapping); }
void write_json(json::Writer& w, const Duotone& v) { json::write_record(w, v, kModeMapping); }

json::Status from_json(const json::Value& v, json::Source source, DuotoneInk& out) {
  return json::read_record(v, source, "struct DuotoneInk", out, kModeMapping);
}
json::Status from_json(const json::Value& v, json::Source source, Duotone& out) {
  return json::read_record(v, source, "struct Duotone", out, kModeMapping);
}

}  // namespace corvanthel_doc::mode
