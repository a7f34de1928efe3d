// Layer effects descriptors read into the document's layer style.
#include "corvanthel_io/effects_map.hpp"

#include "gradient_bake.hpp"

namespace corvanthel_io::effects_map {
namespace {

namespace psd = corvanthel_psd;
namespace fx = corvanthel_doc::effects;
using blocks::bool_value;
using blocks::get;
using blocks::object_value;
using corvanthel_color::ColorMode;

constexpr std::pair<std::string_view, BlendMode> kBlendIds[] = {
    {"Nrml", BlendMode::Normal},
    {"Dslv", BlendMode::Dissolve},
    {"Drkn", BlendMode::Darken},
    {"Mltp", BlendMode::Multiply},
    {"CBrn", BlendMode::ColorBurn},
    {"linearBurn", BlendMode::LinearBurn},
    {"darkerColor", BlendMode::DarkerColor},
    {"Lghn", BlendMode::Lighten},
    {"Scrn", BlendMode::Screen},
    {"CDdg", BlendMode::ColorDodge},
    {"linearDodge", BlendMode::LinearDodge},
    {"lighterColor", BlendMode::LighterColor},
    {"Ovrl", BlendMode::Overlay},
    {"SftL", BlendMode::SoftLight},
    {"HrdL", BlendMode::HardLight},
    {"vividLight", BlendMode::VividLight},
    {"linearLight", BlendMode::LinearLight},
    {"pinLight", BlendMode::PinLight},
    {"hardMix", BlendMode::HardMix},
    {"Dfrn", BlendMode::Difference},
    {"Xclu", BlendMode::Exclusion},
    {"blendSubtraction", BlendMode::Subtract},
    {"blendDivide", BlendMode::Divide},
    {"H   ", BlendMode::Hue},
    {"Strt", BlendMode::Saturation},
    {"Clr ", BlendMode::Color},
    {"Lmns", BlendMode::Luminosity},
    {"passThrough", BlendMode::PassThrough},
    {"normal", BlendMode::Normal},
    {"dissolve", BlendMode::Dissolve},
    {"darken", BlendMode::Darken},
    {"multiply", BlendMode::Multiply},
    {"colorBurn", BlendMode::ColorBurn},
    {"lighten", BlendMode::Lighten},
    {"screen", BlendMode::Screen},
    {"colorDodge", BlendMode::ColorDodge},
    {"overlay", BlendMode::Overlay},
    {"softLight", BlendMode::SoftLight},
    {"hardLight", BlendMode::HardLight},
    {"difference", BlendMode::Difference},
    {"exclusion", BlendMode::Exclusion},
    {"hue", BlendMode::Hue},
    {"saturation", BlendMode::Saturation},
    {"color", BlendMode::Color},
    {"luminosity", BlendMode::Luminosity},
};

fx::Color rgb(float r, float g, float b) { return fx::Color{ColorMode::Rgb, {r, g, b, 0}, 1.0f}; }

float number(Items items, std::string_view key, float def) {
  const auto n = blocks::num(get(items, key));
  return n ? static_cast<float>(*n) : def;
}
float percent(Items items, std::string_view key, float def_percent) {
  return blocks::percent_value(items, key, def_percent / 100.0f);
}
std::string text(Items items, std::string_view key) {
  const Value* v = get(items, key);
  const auto* t = v ? v->as<Value::Text>() : nullptr;
  return t ? t->text.to_string_lossy() : std::string();
}
std::optional<BlendMode> blend_of(Items items, std::string_view key) {
  const auto id = blocks::enum_of(items, key);
  return id ? blend_from_id(*id) : std::nullopt;
}

}  // namespace

std::optional<std::size_t> kind_index(std::string_view key) {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i].single == key || (!kKinds[i].multi.empty() && kKinds[i].multi == key)) return i;
  return std::nullopt;
}

std::size_t kind_of(const Effect& effect) {
  // Effect variants in declaration order to their kind-table rows.
  constexpr std::size_t kRows[] = {0, 1, 2, 3, 9, 6, 7, 8, 5, 4};
  return kRows[effect.kind.index()];
}

