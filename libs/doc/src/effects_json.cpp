#include "corvanthel_doc/effects_json.hpp"

#include <type_traits>
#include <variant>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_record.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/adjust_json.hpp"

namespace corvanthel_doc {

namespace {

constexpr auto kGradientStyleNames =
    corvanthel_base::enum_names<GradientStyle>("Linear", "Radial", "Angle", "Reflected", "Diamond");

}  // namespace

void write_json(corvanthel_base::json::Writer& w, GradientStyle v) { w.string(kGradientStyleNames.name(v)); }

void write_style_field(corvanthel_base::json::Writer& w, GradientStyle v) {
  w.key("style");
  write_json(w, v);
}

corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                        corvanthel_base::json::Source source, GradientStyle& out) {
  return corvanthel_base::json::read_unit_enum(v, source, kGradientStyleNames, out);
}

}  // namespace corvanthel_doc

namespace corvanthel_doc::effects {

namespace {

using corvanthel_color::write_color_variant;
using json::finite_field;
using json::RecordReader;

constexpr auto kTechniqueNames = corvanthel_base::enum_names<GlowTechnique>("Softer", "Precise");
constexpr auto kSourceNames = corvanthel_base::enum_names<GlowSource>("Center", "Edge");
constexpr auto kPositionNames = corvanthel_base::enum_names<StrokePosition>("Outside", "Inside", "Center");
constexpr auto kBevelStyleNames = corvanthel_base::enum_names<BevelStyle>("OuterBevel", "InnerBevel", "Emboss",
                                                                         "PillowEmboss", "StrokeEmboss");
constexpr auto kBevelTechniqueNames =
    corvanthel_base::enum_names<BevelTechnique>("Smooth", "ChiselHard", "ChiselSoft");

constexpr json::Variant kContourVariants[] = {{"Linear", json::VariantData::Unit},
                                              {"Custom", json::VariantData::Struct}};
constexpr json::Variant kPaintVariants[] = {{"Color", json::VariantData::Newtype},
                                            {"Gradient", json::VariantData::Newtype},
                                            {"Pattern", json::VariantData::Struct}};
constexpr json::Variant kEffectVariants[] = {
    {"DropShadow", json::VariantData::Newtype},      {"InnerShadow", json::VariantData::Newtype},
    {"OuterGlow", json::VariantData::Newtype},       {"InnerGlow", json::VariantData::Newtype},
    {"Stroke", json::VariantData::Newtype},          {"ColorOverlay", json::VariantData::Struct},
    {"GradientOverlay", json::VariantData::Struct},  {"PatternOverlay", json::VariantData::Struct},
    {"Satin", json::VariantData::Newtype},           {"BevelEmboss", json::VariantData::Newtype},
};
static_assert(std::size(kEffectVariants) == std::variant_size_v<decltype(Effect::kind)>);

// Writes `{ "<name>": <record> }`.
template <typename T>
void write_one_key(json::Writer& w, std::string_view name, const T& record) {
  w.begin_object();
  w.key(name);
  write_json(w, record);
  w.end_object();
}

void write_contour_field(json::Writer& w, std::string_view key, const Contour& v) {
  w.key(key);
  write_json(w, v);
}

// Reads a record's fields into a copy and stores it only when every field read.
template <typename T, typename F>
json::Status read_record(const json::Value& v, json::Source source, std::string_view expecting,
                         std::size_t fields, T& out, F&& read) {
  T record{};
  RecordReader r(v, source, expecting, fields);
  read(r, record);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(record);
  return {};
}

}  // namespace

// ---- Writers ---------------------------------------------------------------------------------

void write_json(json::Writer& w, GlowTechnique v) { w.string(kTechniqueNames.name(v)); }
void write_json(json::Writer& w, GlowSource v) { w.string(kSourceNames.name(v)); }
void write_json(json::Writer& w, StrokePosition v) { w.string(kPositionNames.name(v)); }
void write_json(json::Writer& w, BevelStyle v) { w.string(kBevelStyleNames.name(v)); }
void write_json(json::Writer& w, BevelTechnique v) { w.string(kBevelTechniqueNames.name(v)); }

void write_json(json::Writer& w, const FxCommon& v) {
  w.begin_object();
  finite_field(w, "enabled", v.enabled);
  corvanthel_color::blend::write_blend_field(w, v.blend);
  finite_field(w, "opacity", v.opacity);
  w.end_object();
}

void write_json(json::Writer& w, const Contour& v) {
  std::visit(corvanthel_base::overloaded{[&w](const Contour::Linear&) { w.string("Linear"); },
                                         [&w](const Contour::Custom& c) {
                                           w.begin_object();
                                           w.key("Custom");
                                           w.begin_object();
                                           finite_field(w, "name", c.name);
                                           finite_field(w, "points", c.points);
                                           w.end_object();
                                           w.end_object();
                                         }},
             v.kind);
}

void write_json(json::Writer& w, const GlobalLight& v) {
  w.begin_object();
  finite_field(w, "angle", v.angle);
  finite_field(w, "altitude", v.altitude);
  w.end_object();
}

void write_global_light_field(json::Writer& w, const GlobalLight& v) {
  w.key("global_light");
  write_json(w, v);
}

void write_json(json::Writer& w, const Gradient& v) {
  w.begin_object();
  finite_field(w, "stops", v.stops);
  finite_field(w, "opacity_stops", v.opacity_stops);
  write_style_field(w, v.style);
  finite_field(w, "angle", v.angle);
  finite_field(w, "scale", v.scale);
  finite_field(w, "reverse", v.reverse);
  finite_field(w, "align", v.align);
  finite_field(w, "offset", v.offset);
  w.end_object();
}

void write_json(json::Writer& w, const FxPaint& v) {
  std::visit(corvanthel_base::overloaded{[&w](const Color& c) { write_color_variant(w, "Color", c); },
                                         [&w](const Gradient& g) { write_one_key(w, "Gradient", g); },
                                         [&w](const FxPaint::Pattern& p) {
                                           w.begin_object();
                                           w.key("Pattern");
                                           w.begin_object();
                                           finite_field(w, "name", p.name);
                                           finite_field(w, "id", p.id);
                                           finite_field(w, "scale", p.scale);
                                           w.end_object();
                                           w.end_object();
                                         }},
             v.kind);
}

void write_paint_field(json::Writer& w, const FxPaint& v) {
  w.key("paint");
  write_json(w, v);
}

void write_json(json::Writer& w, const Shadow& v) {
  w.begin_object();
  finite_field(w, "common", v.common);
  finite_field(w, "color", v.color);
  finite_field(w, "angle", v.angle);
  finite_field(w, "use_global_light", v.use_global_light);
  finite_field(w, "distance", v.distance);
  finite_field(w, "spread", v.spread);
  finite_field(w, "size", v.size);
  write_contour_field(w, "contour", v.contour);
  finite_field(w, "anti_alias", v.anti_alias);
  finite_field(w, "noise", v.noise);
  finite_field(w, "knocks_out", v.knocks_out);
  w.end_object();
}

void write_json(json::Writer& w, const Glow& v) {
  w.begin_object();
  finite_field(w, "common", v.common);
  write_paint_field(w, v.paint);
  finite_field(w, "technique", v.technique);
  finite_field(w, "spread", v.spread);
  finite_field(w, "size", v.size);
  write_contour_field(w, "contour", v.contour);
  finite_field(w, "anti_alias", v.anti_alias);
  finite_field(w, "range", v.range);
  finite_field(w, "jitter", v.jitter);
  finite_field(w, "noise", v.noise);
  finite_field(w, "source", v.source);
  w.end_object();
}

void write_json(json::Writer& w, const StrokeFx& v) {
  w.begin_object();
  finite_field(w, "common", v.common);
  finite_field(w, "size", v.size);
  finite_field(w, "position", v.position);
  write_paint_field(w, v.paint);
  w.end_object();
}

void write_json(json::Writer& w, const Satin& v) {
  w.begin_object();
  finite_field(w, "common", v.common);
  finite_field(w, "color", v.color);
  finite_field(w, "angle", v.angle);
  finite_field(w, "distance", v.distance);
  finite_field(w, "size", v.size);
  write_contour_field(w, "contour", v.contour);
  finite_field(w, "anti_alias", v.anti_alias);
  finite_field(w, "invert", v.invert);
  w.end_object();
}

void write_json(json::Writer& w, const BevelContour& v) {
  w.begin_object();
  write_contour_field(w, "contour", v.contour);
  finite_field(w, "range", v.range);
  finite_field(w, "anti_alias", v.anti_alias);
  w.end_object();
}

void write_json(json::Writer& w, const BevelTexture& v) {
  w.begin_object();
  finite_field(w, "name", v.name);
  finite_field(w, "id", v.id);
  finite_field(w, "scale", v.scale);
  finite_field(w, "depth", v.depth);
  finite_field(w, "invert", v.invert);
  finite_field(w, "link", v.link);
  finite_field(w, "phase", v.phase);
  w.end_object();
}

void write_json(json::Writer& w, const Bevel& v) {
  w.begin_object();
  finite_field(w, "enabled", v.enabled);
  finite_field(w, "style", v.style);
  finite_field(w, "technique", v.technique);
  finite_field(w, "depth", v.depth);
  finite_field(w, "up", v.up);
  finite_field(w, "size", v.size);
  finite_field(w, "soften", v.soften);
  finite_field(w, "angle", v.angle);
  finite_field(w, "altitude", v.altitude);
  finite_field(w, "use_global_light", v.use_global_light);
  write_contour_field(w, "gloss_contour", v.gloss_contour);
  finite_field(w, "highlight", v.highlight);
  finite_field(w, "highlight_color", v.highlight_color);
  finite_field(w, "shadow", v.shadow);
  finite_field(w, "shadow_color", v.shadow_color);
  finite_field(w, "contour", v.contour);
  finite_field(w, "texture", v.texture);
  w.end_object();
}

void write_json(json::Writer& w, const Effect& v) {
  const std::string_view name = kEffectVariants[v.kind.index()].name;
  std::visit(corvanthel_base::overloaded{
                 [&](const Effect::DropShadow& e) { write_one_key(w, name, static_cast<const Shadow&>(e)); },
                 [&](const Effect::InnerShadow& e) { write_one_key(w, name, static_cast<const Shadow&>(e)); },
                 [&](const Effect::OuterGlow& e) { write_one_key(w, name, static_cast<const Glow&>(e)); },
                 [&](const Effect::InnerGlow& e) { write_one_key(w, name, static_cast<const Glow&>(e)); },
                 [&](const Effect::Stroke& e) { write_one_key(w, name, static_cast<const StrokeFx&>(e)); },
                 [&](const Effect::ColorOverlay& e) {
                   w.begin_object();
                   w.key(name);
                   w.begin_object();
                   finite_field(w, "common", e.common);
                   finite_field(w, "color", e.color);
                   w.end_object();
                   w.end_object();
                 },
                 [&](const Effect::GradientOverlay& e) {
                   w.begin_object();
                   w.key(name);
                   w.begin_object();
                   finite_field(w, "common", e.common);
                   finite_field(w, "gradient", e.gradient);
                   finite_field(w, "dither", e.dither);
                   w.end_object();
                   w.end_object();
                 },
                 [&](const Effect::PatternOverlay& e) {
                   w.begin_object();
                   w.key(name);
                   w.begin_object();
                   finite_field(w, "common", e.common);
                   finite_field(w, "name", e.name);
                   finite_field(w, "id", e.id);
                   finite_field(w, "scale", e.scale);
                   finite_field(w, "angle", e.angle);
                   finite_field(w, "link", e.link);
                   finite_field(w, "phase", e.phase);
                   w.end_object();
                   w.end_object();
                 },
                 [&](const Effect::Satin& e) { write_one_key(w, name, static_cast<const Satin&>(e)); },
                 [&](const Effect::BevelEmboss& e) { write_one_key(w, name, static_cast<const Bevel&>(e)); },
             },
             v.kind);
}

// ---- Readers ---------------------------------------------------------------------------------

json::Status from_json(const json::Value& v, json::Source source, GlowTechnique& out) {
  return json::read_unit_enum(v, source, kTechniqueNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, GlowSource& out) {
  return json::read_unit_enum(v, source, kSourceNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, StrokePosition& out) {
  return json::read_unit_enum(v, source, kPositionNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, BevelStyle& out) {
  return json::read_unit_enum(v, source, kBevelStyleNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, BevelTechnique& out) {
  return json::read_unit_enum(v, source, kBevelTechniqueNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, FxCommon& out) {
  return read_record(v, source, "struct FxCommon", 3, out, [](RecordReader& r, FxCommon& c) {
    r.required("enabled", c.enabled);
    r.required("blend", c.blend);
    r.required("opacity", c.opacity);
  });
}

json::Status from_json(const json::Value& v, json::Source source, Contour& out) {
  auto tagged = json::read_external(v, source, kContourVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  if (tagged->index == 0) {
    out.kind = Contour::Linear{};
    return {};
  }
  Contour::Custom custom;
  CORVANTHEL_JSON_TRY(read_record(*tagged->data, source, "struct variant Contour::Custom", 2, custom,
                                  [](RecordReader& r, Contour::Custom& c) {
                                    r.required("name", c.name);
                                    r.required("points", c.points);
                                  }));
  out.kind = std::move(custom);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, GlobalLight& out) {
  return read_record(v, source, "struct GlobalLight", 2, out, [](RecordReader& r, GlobalLight& g) {
    r.required("angle", g.angle);
    r.required("altitude", g.altitude);
  });
}

json::Status from_json(const json::Value& v, json::Source source, Gradient& out) {
  return read_record(v, source, "struct Gradient", 8, out, [](RecordReader& r, Gradient& g) {
    r.required("stops", g.stops);
    r.required("opacity_stops", g.opacity_stops);
    r.required("style", g.style);
    r.required("angle", g.angle);
    r.required("scale", g.scale);
    r.required("reverse", g.reverse);
    r.required("align", g.align);
    r.required("offset", g.offset);
  });
}

json::Status from_json(const json::Value& v, json::Source source, FxPaint& out) {
  auto tagged = json::read_external(v, source, kPaintVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->index) {
    case 0: {
      Color color;
      CORVANTHEL_JSON_TRY(corvanthel_color::from_json(*tagged->data, source, color));
      out.kind = color;
      return {};
    }
    case 1: {
      Gradient gradient{};
      CORVANTHEL_JSON_TRY(from_json(*tagged->data, source, gradient));
      out.kind = std::move(gradient);
      return {};
    }
    default: {
      FxPaint::Pattern pattern{};
      CORVANTHEL_JSON_TRY(read_record(*tagged->data, source, "struct variant FxPaint::Pattern", 3, pattern,
                                      [](RecordReader& r, FxPaint::Pattern& p) {
                                        r.required("name", p.name);
                                        r.required("id", p.id);
                                        r.required("scale", p.scale);
                                      }));
      out.kind = std::move(pattern);
      return {};
    }
  }
}

json::Status from_json(const json::Value& v, json::Source source, Shadow& out) {
  return read_record(v, source, "struct Shadow", 11, out, [](RecordReader& r, Shadow& s) {
    r.required("common", s.common);
    r.required("color", s.color);
    r.required("angle", s.angle);
    r.required("use_global_light", s.use_global_light);
    r.required("distance", s.distance);
    r.required("spread", s.spread);
    r.required("size", s.size);
    r.required("contour", s.contour);
    r.required("anti_alias", s.anti_alias);
    r.required("noise", s.noise);
    r.required("knocks_out", s.knocks_out);
  });
}

json::Status from_json(const json::Value& v, json::Source source, Glow& out) {
  return read_record(v, source, "struct Glow", 11, out, [](RecordReader& r, Glow& g) {
    r.required("common", g.common);
    r.required("paint", g.paint);
    r.required("technique", g.technique);
    r.required("spread", g.spread);
    r.required("size", g.size);
    r.required("contour", g.contour);
    r.required("anti_alias", g.anti_alias);
    r.required("range", g.range);
    r.required("jitter", g.jitter);
    r.required("noise", g.noise);
    r.required("source", g.source);
  });
}

json::Status from_json(const json::Value& v, json::Source source, StrokeFx& out) {
  return read_record(v, source, "struct StrokeFx", 4, out, [](RecordReader& r, StrokeFx& s) {
    r.required("common", s.common);
    r.required("size", s.size);
    r.required("position", s.position);
    r.required("paint", s.paint);
  });
}

json::Status from_json(const json::Value& v, json::Source source, Satin& out) {
  return read_record(v, source, "struct Satin", 8, out, [](RecordReader& r, Satin& s) {
    r.required("common", s.common);
    r.required("color", s.color);
    r.required("angle", s.angle);
    r.required("distance", s.distance);
    r.required("size", s.size);
    r.required("contour", s.contour);
    r.required("anti_alias", s.anti_alias);
    r.required("invert", s.invert);
  });
}

json::Status from_json(const json::Value& v, json::Source source, BevelContour& out) {
  return read_record(v, source, "struct BevelContour", 3, out, [](RecordReader& r, BevelContour& c) {
    r.required("contour", c.contour);
    r.required("range", c.range);
    r.required("anti_alias", c.anti_alias);
  });
}

json::Status from_json(const json::Value& v, json::Source source, BevelTexture& out) {
  return read_record(v, source, "struct BevelTexture", 7, out, [](RecordReader& r, BevelTexture& t) {
    r.required("name", t.name);
    r.required("id", t.id);
    r.required("scale", t.scale);
    r.required("depth", t.depth);
    r.required("invert", t.invert);
    r.required("link", t.link);
    r.required("phase", t.phase);
  });
}

json::Status from_json(const json::Value& v, json::Source source, Bevel& out) {
  return read_record(v, source, "struct Bevel", 17, out, [](RecordReader& r, Bevel& b) {
    r.required("enabled", b.enabled);
    r.required("style", b.style);
    r.required("technique", b.technique);
    r.required("depth", b.depth);
    r.required("up", b.up);
    r.required("size", b.size);
    r.required("soften", b.soften);
    r.required("angle", b.angle);
    r.required("altitude", b.altitude);
    r.required("use_global_light", b.use_global_light);
    r.required("gloss_contour", b.gloss_contour);
    r.required("highlight", b.highlight);
    r.required("highlight_color", b.highlight_color);
    r.required("shadow", b.shadow);
    r.required("shadow_color", b.shadow_color);
    b.contour.reset();
    r.defaulted("contour", b.contour);
    b.texture.reset();
    r.defaulted("texture", b.texture);
  });
}

namespace {

template <typename Kind, typename Record>
json::Status read_carried(const json::Value& data, json::Source source, Effect& out) {
  Kind kind{};
  CORVANTHEL_JSON_TRY(from_json(data, source, static_cast<Record&>(kind)));
  out.kind = std::move(kind);
  return {};
}

}  // namespace

json::Status from_json(const json::Value& v, json::Source source, Effect& out) {
  auto tagged = json::read_external(v, source, kEffectVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  const json::Value& data = *tagged->data;
  switch (tagged->index) {
    case 0: return read_carried<Effect::DropShadow, Shadow>(data, source, out);
    case 1: return read_carried<Effect::InnerShadow, Shadow>(data, source, out);
    case 2: return read_carried<Effect::OuterGlow, Glow>(data, source, out);
    case 3: return read_carried<Effect::InnerGlow, Glow>(data, source, out);
    case 4: return read_carried<Effect::Stroke, StrokeFx>(data, source, out);
    case 5: {
      Effect::ColorOverlay o{};
      CORVANTHEL_JSON_TRY(read_record(data, source, "struct variant Effect::ColorOverlay", 2, o,
                                      [](RecordReader& r, Effect::ColorOverlay& e) {
                                        r.required("common", e.common);
                                        r.required("color", e.color);
                                      }));
      out.kind = std::move(o);
      return {};
    }
    case 6: {
      Effect::GradientOverlay o{};
      CORVANTHEL_JSON_TRY(read_record(data, source, "struct variant Effect::GradientOverlay", 3, o,
                                      [](RecordReader& r, Effect::GradientOverlay& e) {
                                        r.required("common", e.common);
                                        r.required("gradient", e.gradient);
                                        r.required("dither", e.dither);
                                      }));
      out.kind = std::move(o);
      return {};
    }
    case 7: {
      Effect::PatternOverlay o{};
      CORVANTHEL_JSON_TRY(read_record(data, source, "struct variant Effect::PatternOverlay", 7, o,
                                      [](RecordReader& r, Effect::PatternOverlay& e) {
                                        r.required("common", e.common);
                                        r.required("name", e.name);
                                        r.required("id", e.id);
                                        r.required("scale", e.scale);
                                        e.angle = 0.0f;
                                        r.defaulted("angle", e.angle);
                                        e.link = true;
                                        r.defaulted("link", e.link);
                                        e.phase = {0.0f, 0.0f};
                                        r.defaulted("phase", e.phase);
                                      }));
      out.kind = std::move(o);
      return {};
    }
    case 8: return read_carried<Effect::Satin, Satin>(data, source, out);
    default: return read_carried<Effect::BevelEmboss, Bevel>(data, source, out);
  }
}

}  // namespace corvanthel_doc::effects
