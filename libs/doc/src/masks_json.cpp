/*
 * Reads and writes the layer lock, label colour, blend range and knockout records as JSON. Each
 * record's keys are listed once in a mapping template that serves both directions, so written and
 * accepted keys cannot drift apart. The two enums go through name tables instead. The two field
 * writers put a key into an object that the caller has already begun.
 */
#include "corvanthel_doc/masks_json.hpp"

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc {

namespace {

template <typename IO>
void mapping(IO& io, Locks& v) {
  io.field("transparency", v.transparency);
  io.field("pixels", v.pixels);
  io.field("position", v.position);
  io.field("artboard", v.artboard);
  io.field("all", v.all);
}
template <typename IO>
void mapping(IO& io, BlendRange& v) {
  io.field("black", v.black);
  io.field("white", v.white);
}
template <typename IO>
void mapping(IO& io, BlendIf& v) {
  io.field("ranges", v.ranges);
}

// Gives the overload set one name that can be passed as an argument; the type of v picks the
// overload. A new mapping has to stand above this line, since argument-dependent lookup does not
// reach into the unnamed namespace.
constexpr auto kMasksMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const Locks& v) { json::write_record(w, v, kMasksMapping); }

void write_json(json::Writer& w, LabelColor v) { w.string(kLabelColorNames.name(v)); }

json::Status from_json(const json::Value& v, json::Source source, Locks& out) {
  return json::read_record(v, source, "struct Locks", out, kMasksMapping);
}

json::Status from_json(const json::Value& v, json::Source source, LabelColor& out) {
  return json::read_unit_enum(v, source, kLabelColorNames, out, json::kUnitVariant);
}

void write_json(json::Writer& w, const BlendRange& v) { json::write_record(w, v, kMasksMapping); }

void write_json(json::Writer& w, const BlendIf& v) { json::write_record(w, v, kMasksMapping); }

void write_json(json::Writer& w, Knockout v) { w.string(kKnockoutNames.name(v)); }

// Writes key and value together or nothing at all, so in this form a missing key stands for the
// default ranges.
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
  return json::read_record(v, source, "struct BlendRange", out, kMasksMapping);
}

json::Status from_json(const json::Value& v, json::Source source, BlendIf& out) {
  return json::read_record(v, source, "struct BlendIf", out, kMasksMapping);
}

json::Status from_json(const json::Value& v, json::Source source, Knockout& out) {
  return json::read_unit_enum(v, source, kKnockoutNames, out);
}

}  // namespace corvanthel_doc
