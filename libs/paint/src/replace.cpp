/*
 * Ties the three option enums of colour replacement to their text names, for output and for
 * reading from JSON. Both directions go through the same constexpr table per enum, so a name that
 * is written and the name that is read cannot drift apart. The readers hand back the status of the
 * shared enum reader unchanged, and callers have to check it.
 */
#include "corvanthel_paint/replace.hpp"

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_record.hpp"

namespace corvanthel_paint::replace {

namespace {
constexpr auto kSamplingNames = corvanthel_base::enum_names<Sampling>("continuous", "once", "backgroundSwatch");
constexpr auto kLimitsNames = corvanthel_base::enum_names<Limits>("discontiguous", "contiguous", "findEdges");
constexpr auto kModeNames = corvanthel_base::enum_names<ReplaceMode>("hue", "saturation", "color", "luminosity");
}  // namespace

std::string_view name(Sampling v) { return kSamplingNames.name(v); }
std::string_view name(Limits v) { return kLimitsNames.name(v); }
std::string_view name(ReplaceMode v) { return kModeNames.name(v); }

json::Status from_json(const json::Value& v, json::Source source, Sampling& out) {
  return json::read_unit_enum(v, source, kSamplingNames, out, json::kUnit);
}
json::Status from_json(const json::Value& v, json::Source source, Limits& out) {
  return json::read_unit_enum(v, source, kLimitsNames, out, json::kUnit);
}
json::Status from_json(const json::Value& v, json::Source source, ReplaceMode& out) {
  return json::read_unit_enum(v, source, kModeNames, out, json::kUnit);
}

}  // namespace corvanthel_paint::replace
