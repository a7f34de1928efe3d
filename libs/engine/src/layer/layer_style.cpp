#include "layer/layer_style.hpp"

#include <algorithm>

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

std::optional<float> number(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  if (!v || !v->is_number()) return std::nullopt;
  return float(commands::number_of(*v));
}

std::optional<std::string_view> text(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string_view(v->as_string());
}

void set(float& field, const json::Value& params, std::string_view key) {
  if (const auto n = number(params, key)) field = *n;
}

void set_color(Color& field, const json::Value& params, std::string_view key) {
  if (const auto c = color_of(params, key)) field = *c;
}

void set_common(fx::FxCommon& c, const json::Value& params) {
  if (const json::Value* v = params.find("enabled"); v && v->is_bool()) c.enabled = v->as_bool();
  if (const auto name = text(params, "blend"))
    if (const auto mode = commands::blend_from_str(*name)) c.blend = *mode;
  if (const auto o = number(params, "opacity")) c.opacity = std::clamp(*o / 100.0f, 0.0f, 1.0f);
}

void set_shadow(fx::Shadow& s, const json::Value& params) {
  set_color(s.color, params, "color");
  set(s.angle, params, "angle");
  set(s.distance, params, "distance");
  set(s.size, params, "size");
}

void set_glow(fx::Glow& g, const json::Value& params) {
  if (const auto c = color_of(params, "color")) g.paint = fx::FxPaint{*c};
  set(g.size, params, "size");
}

}  // namespace

std::optional<Color> color_of(const json::Value& params, std::string_view key) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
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

std::optional<fx::Effect> effect_from_params(std::string_view kind, const json::Value& params) {
  auto effect = base(kind);
  if (effect) overlay_effect(*effect, params);
  return effect;
}

void overlay_effect(fx::Effect& effect, const json::Value& params) {
  if (!params.is_object()) return;
  using E = fx::Effect;
  std::visit(corvanthel_base::overloaded{
                 [&](E::DropShadow& s) {
                   set_common(s.common, params);
                   set_shadow(s, params);
                 },
                 [&](E::InnerShadow& s) {
                   set_common(s.common, params);
                   set_shadow(s, params);
                 },
                 [&](E::OuterGlow& g) {
                   set_common(g.common, params);
                   set_glow(g, params);
                 },
                 [&](E::InnerGlow& g) {
                   set_common(g.common, params);
                   set_glow(g, params);
                 },
                 [&](E::Stroke& s) {
                   set_common(s.common, params);
                   set(s.size, params, "size");
                   if (const auto p = text(params, "position"))
                     s.position = *p == "inside"   ? fx::StrokePosition::Inside
                                  : *p == "center" ? fx::StrokePosition::Center
                                                   : fx::StrokePosition::Outside;
                   if (const auto c = color_of(params, "color")) s.paint = fx::FxPaint{*c};
                 },
                 [&](E::ColorOverlay& o) {
                   set_common(o.common, params);
                   set_color(o.color, params, "color");
                 },
                 [&](E::GradientOverlay& o) {
                   set_common(o.common, params);
                   auto& stops = o.gradient.stops;
                   if (!stops.empty()) {
                     set_color(stops.front().second, params, "from");
                     set_color(stops.back().second, params, "to");
                   }
                   set(o.gradient.angle, params, "angle");
                 },
                 [&](E::PatternOverlay& o) {
                   set_common(o.common, params);
                   // Looked up by the caller, which binds the id.
                   if (const auto name = text(params, "pattern")) {
                     o.name = std::string(*name);
                     o.id.clear();
                   }
                 },
                 [&](E::Satin& s) {
                   set_common(s.common, params);
                   set_color(s.color, params, "color");
                   set(s.angle, params, "angle");
                   set(s.distance, params, "distance");
                   set(s.size, params, "size");
                 },
                 [&](E::BevelEmboss& b) {
                   if (const json::Value* v = params.find("enabled"); v && v->is_bool())
                     b.enabled = v->as_bool();
                   if (const auto s = text(params, "style"))
                     b.style = *s == "outer"    ? fx::BevelStyle::OuterBevel
                               : *s == "emboss" ? fx::BevelStyle::Emboss
                               : *s == "pillow" ? fx::BevelStyle::PillowEmboss
                               : *s == "stroke" ? fx::BevelStyle::StrokeEmboss
                                                : fx::BevelStyle::InnerBevel;
                   if (const auto d = number(params, "depth")) b.depth = *d / 100.0f;
                   set(b.size, params, "size");
                   set(b.soften, params, "soften");
                   set(b.angle, params, "angle");
                 },
             },
             effect.kind);
}

}  // namespace corvanthel_engine::layer_style