std::optional<BlendMode> blend_from_id(std::string_view id) {
  for (const auto& [name, mode] : kBlendIds)
    if (name == id) return mode;
  return std::nullopt;
}

std::optional<Style> parse_lfx2(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  psd::Reader r(bytes.subspan(4));
  auto vd = psd::VersionedDescriptor::read(r);
  if (!vd) return std::nullopt;
  return effects_from_desc(vd->descriptor.items);
}

Style effects_from_desc(Items items) {
  Style out{bool_value(items, "masterFXSwitch", true), {}};
  for (const Kind& kind : kKinds) {
    std::vector<const Descriptor*> found;
    const Value* multi = kind.multi.empty() ? nullptr : get(items, kind.multi);
    if (const auto* list = multi ? multi->as<Value::List>() : nullptr) {
      for (const Value& v : list->values)
        if (const auto* o = v.as<Value::Object>()) found.push_back(&o->descriptor);
    } else if (const Descriptor* one = object_value(items, kind.single)) {
      found.push_back(one);
    }
    for (const Descriptor* d : found) {
      if (!bool_value(d->items, "present", true)) continue;
      if (auto e = parse_one(kind.single, *d)) out.second.push_back(std::move(*e));
    }
  }
  return out;
}

FxCommon common(Items items, BlendMode blend, float opacity) {
  FxCommon c;
  c.enabled = bool_value(items, "enab", true);
  c.blend = blend_of(items, "Md  ").value_or(blend);
  c.opacity = blocks::percent_value(items, "Opct", opacity);
  return c;
}

fx::Color color(Items items) {
  const Descriptor* d = object_value(items, "Clr ");
  const auto c = d ? blocks::color_from_desc(*d) : std::nullopt;
  return c ? *c : rgb(0, 0, 0);
}

Contour contour(Items items, std::string_view key) {
  const Descriptor* d = object_value(items, key);
  if (!d) return Contour{Contour::Linear{}};
  Contour::Custom custom;
  custom.name = text(d->items, "Nm  ");
  const Value* crv = get(d->items, "Crv ");
  const auto* list = crv ? crv->as<Value::List>() : nullptr;
  if (!list) return Contour{Contour::Linear{}};
  for (const Value& v : list->values) {
    const auto* o = v.as<Value::Object>();
    if (!o) continue;
    custom.points.push_back({number(o->descriptor.items, "Hrzn", 0.0f) / 255.0f,
                             number(o->descriptor.items, "Vrtc", 0.0f) / 255.0f});
  }
  if (custom.points.empty()) return Contour{Contour::Linear{}};
  const bool identity = custom.points.size() == 2 && custom.points[0].input == 0.0f &&
                        custom.points[0].output == 0.0f && custom.points[1].input == 1.0f &&
                        custom.points[1].output == 1.0f;
  if (identity && (custom.name.empty() || custom.name == "Linear"))
    return Contour{Contour::Linear{}};
  return Contour{std::move(custom)};
}

