/*
 * Reads and writes layer effects as single-key objects whose key names the kind and whose value
 * holds its settings. Reading looks the key up in a table, switches on its index and builds the
 * matching kind; writing visits the stored kind and puts its record under its name. Members of
 * both directions come from the document library's mapping, with nested parts handled by the
 * overloads of the effect parts. Lists and the Result-returning entry points are thin layers over
 * the single-effect reader.
 */
#include "corvanthel_engine/records/effects.hpp"

#include <variant>

#include "common.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_doc/effects_mapping.hpp"
#include "corvanthel_engine/records/basic.hpp"
#include "corvanthel_engine/records/effect_parts.hpp"

namespace corvanthel_engine::records {

namespace fx = corvanthel_doc::effects;
using Effect = fx::Effect;

namespace {

// The switch in from_json uses positions in this table, so an entry that moves must move there
// too. The writer takes its key from fx::kind_name, whose names have to match these for an effect
// to be read back.
constexpr json::Variant kEffectVariants[] = {
    {"DropShadow", json::VariantData::Newtype},      {"InnerShadow", json::VariantData::Newtype},
    {"OuterGlow", json::VariantData::Newtype},       {"InnerGlow", json::VariantData::Newtype},
    {"Stroke", json::VariantData::Newtype},          {"ColorOverlay", json::VariantData::Struct},
    {"GradientOverlay", json::VariantData::Struct},  {"PatternOverlay", json::VariantData::Struct},
    {"Satin", json::VariantData::Newtype},           {"BevelEmboss", json::VariantData::Newtype},
};

// Also serves as the element reader for effect lists, where the element type selects the Effect
// overload.
constexpr auto kEffectsRead = [](const json::Value& v, json::Source s, auto& out) {
  return from_json(v, s, out);
};
constexpr auto kEffectsTree = [](const auto& v) { return to_json(v); };
// A member through its record form here.
using EffectsOwn = detail::Via<decltype(kEffectsRead), decltype(kEffectsTree)>;

// The records' members as the document library lists them, the members of their own through
// their record forms here.
constexpr auto kEffectsMapping = [](auto& io, auto& v) {
  // The same member list serves reading and writing.
  fx::mapping(io, v, fx::MembersVia<EffectsOwn>{});
};

// The kind read as the record `name` names, starting from `initial`.
template <typename Kind>
json::Status build(const json::Value& data, json::Source source, std::string_view name, Effect& out,
                   Kind initial = {}) {
  // The record is read into a fresh kind, and out is replaced after success. The separate initial
  // value is moved into read_record, which lets a caller supply starting values that differ from
  // the kind's own.
  Kind kind{};
  CORVANTHEL_TRY(json::read_record(data, source, name, kind, kEffectsMapping, std::move(initial)));
  out = Effect{std::move(kind)};
  return {};
}

// Overlay settings are fields of a struct variant instead of a named record, so the data has to be
// an object and the record goes by the general name "struct variant".
template <typename Kind>
json::Status build_overlay(const json::Value& data, json::Source source, Effect& out,
                           Kind initial = {}) {
  if (!data.is_object()) return std::unexpected(json::invalid_type(data, "struct variant"));
  return build<Kind>(data, source, "struct variant", out, std::move(initial));
}

}  // namespace

// For example {"Stroke": {...}} has index 4 and is read as the record "struct StrokeFx". Both
// shadows share one record name, as do both glows, while the kind type keeps them apart.
json::Status from_json(const json::Value& v, json::Source source, Effect& out) {
  auto tagged = json::read_external(v, kEffectVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  const json::Value& d = *tagged->data;
  switch (tagged->index) {
    case 0: return build<Effect::DropShadow>(d, source, "struct Shadow", out);
    case 1: return build<Effect::InnerShadow>(d, source, "struct Shadow", out);
    case 2: return build<Effect::OuterGlow>(d, source, "struct Glow", out);
    case 3: return build<Effect::InnerGlow>(d, source, "struct Glow", out);
    case 4: return build<Effect::Stroke>(d, source, "struct StrokeFx", out);
    case 5: return build_overlay<Effect::ColorOverlay>(d, source, out);
    case 6: return build_overlay<Effect::GradientOverlay>(d, source, out);
    // Sets the starting angle, link and phase explicitly, so they do not depend on the defaults of
    // the struct.
    case 7: {
      Effect::PatternOverlay initial{};
      initial.angle = 0.0f;
      initial.link = true;
      initial.phase = {0.0f, 0.0f};
      return build_overlay<Effect::PatternOverlay>(d, source, out, std::move(initial));
    }
    case 8: return build<Effect::Satin>(d, source, "struct Satin", out);
    // Index 9, BevelEmboss. Contour and texture start out absent, whatever a default-constructed
    // bevel holds.
    default: {
      Effect::BevelEmboss initial{};
      initial.contour.reset();
      initial.texture.reset();
      return build<Effect::BevelEmboss>(d, source, "struct Bevel", out, std::move(initial));
    }
  }
}

// Effects keep their order. The first bad element fails the whole list, and out then keeps its
// earlier contents.
json::Status from_json(const json::Value& v, json::Source source, std::vector<Effect>& out) {
  return detail::read_list(v, source, out, kEffectsRead);
}

// Returns the effect or the error in one Result, for callers that already hold a parsed tree; the
// source is fixed to Tree.
json::Result<Effect> read_effect(const json::Value& v) {
  Effect e;
  CORVANTHEL_TRY(from_json(v, json::Source::Tree, e));
  return e;
}

json::Result<std::vector<Effect>> read_effect_list(const json::Value& v) {
  std::vector<Effect> list;
  CORVANTHEL_TRY(from_json(v, json::Source::Tree, list));
  return list;
}

// The visitor is instantiated for each kind, so a new kind needs a mapping before this compiles.
json::Value to_json(const Effect& effect) {
  json::Object o;
  o.insert_or_assign(
      fx::kind_name(effect),
      std::visit(
          [](const auto& kind) { return json::Value(json::tree_record(kind, kEffectsMapping)); },
          effect.kind));
  return o;
}

json::Value to_json(const std::vector<Effect>& effects) {
  json::Array a;
  a.reserve(effects.size());
  for (const Effect& e : effects) a.push_back(to_json(e));
  return a;
}

}  // namespace corvanthel_engine::records
