/*
 * Builds layer effects from a kind name and JSON parameters, and changes existing effects in the
 * same way. The parameters are first read into one flat EffectKeys record through a field table;
 * then the setter for the effect's kind copies over the keys it knows. Keys that were not given
 * mostly leave the effect as it is, so a new effect is simply its built-in starting values with
 * the same overlay applied. Parameters use percentages and hex colours, while the effects store
 * fractions and float channels, and the setters convert between them. A separate table gives the
 * default parameters of each kind in the units of the JSON.
 */
#include "layer/layer_style.hpp"

#include <algorithm>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_rows.hpp"

namespace corvanthel_engine::layer_style {

namespace fx = corvanthel_doc::effects;
namespace json = corvanthel_base::json;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::blend::BlendMode;

namespace {

// Channels run from 0 to 1; the fourth channel is unused for RGB and the alpha is opaque.
Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

// Effects made here start out enabled.
fx::FxCommon common(BlendMode blend, float opacity) { return {true, blend, opacity}; }

// The values are positional, so their order has to follow the fields of fx::Shadow. Opacity is a
// fraction here, 0.75 for 75 percent.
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

// Shared by both glow kinds and positional like the shadow. The blue channel 190/255 is the "be"
// of the "#ffffbe" that effect_defaults reports.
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

// The starting effect of a kind, before any parameter is applied. Kind names are matched exactly,
// and an unknown one gives nothing, which effect_from_params passes on to its caller.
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
  // The gradient starts with two stops, so set_gradient_overlay has a distinct first and last stop
  // to recolour.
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
  // Filled field by field instead of by position. The highlight and the shadow each have their own
  // blend mode and opacity.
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

// Two hex digits of either case as 0 to 255: "be" is 11 * 16 + 14 = 190. A pair with a character
// that is no hex digit counts as 0.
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

// Accepts a hex string or an array of channels; anything else gives nothing, which callers take as
// "keep the present colour".
std::optional<Color> color_value(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->is_string()) {
    std::string_view t = v->as_string();
    while (t.starts_with('#')) t.remove_prefix(1);
    // Only the first six digits are used, so in "#ff8000cc" the last two are ignored and the
    // colour is 1.0, about 0.502 and 0.
    if (t.size() < 6) return std::nullopt;
    return rgb(float(hex_pair(t[0], t[1])) / 255.0f, float(hex_pair(t[2], t[3])) / 255.0f,
               float(hex_pair(t[4], t[5])) / 255.0f);
  }
  // Array channels are taken as they stand, without division by 255 or clamping: [1, 0.5, 0] is
  // orange. An entry that is not a number becomes 0, and entries after the third are ignored.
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
// mode or an unknown name changes nothing.
struct EffectKeys {
  // The string views and JSON pointers in this record own nothing, so it must not outlive the
  // parameters it was read from. Fields marked as percent hold the number as given; the setters
  // divide by 100.
  std::optional<bool> enabled;
  std::optional<std::string_view> blend;
  std::optional<double> opacity;  // percent
  std::optional<Color> color;
  // "from" is present (any value, null included): a stroke's paint becomes a gradient.
  const json::Value* from_given = nullptr;
  std::optional<Color> from;
  std::optional<Color> to;
  std::optional<double> angle;
  std::optional<bool> use_global_light;
  std::optional<double> distance;
  // Drop shadows and outer glows read `spread`, inner ones read `choke`; both end up in the
  // effect's single spread field.
  std::optional<double> spread;  // percent
  std::optional<double> choke;   // percent
  std::optional<double> size;
  // A contour name for shadows and glows, a flag for a bevel.
  const json::Value* contour = nullptr;
  std::optional<double> noise;  // percent
  std::optional<bool> knocks_out;
  std::optional<std::string_view> technique;
  std::optional<double> range;  // percent
  std::optional<std::string_view> source;
  std::optional<std::string_view> position;
  std::optional<std::string_view> style;
  std::optional<double> scale;  // percent
  std::optional<bool> reverse;
  std::optional<bool> dither;
  std::optional<std::string_view> pattern;
  std::optional<bool> link;
  std::optional<double> phase_x;
  std::optional<double> phase_y;
  std::optional<bool> invert;
  std::optional<double> depth;  // percent
  std::optional<std::string_view> direction;
  std::optional<double> soften;
  std::optional<double> altitude;
  std::optional<std::string_view> gloss_contour;
  std::optional<std::string_view> contour_name;
  std::optional<double> contour_range;  // percent
  std::optional<std::string_view> texture;
  std::optional<double> texture_scale;  // percent
  std::optional<double> texture_depth;  // percent
  std::optional<bool> texture_invert;
  std::optional<bool> texture_link;
};

// One reader for every plain colour key, with the member to fill as a template argument. A value
// that is no colour leaves the member empty and reports no error, so the setter keeps what the
// effect has.
template <std::optional<Color> EffectKeys::*Member>
std::optional<std::string> read_fx_color(EffectKeys& out, const json::Value& p,
                                         const params::Decl& d) {
  out.*Member = color_value(params::value_of(p, d));
  return std::nullopt;
}

// The stroke's gradient start: present with any value; its colour when it is one.
std::optional<std::string> read_from(EffectKeys& out, const json::Value& p, const params::Decl& d) {
  out.from_given = params::value_of(p, d);
  out.from = color_value(out.from_given);
  return std::nullopt;
}

// Declared loosely because the meaning depends on the kind: a curve name for shadows and glows, a
// boolean for a bevel. The setters test the type themselves.
constexpr params::Decl kContourKey = params::json("contour");
// Names a gradient style for strokes and gradient overlays, but a bevel shape for bevels, so it is
// read as free text.
constexpr params::Decl kStyleKey = params::text("style");
constexpr params::Decl kScaleKey = params::typed("scale", "%");

namespace d = decls;
using K = EffectKeys;
// Links each parameter key to its EffectKeys member. A new key needs a member, a row here and a
// setter that uses it; without the row the member stays empty.
const params::Field<EffectKeys> kEffectFields[] = {
    params::field<&K::enabled>(d::kEnabled),
    params::field<&K::blend>(d::kBlend),
    params::field<&K::opacity>(d::kOpacity),
    params::field(d::kColor, read_fx_color<&K::color>),
    params::field(d::kFrom, read_from),
    params::field(d::kTo, read_fx_color<&K::to>),
    params::field<&K::angle>(d::kAngle),
    params::field<&K::use_global_light>(d::kUseGlobalLight),
    params::field<&K::distance>(d::kDistance),
    params::field<&K::spread>(d::kSpread),
    params::field<&K::choke>(d::kChoke),
    params::field<&K::size>(d::kSize),
    params::field<&K::contour>(kContourKey),
    params::field<&K::noise>(d::kNoise),
    params::field<&K::knocks_out>(d::kKnocksOut),
    params::field<&K::technique>(d::kTechnique),
    params::field<&K::range>(d::kRange),
    params::field<&K::source>(d::kSource),
    params::field<&K::position>(d::kPosition),
    params::field<&K::style>(kStyleKey),
    params::field<&K::scale>(kScaleKey),
    params::field<&K::reverse>(d::kReverse),
    params::field<&K::dither>(d::kDither),
    params::field<&K::pattern>(d::kPattern),
    params::field<&K::link>(d::kLink),
    params::field<&K::phase_x>(d::kPhaseX),
    params::field<&K::phase_y>(d::kPhaseY),
    params::field<&K::invert>(d::kInvert),
    params::field<&K::depth>(d::kDepth),
    params::field<&K::direction>(d::kDirection),
    params::field<&K::soften>(d::kSoften),
    params::field<&K::altitude>(d::kAltitude),
    params::field<&K::gloss_contour>(d::kGlossContour),
    params::field<&K::contour_name>(d::kContourCurve),
    params::field<&K::contour_range>(d::kContourRange),
    params::field<&K::texture>(d::kTexture),
    params::field<&K::texture_scale>(d::kTextureScale),
    params::field<&K::texture_depth>(d::kTextureDepth),
    params::field<&K::texture_invert>(d::kTextureInvert),
    params::field<&K::texture_link>(d::kTextureLink),
};

// Both overloads write only when a value was given. This one narrows to float and does not clamp.
void set(float& field, const std::optional<double>& given) {
  if (given) field = static_cast<float>(*given);
}

void set(bool& field, const std::optional<bool>& given) {
  if (given) field = *given;
}

// Turns a percentage into a fraction and then clamps it: with limits 0 and 1, 40 becomes 0.4 and
// 150 becomes 1.
float percent(double value, float lo, float hi) {
  return std::clamp(static_cast<float>(value / 100.0), lo, hi);
}

// The limits apply only to a value that was given; the present field is left alone, even if it
// lies outside them.
void set_percent(float& field, const std::optional<double>& given, float lo, float hi) {
  if (given) field = percent(*given, lo, hi);
}

// The part shared by the kinds that have an FxCommon. An unknown blend name leaves the mode as it
// is.
void set_common(fx::FxCommon& c, const EffectKeys& k) {
  c.enabled = k.enabled.value_or(c.enabled);
  if (k.blend)
    if (const auto mode = commands::blend_from_str(*k.blend)) c.blend = *mode;
  set_percent(c.opacity, k.opacity, 0.0f, 1.0f);
}

// The type test matters because the same key may hold a bevel's boolean. An unknown curve name
// keeps the present contour.
void set_contour_from(const EffectKeys& k, fx::Contour& contour) {
  if (k.contour && k.contour->is_string())
    if (auto found = builtin_contour(k.contour->as_string())) contour = std::move(*found);
}

// `inner` selects the key behind the spread, and keeps knocks_out from being changed on an inner
// shadow, which has no such parameter.
void set_shadow(fx::Shadow& s, const EffectKeys& k, bool inner) {
  s.color = k.color.value_or(s.color);
  set(s.angle, k.angle);
  set(s.use_global_light, k.use_global_light);
  set(s.distance, k.distance);
  set_percent(s.spread, inner ? k.choke : k.spread, 0.0f, 1.0f);
  set(s.size, k.size);
  set_contour_from(k, s.contour);
  set_percent(s.noise, k.noise, 0.0f, 1.0f);
  if (!inner) set(s.knocks_out, k.knocks_out);
}

void set_glow(fx::Glow& g, const EffectKeys& k, bool inner) {
  // A given colour replaces the whole paint, so a glow painted with a gradient becomes a plain
  // colour.
  if (k.color) g.paint = fx::FxPaint{*k.color};
  // Any technique other than "precise" selects Softer; only an absent key keeps the present one.
  if (k.technique)
    g.technique = *k.technique == "precise" ? fx::GlowTechnique::Precise : fx::GlowTechnique::Softer;
  set_percent(g.spread, inner ? k.choke : k.spread, 0.0f, 1.0f);
  set(g.size, k.size);
  set_contour_from(k, g.contour);
  // The lower limit keeps the range above zero: 0 percent is stored as 0.01.
  set_percent(g.range, k.range, 0.01f, 1.0f);
  set_percent(g.noise, k.noise, 0.0f, 1.0f);
  // An outer glow ignores the source key. For an inner one, anything but "center" means the edge.
  if (inner && k.source)
    g.source = *k.source == "center" ? fx::GlowSource::Center : fx::GlowSource::Edge;
}

void set_stroke(fx::StrokeFx& s, const EffectKeys& k) {
  set(s.size, k.size);
  // Position names are matched exactly, and one that is not known counts as outside.
  if (const auto& p = k.position)
    s.position = *p == "inside"   ? fx::StrokePosition::Inside
                 : *p == "center" ? fx::StrokePosition::Center
                                  : fx::StrokePosition::Outside;
  // A given "from" makes a gradient and wins over `color`. The gradient is built anew, so keys
  // left out take the fixed fallbacks here, not the values of an earlier gradient: with only
  // "from" set to red, it runs linearly from red to white at 90 degrees.
  if (k.from_given) {
    fx::Gradient g{{{0.0f, k.from.value_or(rgb(0, 0, 0))}, {1.0f, k.to.value_or(rgb(1, 1, 1))}},
                   {},
                   gradient_style(k.style.value_or("linear")),
                   static_cast<float>(k.angle.value_or(90.0)),
                   static_cast<float>(k.scale.value_or(100.0) / 100.0),
                   k.reverse.value_or(false),
                   true,
                   {0.0f, 0.0f}};
    s.paint = fx::FxPaint{std::move(g)};
  } else if (k.color) {
    s.paint = fx::FxPaint{*k.color};
  }
}

void set_gradient_overlay(fx::Effect::GradientOverlay& o, const EffectKeys& k) {
  auto& stops = o.gradient.stops;
  // Only the end stops are recoloured; their positions and the stops between them stay. With a
  // single stop both lines hit the same one, so `to` wins over `from`. An empty list must be
  // skipped, as front() and back() need an element.
  if (!stops.empty()) {
    stops.front().second = k.from.value_or(stops.front().second);
    stops.back().second = k.to.value_or(stops.back().second);
  }
  if (k.style) o.gradient.style = gradient_style(*k.style);
  set(o.gradient.angle, k.angle);
  // Scale is kept between 1 percent and 1000 percent, so it cannot reach zero.
  set_percent(o.gradient.scale, k.scale, 0.01f, 10.0f);
  set(o.gradient.reverse, k.reverse);
  set(o.dither, k.dither);
}

void set_pattern_overlay(fx::Effect::PatternOverlay& o, const EffectKeys& k) {
  // Looked up by the caller, which binds the id.
  if (k.pattern) {
    o.name = std::string(*k.pattern);
    o.id.clear();
  }
  set_percent(o.scale, k.scale, 0.01f, 10.0f);
  set(o.angle, k.angle);
  set(o.link, k.link);
  set(o.phase.first, k.phase_x);
  set(o.phase.second, k.phase_y);
}

// A bevel has no FxCommon of its own, so the blend, opacity and colour keys do not reach its
// highlight and shadow.
void set_bevel(fx::Bevel& b, const EffectKeys& k) {
  b.enabled = k.enabled.value_or(b.enabled);
  // A style that matches none of the four names becomes an inner bevel; a missing key keeps the
  // present style.
  if (const auto& s = k.style)
    b.style = *s == "outer"    ? fx::BevelStyle::OuterBevel
              : *s == "emboss" ? fx::BevelStyle::Emboss
              : *s == "pillow" ? fx::BevelStyle::PillowEmboss
              : *s == "stroke" ? fx::BevelStyle::StrokeEmboss
                               : fx::BevelStyle::InnerBevel;
  if (const auto& t = k.technique)
    b.technique = *t == "chiselHard"   ? fx::BevelTechnique::ChiselHard
                  : *t == "chiselSoft" ? fx::BevelTechnique::ChiselSoft
                                       : fx::BevelTechnique::Smooth;
  // Depth is divided by 100 but not clamped, so 250 is stored as 2.5.
  if (k.depth) b.depth = static_cast<float>(*k.depth / 100.0);
  // Everything except "down" counts as up.
  if (k.direction) b.up = *k.direction != "down";
  set(b.size, k.size);
  set(b.soften, k.soften);
  set(b.angle, k.angle);
  set(b.altitude, k.altitude);
  set(b.use_global_light, k.use_global_light);
  if (k.gloss_contour)
    if (auto found = builtin_contour(*k.gloss_contour)) b.gloss_contour = std::move(*found);
  // Three cases: true builds a new contour, false removes it, and with no boolean given a curve
  // name changes only a contour that already exists.
  if (k.contour && k.contour->is_bool()) {
    if (k.contour->as_bool()) {
      // A missing name means the linear curve. An unknown one ends up there too, because a default
      // fx::Contour is what builtin_contour returns for "linear".
      auto curve = builtin_contour(k.contour_name.value_or("Linear"));
      b.contour = fx::BevelContour{curve ? std::move(*curve) : fx::Contour{},
                                   percent(k.contour_range.value_or(50.0), 0.01f, 1.0f), false};
    } else {
      b.contour.reset();
    }
  } else if (b.contour && k.contour_name) {
    if (auto found = builtin_contour(*k.contour_name)) b.contour->contour = std::move(*found);
  }
  // The texture is rebuilt whenever a name is given, so scale, depth, invert and link fall back to
  // their defaults unless they come along with it. Without a name those keys change nothing. Depth
  // may be negative: -250 percent is stored as -2.5.
  if (k.texture && !k.texture->empty()) {
    const std::string name(*k.texture);
    b.texture = fx::BevelTexture{name,
                                 name,
                                 percent(k.texture_scale.value_or(100.0), 0.01f, 10.0f),
                                 percent(k.texture_depth.value_or(100.0), -10.0f, 10.0f),
                                 k.texture_invert.value_or(false),
                                 k.texture_link.value_or(true),
                                 {0.0f, 0.0f}};
  }
}

// Each key is inserted or overwritten, so if a key were listed twice the later value would stay.
json::Object defaults_of(std::initializer_list<std::pair<const char*, json::Value>> entries) {
  json::Object o;
  for (const auto& [key, value] : entries) o.insert_or_assign(key, value);
  return o;
}

json::Value u(std::uint64_t n) { return json::Value(n); }

}  // namespace

// Parameters that are not an object give no colour, just like a missing key or a value that is no
// colour.
std::optional<Color> color_of(const json::Value& params, std::string_view key) {
  return params.is_object() ? color_value(params.find(key)) : std::nullopt;
}

// Looks up a curve by name. "linear" is matched in any case and gives the default contour; the
// other names must match exactly and give custom points that carry the name along. An unknown name
// gives nothing, so that callers can tell it from the linear curve.
std::optional<fx::Contour> builtin_contour(std::string_view name) {
  const std::string lower = file_cmds::ascii_lower(name);
  if (lower == "linear") return fx::Contour{};
  using P = corvanthel_doc::adjust::CurvePoint;
  const auto custom = [&](std::vector<P> points) {
    return fx::Contour{fx::Contour::Custom{std::string(name), std::move(points)}};
  };
  if (name == "Cone") return custom({{0, 0}, {0.5f, 1}, {1, 1}});
  if (name == "Cone (Inverted)") return custom({{0, 1}, {0.5f, 0}, {1, 0}});
  if (name == "Domed") return custom({{0, 0}, {0.25f, 1}, {0.75f, 1}, {1, 0}});
  if (name == "Domed (Inverted)") return custom({{0, 1}, {0.25f, 0}, {0.75f, 0}, {1, 1}});
  if (name == "Diagonal (Descending)") return custom({{0, 1}, {1, 0}});
  return std::nullopt;
}

// Ignores the case of the name and cannot fail: "Radial" and "radial" are the same, and an unknown
// name means linear.
corvanthel_doc::GradientStyle gradient_style(std::string_view name) {
  using S = corvanthel_doc::GradientStyle;
  const std::string lower = file_cmds::ascii_lower(name);
  if (lower == "radial") return S::Radial;
  if (lower == "angle") return S::Angle;
  if (lower == "reflected") return S::Reflected;
  if (lower == "diamond") return S::Diamond;
  return S::Linear;
}

// Indexes by the position of the active alternative, so kKinds has to list the names in the order
// of the variant's alternatives.
std::string_view kind_of(const fx::Effect& effect) { return kKinds[effect.kind.index()]; }

namespace overlay {

// Reads the full record but applies only enabled, blend and opacity, for callers that hold just
// the common part of an effect.
void common(fx::FxCommon& c, const json::Value& params) {
  if (!params.is_object()) return;
  set_common(c, *params::read_record<EffectKeys>(params, kEffectFields));
}

void set_contour(const json::Value& params, fx::Contour& contour) {
  if (!params.is_object()) return;
  set_contour_from(*params::read_record<EffectKeys>(params, kEffectFields), contour);
}

}  // namespace overlay

// An unknown kind gives nothing. If the parameters are not an object, overlay_effect returns at
// once and the result is the plain starting effect.
std::optional<fx::Effect> effect_from_params(std::string_view kind, const json::Value& params) {
  auto effect = base(kind);
  if (effect) overlay_effect(*effect, params);
  return effect;
}

void overlay_effect(fx::Effect& effect, const json::Value& params) {
  if (!params.is_object()) return;
  // Read once, before the kind is known; keys that the kind does not use are ignored. The record
  // points into `params`, which stays alive for the whole call.
  const EffectKeys k = *params::read_record<EffectKeys>(params, kEffectFields);
  using E = fx::Effect;
  // Each alternative of the variant needs a handler here, so a new kind must be added to this
  // visit as well as to `base`.
  std::visit(corvanthel_base::overloaded{
                 [&](E::DropShadow& s) {
                   set_common(s.common, k);
                   set_shadow(s, k, false);
                 },
                 [&](E::InnerShadow& s) {
                   set_common(s.common, k);
                   set_shadow(s, k, true);
                 },
                 [&](E::OuterGlow& g) {
                   set_common(g.common, k);
                   set_glow(g, k, false);
                 },
                 [&](E::InnerGlow& g) {
                   set_common(g.common, k);
                   set_glow(g, k, true);
                 },
                 [&](E::Stroke& s) {
                   set_common(s.common, k);
                   set_stroke(s, k);
                 },
                 [&](E::ColorOverlay& o) {
                   set_common(o.common, k);
                   o.color = k.color.value_or(o.color);
                 },
                 [&](E::GradientOverlay& o) {
                   set_common(o.common, k);
                   set_gradient_overlay(o, k);
                 },
                 [&](E::PatternOverlay& o) {
                   set_common(o.common, k);
                   set_pattern_overlay(o, k);
                 },
                 [&](E::Satin& s) {
                   set_common(s.common, k);
                   s.color = k.color.value_or(s.color);
                   set(s.angle, k.angle);
                   set(s.distance, k.distance);
                   set(s.size, k.size);
                   set(s.invert, k.invert);
                 },
                 [&](E::BevelEmboss& b) { set_bevel(b, k); },
             },
             effect.kind);
}

// Values are in the form the parameters take, not the form the effect stores: an opacity of 75
// here is read by set_percent as 0.75. An unknown kind gives an empty object.
json::Object effect_defaults(std::string_view kind) {
  const json::Value yes(true);
  const auto text = [](const char* t) { return json::Value(t); };
  if (kind == "dropShadow" || kind == "innerShadow") {
    json::Object o = defaults_of({{"blend", text("Multiply")},
                                  {"color", text("#000000")},
                                  {"opacity", u(75)},
                                  {"angle", u(120)},
                                  {"useGlobalLight", yes},
                                  {"distance", u(5)},
                                  {"size", u(5)},
                                  {"contour", text("Linear")},
                                  {"noise", u(0)}});
    // The two shadow kinds differ in the key that feeds their spread, and only the drop shadow has
    // knocksOut, matching what set_shadow reads.
    if (kind == "dropShadow") {
      o.insert_or_assign("spread", u(0));
      o.insert_or_assign("knocksOut", yes);
    } else {
      o.insert_or_assign("choke", u(0));
    }
    return o;
  }
  if (kind == "outerGlow" || kind == "innerGlow") {
    json::Object o = defaults_of({{"blend", text("Screen")},
                                  {"opacity", u(75)},
                                  {"color", text("#ffffbe")},
                                  {"size", u(5)},
                                  {"contour", text("Linear")},
                                  {"noise", u(0)}});
    // The split follows set_glow, where the source key has an effect only on an inner glow and the
    // spread comes from `choke` there.
    if (kind == "outerGlow") {
      o.insert_or_assign("spread", u(0));
      o.insert_or_assign("range", u(50));
    } else {
      o.insert_or_assign("source", text("edge"));
      o.insert_or_assign("choke", u(0));
    }
    return o;
  }
  if (kind == "stroke")
    return defaults_of({{"size", u(3)},
                        {"position", text("outside")},
                        {"blend", text("Normal")},
                        {"opacity", u(100)},
                        {"color", text("#000000")}});
  if (kind == "colorOverlay")
    return defaults_of({{"blend", text("Normal")}, {"color", text("#ff0000")}, {"opacity", u(100)}});
  // "from" and "to" stand for the first and last stop of the gradient; a scale of 100 is stored as
  // 1.0.
  if (kind == "gradientOverlay")
    return defaults_of({{"blend", text("Normal")},
                        {"opacity", u(100)},
                        {"from", text("#000000")},
                        {"to", text("#ffffff")},
                        {"reverse", json::Value(false)},
                        {"style", text("linear")},
                        {"angle", u(90)},
                        {"scale", u(100)}});
  if (kind == "patternOverlay")
    return defaults_of({{"blend", text("Normal")},
                        {"opacity", u(100)},
                        {"pattern", text("")},
                        {"angle", u(0)},
                        {"scale", u(100)},
                        {"link", yes}});
  if (kind == "satin")
    return defaults_of({{"blend", text("Multiply")},
                        {"color", text("#000000")},
                        {"opacity", u(50)},
                        {"angle", u(19)},
                        {"distance", u(11)},
                        {"size", u(14)},
                        {"invert", yes}});
  // Lists no blend, opacity or colour, because set_bevel does not read them.
  if (kind == "bevelEmboss")
    return defaults_of({{"style", text("inner")},
                        {"depth", u(100)},
                        {"direction", text("up")},
                        {"size", u(5)},
                        {"soften", u(0)},
                        {"angle", u(120)},
                        {"useGlobalLight", yes},
                        {"altitude", u(30)}});
  return {};
}

}  // namespace corvanthel_engine::layer_style