Gradient gradient_from(Items items) {
  Gradient g;
  const Descriptor* grad = object_value(items, "Grad");
  if (grad) {
    blocks::RawStops raw = blocks::gradient_stops_raw(grad->items);
    const Value* named = get(items, "gradientsInterpolationMethod");
    const auto id = named && named->as<Value::Enum>()
                        ? blocks::enum_of(items, "gradientsInterpolationMethod")
                        : blocks::enum_of(items, "gs99");
    const auto method =
        gradient_bake::method_from_code(id ? std::optional<std::string_view>(*id) : std::nullopt);
    if (raw.stops.size() >= 2 && !raw.noise)
      raw.stops = gradient_bake::bake(std::move(raw.stops), raw.midpoints, method, raw.smoothness);
    g.stops = std::move(raw.stops);
    g.opacity_stops = std::move(raw.opacity_stops);
  }
  if (g.stops.empty()) g.stops = {{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
  g.style = static_cast<corvanthel_doc::GradientStyle>(blocks::gradient_style(items));
  g.angle = number(items, "Angl", 90.0f);
  g.scale = percent(items, "Scl ", 100.0f);
  g.reverse = bool_value(items, "Rvrs", false);
  g.align = bool_value(items, "Algn", true);
  g.offset = {0.0f, 0.0f};
  if (const Descriptor* ofst = object_value(items, "Ofst"))
    g.offset = {percent(ofst->items, "Hrzn", 0.0f), percent(ofst->items, "Vrtc", 0.0f)};
  return g;
}

Shadow parse_shadow(Items items, bool inner) {
  Shadow s;
  s.common = common(items, BlendMode::Multiply, 0.75f);
  s.color = color(items);
  s.angle = number(items, "lagl", 120.0f);
  s.use_global_light = bool_value(items, "uglg", true);
  s.distance = number(items, "Dstn", 5.0f);
  s.spread = percent(items, "Ckmt", 0.0f);
  s.size = number(items, "blur", 5.0f);
  s.contour = contour(items, "TrnS");
  s.anti_alias = bool_value(items, "AntA", false);
  s.noise = percent(items, "Nose", 0.0f);
  s.knocks_out = inner ? false : bool_value(items, "layerConceals", true);
  return s;
}

Glow parse_glow(Items items, bool inner) {
  Glow g;
  g.common = common(items, BlendMode::Screen, 0.75f);
  if (get(items, "Grad"))
    g.paint = fx::FxPaint{gradient_from(items)};
  else
    g.paint = fx::FxPaint{color(items)};
  g.technique = blocks::enum_of(items, "GlwT") == "PrBL" ? fx::GlowTechnique::Precise
                                                         : fx::GlowTechnique::Softer;
  g.spread = percent(items, "Ckmt", 0.0f);
  g.size = number(items, "blur", 5.0f);
  g.contour = contour(items, "TrnS");
  g.anti_alias = bool_value(items, "AntA", false);
  g.range = percent(items, "Inpr", 50.0f);
  g.jitter = percent(items, "ShdN", 0.0f);
  g.noise = percent(items, "Nose", 0.0f);
  g.source = inner && blocks::enum_of(items, "glwS") == "SrcC" ? fx::GlowSource::Center
                                                               : fx::GlowSource::Edge;
  return g;
}

Bevel parse_bevel(Items items) {
  Bevel b;
  b.enabled = bool_value(items, "enab", true);
  const auto style = blocks::enum_of(items, "bvlS");
  b.style = style == "OtrB"           ? fx::BevelStyle::OuterBevel
            : style == "Embs"         ? fx::BevelStyle::Emboss
            : style == "PlEb"         ? fx::BevelStyle::PillowEmboss
            : style == "strokeEmboss" ? fx::BevelStyle::StrokeEmboss
                                      : fx::BevelStyle::InnerBevel;
  const auto tech = blocks::enum_of(items, "bvlT");
  b.technique = tech == "PrBL"   ? fx::BevelTechnique::ChiselHard
                : tech == "Slmt" ? fx::BevelTechnique::ChiselSoft
                                 : fx::BevelTechnique::Smooth;
  b.depth = percent(items, "srgR", 100.0f);
  b.up = blocks::enum_of(items, "bvlD") != "Out ";
  b.size = number(items, "blur", 5.0f);
  b.soften = number(items, "Sftn", 0.0f);
  b.angle = number(items, "lagl", 120.0f);
  b.altitude = number(items, "Lald", 30.0f);
  b.use_global_light = bool_value(items, "uglg", true);
  b.gloss_contour = contour(items, "TrnS");
  b.highlight = {true, blend_of(items, "hglM").value_or(BlendMode::Screen),
                 percent(items, "hglO", 75.0f)};
  const Descriptor* hc = object_value(items, "hglC");
  const auto hcol = hc ? blocks::color_from_desc(*hc) : std::nullopt;
  b.highlight_color = hcol ? *hcol : rgb(1, 1, 1);
  b.shadow = {true, blend_of(items, "sdwM").value_or(BlendMode::Multiply),
              percent(items, "sdwO", 75.0f)};
  const Descriptor* sc = object_value(items, "sdwC");
  const auto scol = sc ? blocks::color_from_desc(*sc) : std::nullopt;
  b.shadow_color = scol ? *scol : rgb(0, 0, 0);
  if (bool_value(items, "useShape", false) && get(items, "useShape")->as<Value::Boolean>())
    b.contour = fx::BevelContour{contour(items, "MpgS"), percent(items, "Inpr", 50.0f),
                                 bool_value(items, "AntA", false)};
  if (bool_value(items, "useTexture", false)) {
    fx::BevelTexture t;
    std::tie(t.name, t.id) = blocks::pattern_ref(items);
    const auto place = blocks::pattern_placement(items);
    t.link = place.link;
    t.phase = {place.phase_x, place.phase_y};
    t.scale = percent(items, "Scl ", 100.0f);
    t.depth = percent(items, "textureDepth", 100.0f);
    t.invert = bool_value(items, "InvT", false);
    b.texture = std::move(t);
  }
  return b;
}

StrokeFx parse_stroke(const Descriptor& desc) {
  const Items items = desc.items;
  StrokeFx s;
  s.common = common(items, BlendMode::Normal, 1.0f);
  const Value* pnt = get(items, "PntT");
  const auto* e = pnt ? pnt->as<Value::Enum>() : nullptr;
  if (e && e->value.matches("Ptrn")) {
    auto [name, id] = blocks::pattern_ref(items);
    s.paint = fx::FxPaint{
        fx::FxPaint::Pattern{std::move(name), std::move(id), percent(items, "Scl ", 100.0f)}};
  } else if (e && e->value.matches("GrFl")) {
    s.paint = fx::FxPaint{gradient_from(items)};
  } else {
    s.paint = fx::FxPaint{color(items)};
  }
  s.size = number(items, "Sz  ", 3.0f);
  const auto pos = blocks::enum_of(items, "Styl");
  s.position = pos == "InsF"   ? fx::StrokePosition::Inside
               : pos == "CtrF" ? fx::StrokePosition::Center
                               : fx::StrokePosition::Outside;
  return s;
}

std::optional<Effect> parse_one(std::string_view key, const Descriptor& desc) {
  const Items items = desc.items;
  if (key == "DrSh") return Effect{Effect::DropShadow{parse_shadow(items, false)}};
  if (key == "IrSh") return Effect{Effect::InnerShadow{parse_shadow(items, true)}};
  if (key == "OrGl") return Effect{Effect::OuterGlow{parse_glow(items, false)}};
  if (key == "IrGl") return Effect{Effect::InnerGlow{parse_glow(items, true)}};
  if (key == "ebbl") return Effect{Effect::BevelEmboss{parse_bevel(items)}};
  if (key == "ChFX") {
    fx::Satin s;
    s.common = common(items, BlendMode::Multiply, 0.5f);
    s.color = color(items);
    s.angle = number(items, "lagl", 19.0f);
    s.distance = number(items, "Dstn", 11.0f);
    s.size = number(items, "blur", 14.0f);
    s.contour = contour(items, "MpgS");
    s.anti_alias = bool_value(items, "AntA", false);
    s.invert = bool_value(items, "Invr", false);
    return Effect{Effect::Satin{s}};
  }
  if (key == "SoFi")
    return Effect{Effect::ColorOverlay{common(items, BlendMode::Normal, 1.0f), color(items)}};
  if (key == "GrFl")
    return Effect{Effect::GradientOverlay{common(items, BlendMode::Normal, 1.0f),
                                          gradient_from(items), bool_value(items, "Dthr", false)}};
  if (key == "patternFill") {
    Effect::PatternOverlay p;
    p.common = common(items, BlendMode::Normal, 1.0f);
    std::tie(p.name, p.id) = blocks::pattern_ref(items);
    const auto place = blocks::pattern_placement(items);
    p.angle = place.angle;
    p.link = place.link;
    p.phase = {place.phase_x, place.phase_y};
    p.scale = percent(items, "Scl ", 100.0f);
    return Effect{std::move(p)};
  }
  if (key == "FrFX") return Effect{Effect::Stroke{parse_stroke(desc)}};
  return std::nullopt;
}

}  // namespace corvanthel_io::effects_map
