/*
 * Writes and reads the adjustment records as JSON and builds their value trees, handing one shared
 * mapping to the JSON library so that all three directions agree on keys. An adjustment is stored
 * under the name of its kind, and the position in the table of kinds ties that name to an
 * alternative of the variant. A tone space has no members to map and is stored as its plain name.
 */
#include "corvanthel_doc/adjust_json.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_doc/adjust_mapping.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::adjust {

namespace {

// What a reader expects of kind `I`'s value, "struct variant Adjustment::" and its variant name
// from the table of the kinds, kept as static text.
template <std::size_t I>
struct KindExpecting {
  static constexpr std::string_view kPrefix = "struct variant Adjustment::";
  static constexpr std::string_view kVariant = kKindRows[I].variant;
  // Joins prefix and name at compile time. The array has no terminating null, so its size must be
  // passed along with it: 27 characters of prefix and a name of six give 33.
  static constexpr auto kText = [] {
    std::array<char, kPrefix.size() + kVariant.size()> out{};
    std::ranges::copy(kPrefix, out.begin());
    std::ranges::copy(kVariant, out.begin() + static_cast<std::ptrdiff_t>(kPrefix.size()));
    return out;
  }();
};

// The kinds in the order of the variant, named as the table of the kinds names them; only Invert
// carries no fields.
constexpr auto kKindAlternatives = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<json::Alternative, sizeof...(I)>{json::Alternative{
      kKindRows[I].variant,
      std::is_same_v<std::variant_alternative_t<I, decltype(Adjustment::kind)>, Adjustment::Invert>
          ? std::string_view{}
          : std::string_view(KindExpecting<I>::kText.data(), KindExpecting<I>::kText.size())}...};
}(std::make_index_sequence<kKindRows.size()>{});
// Compares the counts only; it does not show that the rows follow the order of the variant.
static_assert(std::size(kKindAlternatives) == std::variant_size_v<decltype(Adjustment::kind)>);

// A set of overloaded templates cannot be passed as an argument, so this lambda stands for it and
// the type of `v` picks the overload.
constexpr auto kAdjustMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

// Six ranges whose middles lie 60 degrees apart, from 0 to 300. Each spans 90 degrees, so
// neighbours overlap by 30: 15 to 45 belongs to both the first and the second. The first starts at
// -45 instead of 315 to keep its bounds ascending, and canonical_bounds returns all six unchanged.
// The mapping falls back to them for a record without `ranges`.
std::array<HueRange, 6> default_hue_ranges() {
  return {{{0.0f, 0.0f, 0.0f, {-45.0f, -15.0f, 15.0f, 45.0f}},
           {0.0f, 0.0f, 0.0f, {15.0f, 45.0f, 75.0f, 105.0f}},
           {0.0f, 0.0f, 0.0f, {75.0f, 105.0f, 135.0f, 165.0f}},
           {0.0f, 0.0f, 0.0f, {135.0f, 165.0f, 195.0f, 225.0f}},
           {0.0f, 0.0f, 0.0f, {195.0f, 225.0f, 255.0f, 285.0f}},
           {0.0f, 0.0f, 0.0f, {255.0f, 285.0f, 315.0f, 345.0f}}}};
}

// ---- Record JSON -----------------------------------------------------------------------------

void write_json(json::Writer& w, const LevelsChannel& v) { json::write_record(w, v, kAdjustMapping); }
void write_json(json::Writer& w, ToneSpace v) { w.string(kToneSpaceNames.name(v)); }
void write_json(json::Writer& w, const CurvePoint& v) { json::write_record(w, v, kAdjustMapping); }
void write_json(json::Writer& w, const HueRange& v) { json::write_record(w, v, kAdjustMapping); }
void write_json(json::Writer& w, const Adjustment& v) {
  json::write_external(w, v.kind, kKindAlternatives, kAdjustMapping);
}

json::Status from_json(const json::Value& v, json::Source source, LevelsChannel& out) {
  return json::read_record(v, source, "struct LevelsChannel", out, kAdjustMapping);
}
json::Status from_json(const json::Value& v, json::Source source, ToneSpace& out) {
  return json::read_unit_enum(v, source, kToneSpaceNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, CurvePoint& out) {
  return json::read_record(v, source, "struct CurvePoint", out, kAdjustMapping);
}
json::Status from_json(const json::Value& v, json::Source source, HueRange& out) {
  return json::read_record(v, source, "struct HueRange", out, kAdjustMapping);
}
// The name found in the input selects the alternative, which is then read straight into `out.kind`
// by its own mapping.
json::Status from_json(const json::Value& v, json::Source source, Adjustment& out) {
  return json::read_external(v, source, kKindAlternatives, out.kind, kAdjustMapping);
}

// ---- Value trees -----------------------------------------------------------------------------

json::Value to_json(const LevelsChannel& v) { return json::tree_record(v, kAdjustMapping); }
json::Value to_json(const CurvePoint& v) { return json::tree_record(v, kAdjustMapping); }
json::Value to_json(const HueRange& v) { return json::tree_record(v, kAdjustMapping); }
// Uses the same table and mapping as write_json, so the tree and the written text name the kinds
// alike.
json::Value to_json(const Adjustment& v) {
  return json::tree_external(v.kind, kKindAlternatives, kAdjustMapping);
}

}  // namespace corvanthel_doc::adjust
