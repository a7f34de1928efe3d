#include "corvanthel_engine/records/effects.hpp"

#include <variant>

#include "common.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_engine/records/basic.hpp"
#include "corvanthel_engine/records/effect_parts.hpp"

namespace corvanthel_engine::records {

namespace fx = corvanthel_doc::effects;
using detail::number;
using Effect = fx::Effect;

namespace {

constexpr json::Variant kEffectVariants[] = {
    {"DropShadow", json::VariantData::Newtype},      {"InnerShadow", json::VariantData::Newtype},
    {"OuterGlow", json::VariantData::Newtype},       {"InnerGlow", json::VariantData::Newtype},
    {"Stroke", json::VariantData::Newtype},          {"ColorOverlay", json::VariantData::Struct},
    {"GradientOverlay", json::VariantData::Struct},  {"PatternOverlay", json::VariantData::Struct},
    {"Satin", json::VariantData::Newtype},           {"BevelEmboss", json::VariantData::Newtype},
};

auto reader() {
  return [](const json::Value& v, json::Source s, auto& out) { return from_json(v, s, out); };
}

json::Status read_shadow(const json::Value& v, json::Source source, fx::Shadow& out) {
  json::RecordReader r(v, source, "struct Shadow", 11);
  r.required("common", out.common, reader());
  r.required("color", out.color, reader());
  r.required("angle", out.angle);
  r.required("use_global_light", out.use_global_light);
  r.required("distance", out.distance);
  r.required("spread", out.spread);
  r.required("size", out.size);
  r.required("contour", out.contour, reader());
  r.required("anti_alias", out.anti_alias);
  r.required("noise", out.noise);
  r.required("knocks_out", out.knocks_out);
  return r.finish();
}

json::Status read_glow(const json::Value& v, json::Source source, fx::Glow& out) {
  json::RecordReader r(v, source, "struct Glow", 11);
  r.required("common", out.common, reader());
  r.required("paint", out.paint, reader());
  r.required("technique", out.technique, reader());
  r.required("spread", out.spread);
  r.required("size", out.size);
  r.required("contour", out.contour, reader());
  r.required("anti_alias", out.anti_alias);
  r.required("range", out.range);
  r.required("jitter", out.jitter);
  r.required("noise", out.noise);
  r.required("source", out.source, reader());
  return r.finish();
}

json::Status read_stroke(const json::Value& v, json::Source source, fx::StrokeFx& out) {
  json::RecordReader r(v, source, "struct StrokeFx", 4);
  r.required("common", out.common, reader());
  r.required("size", out.size);
  r.required("position", out.position, reader());
  r.required("paint", out.paint, reader());
  return r.finish();
}

json::Status read_satin(const json::Value& v, json::Source source, fx::Satin& out) {
  json::RecordReader r(v, source, "struct Satin", 8);
  r.required("common", out.common, reader());
  r.required("color", out.color, reader());
  r.required("angle", out.angle);
  r.required("distance", out.distance);
  r.required("size", out.size);
  r.required("contour", out.contour, reader());
  r.required("anti_alias", out.anti_alias);
  r.required("invert", out.invert);
  return r.finish();
}

json::Status read_bevel(const json::Value& v, json::Source source, fx::Bevel& out) {
  json::RecordReader r(v, source, "struct Bevel", 17);
  r.required("enabled", out.enabled);
  r.required("style", out.style, reader());
  r.required("technique", out.technique, reader());
  r.required("depth", out.depth);
  r.required("up", out.up);
  r.required("size", out.size);
  r.required("soften", out.soften);
  r.required("angle", out.angle);
  r.required("altitude", out.altitude);
  r.required("use_global_light", out.use_global_light);
  r.required("gloss_contour", out.gloss_contour, reader());
  r.required("highlight", out.highlight, reader());
  r.required("highlight_color", out.highlight_color, reader());
  r.required("shadow", out.shadow, reader());
  r.required("shadow_color", out.shadow_color, reader());
  // The array form may stop after 15 or 16 elements: the sub-effects are then none.
  out.contour.reset();
  out.texture.reset();
  r.defaulted("contour", out.contour, reader());
  r.defaulted("texture", out.texture, reader());
  return r.finish();
}

// The overlays carry their fields directly and accept only the object form.
json::Status read_color_overlay(const json::Value& v, json::Source source, Effect::ColorOverlay& out) {
  json::RecordReader r(v, source, "struct variant", 2);
  r.required("common", out.common, reader());
  r.required("color", out.color, reader());
  return r.finish();
}

json::Status read_gradient_overlay(const json::Value& v, json::Source source, Effect::GradientOverlay& out) {
  json::RecordReader r(v, source, "struct variant", 3);
  r.required("common", out.common, reader());
  r.required("gradient", out.gradient, reader());
  r.required("dither", out.dither);
  return r.finish();
}

json::Status read_pattern_overlay(const json::Value& v, json::Source source, Effect::PatternOverlay& out) {
  out.angle = 0.0f;
  out.link = true;
  out.phase = {0.0f, 0.0f};
  json::RecordReader r(v, source, "struct variant", 7);
  r.required("common", out.common, reader());
  r.required("name", out.name);
  r.required("id", out.id);
  r.required("scale", out.scale);
  r.defaulted("angle", out.angle);
  r.defaulted("link", out.link);
  r.defaulted("phase", out.phase);
  return r.finish();
}

template <typename Kind, typename F>
json::Status build(const json::Value& data, json::Source source, Effect& out, F&& read) {
  Kind kind{};
  CORVANTHEL_JSON_TRY(read(data, source, kind));
  out = Effect{std::move(kind)};
  return {};
}

template <typename Kind, typename F>
json::Status build_overlay(const json::Value& data, json::Source source, Effect& out, F&& read) {
  if (!data.is_object()) return std::unexpected(json::invalid_type(data, "struct variant"));
  return build<Kind>(data, source, out, read);
}

json::Value common(const fx::FxCommon& c) { return to_json(c); }

json::Value shadow(const fx::Shadow& s) {
  return json::Object{{"common", common(s.common)},
                      {"color", to_json(s.color)},
                      {"angle", number(s.angle)},
                      {"use_global_light", s.use_global_light},
                      {"distance", number(s.distance)},
                      {"spread", number(s.spread)},
                      {"size", number(s.size)},
                      {"contour", to_json(s.contour)},
                      {"anti_alias", s.anti_alias},
                      {"noise", number(s.noise)},
                      {"knocks_out", s.knocks_out}};
}

json::Value glow(const fx::Glow& g) {
  return json::Object{{"common", common(g.common)},   {"paint", to_json(g.paint)},
                      {"technique", to_json(g.technique)}, {"spread", number(g.spread)},
                      {"size", number(g.size)},        {"contour", to_json(g.contour)},
                      {"anti_alias", g.anti_alias},    {"range", number(g.range)},
                      {"jitter", number(g.jitter)},    {"noise", number(g.noise)},
                      {"source", to_json(g.source)}};
}

json::Value stroke(const fx::StrokeFx& s) {
  return json::Object{{"common", common(s.common)},
                      {"size", number(s.size)},
                      {"position", to_json(s.position)},
                      {"paint", to_json(s.paint)}};
}

json::Value satin(const fx::Satin& s) {
  return json::Object{{"common", common(s.common)},  {"color", to_json(s.color)},
                      {"angle", number(s.angle)},     {"distance", number(s.distance)},
                      {"size", number(s.size)},       {"contour", to_json(s.contour)},
                      {"anti_alias", s.anti_alias},   {"invert", s.invert}};
}

json::Value bevel(const fx::Bevel& b) {
  return json::Object{{"enabled", b.enabled},
                      {"style", to_json(b.style)},
                      {"technique", to_json(b.technique)},
                      {"depth", number(b.depth)},
                      {"up", b.up},
                      {"size", number(b.size)},
                      {"soften", number(b.soften)},
                      {"angle", number(b.angle)},
                      {"altitude", number(b.altitude)},
                      {"use_global_light", b.use_global_light},
                      {"gloss_contour", to_json(b.gloss_contour)},
                      {"highlight", common(b.highlight)},
                      {"highlight_color", to_json(b.highlight_color)},
                      {"shadow", common(b.shadow)},
                      {"shadow_color", to_json(b.shadow_color)},
                      {"contour", to_json(b.contour)},
                      {"texture", to_json(b.texture)}};
}


}  // namespace

json::Status from_json(const json::Value& v, json::Source source, Effect& out) {
  auto tagged = json::read_external(v, kEffectVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  const json::Value& d = *tagged->data;
  switch (tagged->index) {
    case 0: return build<Effect::DropShadow>(d, source, out, read_shadow);
    case 1: return build<Effect::InnerShadow>(d, source, out, read_shadow);
    case 2: return build<Effect::OuterGlow>(d, source, out, read_glow);
    case 3: return build<Effect::InnerGlow>(d, source, out, read_glow);
    case 4: return build<Effect::Stroke>(d, source, out, read_stroke);
    case 5: return build_overlay<Effect::ColorOverlay>(d, source, out, read_color_overlay);
    case 6: return build_overlay<Effect::GradientOverlay>(d, source, out, read_gradient_overlay);
    case 7: return build_overlay<Effect::PatternOverlay>(d, source, out, read_pattern_overlay);
    case 8: return build<Effect::Satin>(d, source, out, read_satin);
    default: return build<Effect::BevelEmboss>(d, source, out, read_bevel);
  }
}

json::Status from_json(const json::Value& v, json::Source source, std::vector<Effect>& out) {
  return detail::read_list(v, source, out, reader());
}

json::Result<Effect> read_effect(const json::Value& v) {
  Effect e;
  CORVANTHEL_JSON_TRY(from_json(v, json::Source::Tree, e));
  return e;
}

json::Result<std::vector<Effect>> read_effect_list(const json::Value& v) {
  std::vector<Effect> list;
  CORVANTHEL_JSON_TRY(from_json(v, json::Source::Tree, list));
  return list;
}

json::Value to_json(const Effect& effect) {
  json::Value payload = std::visit(
      corvanthel_base::overloaded{
          [](const Effect::DropShadow& s) { return shadow(s); },
          [](const Effect::InnerShadow& s) { return shadow(s); },
          [](const Effect::OuterGlow& g) { return glow(g); },
          [](const Effect::InnerGlow& g) { return glow(g); },
          [](const Effect::Stroke& s) { return stroke(s); },
          [](const Effect::ColorOverlay& c) {
            return json::Value(json::Object{{"common", common(c.common)}, {"color", to_json(c.color)}});
          },
          [](const Effect::GradientOverlay& g) {
            return json::Value(json::Object{
                {"common", common(g.common)}, {"gradient", to_json(g.gradient)}, {"dither", g.dither}});
          },
          [](const Effect::PatternOverlay& p) {
            return json::Value(json::Object{{"common", common(p.common)},
                                            {"name", p.name},
                                            {"id", p.id},
                                            {"scale", number(p.scale)},
                                            {"angle", number(p.angle)},
                                            {"link", p.link},
                                            {"phase", json::Array{number(p.phase.first), number(p.phase.second)}}});
          },
          [](const Effect::Satin& s) { return satin(s); },
          [](const Effect::BevelEmboss& b) { return bevel(b); },
      },
      effect.kind);
  json::Object o;
  o.insert_or_assign(fx::kind_name(effect), std::move(payload));
  return o;
}

json::Value to_json(const std::vector<Effect>& effects) {
  json::Array a;
  a.reserve(effects.size());
  for (const Effect& e : effects) a.push_back(to_json(e));
  return a;
}

}  // namespace corvanthel_engine::records
