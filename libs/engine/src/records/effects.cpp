#include "corvanthel_engine/records/effects.hpp"

#include <variant>

#include "common.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_engine/records/basic.hpp"
#include "corvanthel_engine/records/effect_parts.hpp"

namespace corvanthel_engine::records {

namespace fx = corvanthel_doc::effects;
using Effect = fx::Effect;

namespace {

constexpr json::Variant kEffectVariants[] = {
    {"DropShadow", json::VariantData::Newtype},      {"InnerShadow", json::VariantData::Newtype},
    {"OuterGlow", json::VariantData::Newtype},       {"InnerGlow", json::VariantData::Newtype},
    {"Stroke", json::VariantData::Newtype},          {"ColorOverlay", json::VariantData::Struct},
    {"GradientOverlay", json::VariantData::Struct},  {"PatternOverlay", json::VariantData::Struct},
    {"Satin", json::VariantData::Newtype},           {"BevelEmboss", json::VariantData::Newtype},
};

constexpr auto kEffectsRead = [](const json::Value& v, json::Source s, auto& out) {
  return from_json(v, s, out);
};
constexpr auto kEffectsTree = [](const auto& v) { return to_json(v); };
// A member through its record form here.
using EffectsOwn = detail::Via<decltype(kEffectsRead), decltype(kEffectsTree)>;

template <typename IO>
void mapping(IO& io, fx::Shadow& v) {
  io.field_with("common", v.common, EffectsOwn{});
  io.field_with("color", v.color, EffectsOwn{});
  io.field("angle", v.angle);
  io.field("use_global_light", v.use_global_light);
  io.field("distance", v.distance);
  io.field("spread", v.spread);
  io.field("size", v.size);
  io.field_with("contour", v.contour, EffectsOwn{});
  io.field("anti_alias", v.anti_alias);
  io.field("noise", v.noise);
  io.field("knocks_out", v.knocks_out);
}

template <typename IO>
void mapping(IO& io, fx::Glow& v) {
  io.field_with("common", v.common, EffectsOwn{});
  io.field_with("paint", v.paint, EffectsOwn{});
  io.field_with("technique", v.technique, EffectsOwn{});
  io.field("spread", v.spread);
  io.field("size", v.size);
  io.field_with("contour", v.contour, EffectsOwn{});
  io.field("anti_alias", v.anti_alias);
  io.field("range", v.range);
  io.field("jitter", v.jitter);
  io.field("noise", v.noise);
  io.field_with("source", v.source, EffectsOwn{});
}

template <typename IO>
void mapping(IO& io, fx::StrokeFx& v) {
  io.field_with("common", v.common, EffectsOwn{});
  io.field("size", v.size);
  io.field_with("position", v.position, EffectsOwn{});
  io.field_with("paint", v.paint, EffectsOwn{});
}

template <typename IO>
void mapping(IO& io, fx::Satin& v) {
  io.field_with("common", v.common, EffectsOwn{});
  io.field_with("color", v.color, EffectsOwn{});
  io.field("angle", v.angle);
  io.field("distance", v.distance);
  io.field("size", v.size);
  io.field_with("contour", v.contour, EffectsOwn{});
  io.field("anti_alias", v.anti_alias);
  io.field("invert", v.invert);
}

// The array form may stop after 15 or 16 elements: the sub-effects are then none.
template <typename IO>
void mapping(IO& io, fx::Bevel& v) {
  io.field("enabled", v.enabled);
  io.field_with("style", v.style, EffectsOwn{});
  io.field_with("technique", v.technique, EffectsOwn{});
  io.field("depth", v.depth);
  io.field("up", v.up);
  io.field("size", v.size);
  io.field("soften", v.soften);
  io.field("angle", v.angle);
  io.field("altitude", v.altitude);
  io.field("use_global_light", v.use_global_light);
  io.field_with("gloss_contour", v.gloss_contour, EffectsOwn{});
  io.field_with("highlight", v.highlight, EffectsOwn{});
  io.field_with("highlight_color", v.highlight_color, EffectsOwn{});
  io.field_with("shadow", v.shadow, EffectsOwn{});
  io.field_with("shadow_color", v.shadow_color, EffectsOwn{});
  io.defaulted_with("contour", v.contour, EffectsOwn{});
  io.defaulted_with("texture", v.texture, EffectsOwn{});
}

// The overlays carry their fields directly and accept only the object form.
template <typename IO>
void mapping(IO& io, Effect::ColorOverlay& v) {
  io.field_with("common", v.common, EffectsOwn{});
  io.field_with("color", v.color, EffectsOwn{});
}

template <typename IO>
void mapping(IO& io, Effect::GradientOverlay& v) {
  io.field_with("common", v.common, EffectsOwn{});
  io.field_with("gradient", v.gradient, EffectsOwn{});
  io.field("dither", v.dither);
}

template <typename IO>
void mapping(IO& io, Effect::PatternOverlay& v) {
  io.field_with("common", v.common, EffectsOwn{});
  io.field("name", v.name);
  io.field("id", v.id);
  io.field("scale", v.scale);
  io.defaulted("angle", v.angle);
  io.defaulted("link", v.link);
  io.defaulted("phase", v.phase);
}

constexpr auto kEffectsMapping = [](auto& io, auto& v) { mapping(io, v); };

// The kind read as the record `name` names, starting from `initial`.
template <typename Kind>
json::Status build(const json::Value& data, json::Source source, std::string_view name, Effect& out,
                   Kind initial = {}) {
  Kind kind{};
  CORVANTHEL_TRY(json::read_record(data, source, name, kind, kEffectsMapping, std::move(initial)));
  out = Effect{std::move(kind)};
  return {};
}

template <typename Kind>
json::Status build_overlay(const json::Value& data, json::Source source, Effect& out,
                           Kind initial = {}) {
  if (!data.is_object()) return std::unexpected(json::invalid_type(data, "struct variant"));
  return build<Kind>(data, source, "struct variant", out, std::move(initial));
}

}  // namespace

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
    case 7: {
      Effect::PatternOverlay initial{};
      initial.angle = 0.0f;
      initial.link = true;
      initial.phase = {0.0f, 0.0f};
      return build_overlay<Effect::PatternOverlay>(d, source, out, std::move(initial));
    }
    case 8: return build<Effect::Satin>(d, source, "struct Satin", out);
    default: {
      Effect::BevelEmboss initial{};
      initial.contour.reset();
      initial.texture.reset();
      return build<Effect::BevelEmboss>(d, source, "struct Bevel", out, std::move(initial));
    }
  }
}

json::Status from_json(const json::Value& v, json::Source source, std::vector<Effect>& out) {
  return detail::read_list(v, source, out, kEffectsRead);
}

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
