/*
 * Reads the flame and light enums from their JSON names and writes a light kind back as its name.
 * Each enum has one constexpr name table, and the conversions are thin lookups in it.
 */
#include "corvanthel_engine/records/kinds.hpp"

#include "common.hpp"

namespace corvanthel_engine::records {

namespace render2 = corvanthel_algo::render2;
using corvanthel_algo::params_ext::LightKind;

namespace {

// No enumerator appears beside its name, so the order of the strings carries the pairing;
// reordering the enum or the list alone would change what a name means.
constexpr auto kStyleNames =
    corvanthel_base::enum_names<render2::FlameStyle>("normal", "violent", "flat");
constexpr auto kShapeNames = corvanthel_base::enum_names<render2::FlameShape>(
    "parallel", "toCenter", "spread", "oval", "pointed");
constexpr auto kTypeNames = corvanthel_base::enum_names<render2::FlameType>(
    "oneFlameAlongPath", "multipleFlamesAlongPath", "multipleFlamesPathDirections",
    "multipleFlamesVariousLength", "candleLight", "multipleFlamesOneDirection");
constexpr auto kLightKindNames =
    corvanthel_base::enum_names<LightKind>("spot", "point", "infinite");

}  // namespace

json::Status from_json(const json::Value& v, json::Source, render2::FlameStyle& out) {
  return detail::read_enum(v, kStyleNames, out);
}
json::Status from_json(const json::Value& v, json::Source, render2::FlameShape& out) {
  return detail::read_enum(v, kShapeNames, out);
}
json::Status from_json(const json::Value& v, json::Source, render2::FlameType& out) {
  return detail::read_enum(v, kTypeNames, out);
}
json::Status from_json(const json::Value& v, json::Source, LightKind& out) {
  return detail::read_enum(v, kLightKindNames, out);
}

// Shares its table with the LightKind reader, so both directions use the same spelling.
json::Value to_json(LightKind kind) { return json::Value(kLightKindNames.name(kind)); }

}  // namespace corvanthel_engine::records
