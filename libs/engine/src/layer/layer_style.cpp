#include "layer/layer_style.hpp"

#include <algorithm>

#include "core/param_decl.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::layer_style {

namespace fx = corvanthel_doc::effects;
namespace json = corvanthel_base::json;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::blend::BlendMode;

namespace {

Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

fx::FxCommon common(BlendMode blend, float opacity) { return {true, blend, opacity}; }

fx::Shadow base_shadow(bool knocks_out) {
  return {common(BlendMode::Multiply, 0.75f),
          rgb(0, 0, 0),
          120.0f,
          true,
          5.0f,
          0.0f,
          5.0f,
          fx::Contour{},
          false,
          0.0f,
          knocks_out};
}

fx::Glow base_glow() {
  return {common(BlendMode::Screen, 0.75f),
          fx::FxPaint{rgb(1, 1, 190.0f / 255.0f)},
          fx::GlowTechnique::Softer,
          0.0f,
          5.0f,
          fx::Contour{},
          false,
          0.5f,
          0.0f,
          0.0f,
          fx::GlowSource::Edge};
}

std::optional<fx::Effect> base(std::string_view kind) {
  using E = fx::Effect;
  if (kind == "dropShadow") return E{E::DropShadow{base_shadow(true)}};
  if (kind == "innerShadow") return E{E::InnerShadow{base_shadow(false)}};
  if (kind == "outerGlow") return E{E::OuterGlow{base_glow()}};
  if (kind == "innerGlow") return E{E::InnerGlow{base_glow()}};
  if (kind == "stroke")
    return E{E::Stroke{{common(BlendMode::Normal, 1.0f), 3.0f, fx::StrokePosition::Outside,
                        fx::FxPaint{rgb(1, 0, 0)}}}};
  if (kind == "colorOverlay")
    return E{E::ColorOverlay{common(BlendMode::Normal, 1.0f), rgb(1, 0, 0)}};
  if (kind == "gradientOverlay")
    return E{E::GradientOverlay{common(BlendMode::Normal, 1.0f),
                                fx::Gradient{{{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}},
                                             {},
                                             fx::GradientStyle::Linear,
                                             90.0f,
                                             1.0f,
                                             false,
                                             true,
                                             {0.0f, 0.0f}},
                                false}};
  if (kind == "patternOverlay")
    return E{E::PatternOverlay{common(BlendMode::Normal, 1.0f), "", "", 1.0f, 0.0f, true, {0, 0}}};
  if (kind == "satin")
    return E{E::Satin{{common(BlendMode::Multiply, 0.5f), rgb(0, 0, 0), 19.0f, 11.0f, 14.0f,
                       fx::Contour{}, true, true}}};
  if (kind == "bevelEmboss") {
    E::BevelEmboss b;
    b.enabled = true;
    b.style = fx::BevelStyle::InnerBevel;
    b.technique = fx::BevelTechnique::Smooth;
    b.depth = 1.0f;
    b.up = true;
    b.size = 5.0f;
    b.soften = 0.0f;
    b.angle = 120.0f;
    b.altitude = 30.0f;
    b.use_global_light = true;
    b.gloss_contour = fx::Contour{};
    b.highlight = common(BlendMode::Screen, 0.75f);
    b.highlight_color = rgb(1, 1, 1);
    b.shadow = common(BlendMode::Multiply, 0.75f);
    b.shadow_color = rgb(0, 0, 0);
    return E{b};
  }
  return std::nullopt;
}

int hex_pair(char hi, char lo) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int h = digit(hi), l = digit(lo);
  return h < 0 || l < 0 ? 0 : h * 16 + l;
}

// The colour under d's key: "#rrggbb" text (leading "#" dropped, at least six characters, a digit
// that is no hex digit reading as a pair of 0) or an array of at least three numbers (an item
// that is no number reading 0); none otherwise.
std::optional<Color> color_of(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (!v) return std::nullopt;
  if (v->is_string()) {
    std::string_view t = v->as_string();
    while (t.starts_with('#')) t.remove_prefix(1);
    if (t.size() < 6) return std::nullopt;
    return rgb(float(hex_pair(t[0], t[1])) / 255.0f, float(hex_pair(t[2], t[3])) / 255.0f,
               float(hex_pair(t[4], t[5])) / 255.0f);
  }
  if (v->is_array() && v->as_array().size() >= 3) {
    const auto& a = v->as_array();
    const auto channel = [](const json::Value& e) {
      return e.is_number() ? float(commands::number_of(e)) : 0.0f;
    };
    return rgb(channel(a[0]), channel(a[1]), channel(a[2]));
  }
  return std::nullopt;
}

// The keys an effect's parameters may hold, each read when given with a value of its type; each
// kind takes the ones it has. Nothing is refused: a value of the wrong type, an unknown blend
// mode or position changes nothing.
struct EffectKeys {
  std::optional<bool> enabled;
  std::optional<std::string_view> blend;
  std::optional<double> opacity;  // percent
  std::optional<Color> color;
  std::optional<Color> from;
  std::optional<Color> to;
  std::optional<double> angle;
  std::optional<double> distance;
  std::optional<double> size;
  std::optional<double> soften;
  std::optional<double> depth;  // percent
  std::optional<std::string_view> position;
  std::optional<std::string_view> style;
  std::optional<std::string_view> pattern;
};

