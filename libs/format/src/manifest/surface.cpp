/*
 * Gives three record types their JSON form, in both directions. Each type has one mapping template
 * that pairs JSON keys with members. Both write_json and from_json pass it, through kMapping, to
 * the shared record helpers, so a key changed there changes for writing and reading alike.
 */
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_format/manifest/records.hpp"

namespace corvanthel_format::manifest {

namespace {

template <typename IO>
void mapping(IO& io, TileRef& v) {
  io.field("tx", v.tx);
  io.field("ty", v.ty);
  io.field("hash", v.hash);
}
template <typename IO>
void mapping(IO& io, SurfaceM& v) {
  io.field("format", v.format);
  // The key is a C++ keyword, so the member needs another name.
  io.field("default", v.default_pixel);
  io.field("tiles", v.tiles);
}

// An overloaded template name cannot be passed as an argument by itself; this generic lambda can,
// and it picks the overload from the type of v at each call.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const TileRef& v) { json::write_record(w, v, kMapping); }
void write_json(json::Writer& w, const SurfaceM& v) { json::write_record(w, v, kMapping); }

json::Status from_json(const json::Value& v, json::Source source, TileRef& out) {
  return json::read_record(v, source, "struct TileRef", out, kMapping);
}
json::Status from_json(const json::Value& v, json::Source source, SurfaceM& out) {
  return json::read_record(v, source, "struct SurfaceM", out, kMapping);
}

}  // namespace corvanthel_format::manifest

namespace corvanthel_doc {

namespace json = corvanthel_base::json;

namespace {

template <typename IO>
void mapping(IO& io, SmartFilter& v) {
  io.field("command", v.command);
  io.field("params", v.params);
  io.field("blend", v.blend);
  io.field("opacity", v.opacity);
  io.field("visible", v.visible);
}

constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const SmartFilter& v) { json::write_record(w, v, kMapping); }

json::Status from_json(const json::Value& v, json::Source source, SmartFilter& out) {
  return json::read_record(v, source, "struct SmartFilter", out, kMapping);
}

}  // namespace corvanthel_doc
