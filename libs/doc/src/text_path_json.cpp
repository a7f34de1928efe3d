/*
 * Reads and writes text paths and warps as JSON, with one mapping per type that lists the keys for
 * both directions; a warp can also become a value tree.
 */
#include "corvanthel_doc/text_path_json.hpp"

#include <utility>

#include "corvanthel_base/json_mapping.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::text {

namespace {

template <typename IO>
void mapping(IO& io, TextPath& v) {
  io.field("segments", v.segments);
  io.field("closed", v.closed);
  io.field("start", v.start);
}
template <typename IO>
void mapping(IO& io, TextWarp& v) {
  io.field("style", v.style);
  io.field("value", v.value);
  io.field("horizontal_distortion", v.horizontal_distortion);
  io.field("vertical_distortion", v.vertical_distortion);
  io.field("horizontal", v.horizontal);
}

// Makes the overloads passable as one argument. It must stay below them, because
// argument-dependent lookup does not find functions in an unnamed namespace.
constexpr auto kPathMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const TextPath& v) { json::write_record(w, v, kPathMapping); }
void write_json(json::Writer& w, const TextWarp& v) { json::write_record(w, v, kPathMapping); }

json::Status from_json(const json::Value& v, json::Source source, TextPath& out) {
  return json::read_record(v, source, "struct TextPath", out, kPathMapping);
}
json::Status from_json(const json::Value& v, json::Source source, TextWarp& out) {
  return json::read_record(v, source, "struct TextWarp", out, kPathMapping);
}

json::Value to_json(const TextWarp& v) { return json::tree_record(v, kPathMapping); }

}  // namespace corvanthel_doc::text