// The keys' declarations (the grammars of the commands that take effects describe an effect's
// parameters as a whole).
constexpr params::Decl kEnabled = params::flag("enabled").opt();
constexpr params::Decl kBlend = params::text("blend").opt();
constexpr params::Decl kOpacity = params::typed("opacity", "0..100").opt();
constexpr params::Decl kColor = params::color("color").opt();
constexpr params::Decl kFrom = params::color("from").opt();
constexpr params::Decl kTo = params::color("to").opt();
constexpr params::Decl kAngle = params::typed("angle", "°").opt();
constexpr params::Decl kDistance = params::typed("distance", "px").opt();
constexpr params::Decl kSize = params::typed("size", "px").opt();
constexpr params::Decl kSoften = params::typed("soften", "px").opt();
constexpr params::Decl kDepth = params::typed("depth", "%").opt();
constexpr params::Decl kPosition = params::text("position").opt();
constexpr params::Decl kStyle = params::text("style").opt();
constexpr params::Decl kPattern = params::text("pattern").opt();

template <std::optional<Color> EffectKeys::*Member>
std::optional<std::string> read_fx_color(EffectKeys& out, const json::Value& p,
                                         const params::Decl& d) {
  out.*Member = color_of(p, d);
  return std::nullopt;
}

const params::Field<EffectKeys> kEffectFields[] = {
    params::field<&EffectKeys::enabled>(kEnabled),
    params::field<&EffectKeys::blend>(kBlend),
    params::field<&EffectKeys::opacity>(kOpacity),
    params::field(kColor, read_fx_color<&EffectKeys::color>),
    params::field(kFrom, read_fx_color<&EffectKeys::from>),
    params::field(kTo, read_fx_color<&EffectKeys::to>),
    params::field<&EffectKeys::angle>(kAngle),
    params::field<&EffectKeys::distance>(kDistance),
    params::field<&EffectKeys::size>(kSize),
    params::field<&EffectKeys::soften>(kSoften),
    params::field<&EffectKeys::depth>(kDepth),
    params::field<&EffectKeys::position>(kPosition),
    params::field<&EffectKeys::style>(kStyle),
    params::field<&EffectKeys::pattern>(kPattern),
};

void set(float& field, const std::optional<double>& given) {
  if (given) field = static_cast<float>(*given);
}

void set_common(fx::FxCommon& c, const EffectKeys& k) {
  c.enabled = k.enabled.value_or(c.enabled);
  if (k.blend)
    if (const auto mode = commands::blend_from_str(*k.blend)) c.blend = *mode;
  if (k.opacity) c.opacity = std::clamp(static_cast<float>(*k.opacity) / 100.0f, 0.0f, 1.0f);
}

void set_shadow(fx::Shadow& s, const EffectKeys& k) {
  s.color = k.color.value_or(s.color);
  set(s.angle, k.angle);
  set(s.distance, k.distance);
  set(s.size, k.size);
}

void set_glow(fx::Glow& g, const EffectKeys& k) {
  if (k.color) g.paint = fx::FxPaint{*k.color};
  set(g.size, k.size);
}

}  // namespace

std::optional<fx::Effect> effect_from_params(std::string_view kind, const json::Value& params) {
  auto effect = base(kind);
  if (effect) overlay_effect(*effect, params);
  return effect;
}

void overlay_effect(fx::Effect& effect, const json::Value& params) {
  if (!params.is_object()) return;
  const EffectKeys k = *params::read_record<EffectKeys>(params, kEffectFields);
  using E = fx::Effect;
  std::visit(corvanthel_base::overloaded{
                 [&](E::DropShadow& s) {
                   set_common(s.common, k);
                   set_shadow(s, k);
                 },
                 [&](E::InnerShadow& s) {
                   set_common(s.common, k);
                   set_shadow(s, k);
                 },
                 [&](E::OuterGlow& g) {
                   set_common(g.common, k);
                   set_glow(g, k);
                 },
                 [&](E::InnerGlow& g) {
                   set_common(g.common, k);
                   set_glow(g, k);
                 },
                 [&](E::Stroke& s) {
                   set_common(s.common, k);
                   set(s.size, k.size);
                   if (const auto& p = k.position)
                     s.position = *p == "inside"   ? fx::StrokePosition::Inside
                                  : *p == "center" ? fx::StrokePosition::Center
                                                   : fx::StrokePosition::Outside;
                   if (k.color) s.paint = fx::FxPaint{*k.color};
                 },
                 [&](E::ColorOverlay& o) {
                   set_common(o.common, k);
                   o.color = k.color.value_or(o.color);
                 },
                 [&](E::GradientOverlay& o) {
                   set_common(o.common, k);
                   auto& stops = o.gradient.stops;
                   if (!stops.empty()) {
                     stops.front().second = k.from.value_or(stops.front().second);
                     stops.back().second = k.to.value_or(stops.back().second);
                   }
                   set(o.gradient.angle, k.angle);
                 },
                 [&](E::PatternOverlay& o) {
                   set_common(o.common, k);
                   // Looked up by the caller, which binds the id.
                   if (k.pattern) {
                     o.name = std::string(*k.pattern);
                     o.id.clear();
                   }
                 },
                 [&](E::Satin& s) {
                   set_common(s.common, k);
                   s.color = k.color.value_or(s.color);
                   set(s.angle, k.angle);
                   set(s.distance, k.distance);
                   set(s.size, k.size);
                 },
                 [&](E::BevelEmboss& b) {
                   b.enabled = k.enabled.value_or(b.enabled);
                   if (const auto& s = k.style)
                     b.style = *s == "outer"    ? fx::BevelStyle::OuterBevel
                               : *s == "emboss" ? fx::BevelStyle::Emboss
                               : *s == "pillow" ? fx::BevelStyle::PillowEmboss
                               : *s == "stroke" ? fx::BevelStyle::StrokeEmboss
                                                : fx::BevelStyle::InnerBevel;
                   if (k.depth) b.depth = static_cast<float>(*k.depth) / 100.0f;
                   set(b.size, k.size);
                   set(b.soften, k.soften);
                   set(b.angle, k.angle);
                 },
             },
             effect.kind);
}

}  // namespace corvanthel_engine::layer_style
