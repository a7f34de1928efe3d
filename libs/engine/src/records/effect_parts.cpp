#include "corvanthel_engine/records/effect_parts.hpp"

#include <variant>

#include "common.hpp"
#include "corvanthel_doc/adjust_json.hpp"
#include "corvanthel_engine/records/basic.hpp"

namespace corvanthel_engine::records {

namespace fx = corvanthel_doc::effects;
using corvanthel_doc::GradientStyle;
using detail::number;

namespace {

// The names of the document model's own enumerations.
const auto kGradientStyleNames =
    detail::names_from<GradientStyle, 5>([](GradientStyle v) { return corvanthel_doc::name(v); });
const auto kGlowTechniqueNames = detail::names_from<fx::GlowTechnique, 2>([](auto v) { return fx::name(v); });
const auto kGlowSourceNames = detail::names_from<fx::GlowSource, 2>([](auto v) { return fx::name(v); });
const auto kStrokePositionNames = detail::names_from<fx::StrokePosition, 3>([](auto v) { return fx::name(v); });
const auto kBevelStyleNames = detail::names_from<fx::BevelStyle, 5>([](auto v) { return fx::name(v); });
const auto kBevelTechniqueNames = detail::names_from<fx::BevelTechnique, 3>([](auto v) { return fx::name(v); });

constexpr json::Variant kContourVariants[] = {{"Linear", json::VariantData::Unit},
                                              {"Custom", json::VariantData::Struct}};
constexpr json::Variant kPaintVariants[] = {{"Color", json::VariantData::Newtype},
                                            {"Gradient", json::VariantData::Newtype},
                                            {"Pattern", json::VariantData::Struct}};

// The data of a struct variant must be an object.
json::Status require_object(const json::Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct variant"));
  return {};
}

// A pair of two numbers: an opacity stop or an offset.
json::Status read_float_pair(const json::Value& v, json::Source source, std::pair<float, float>& out) {
  return json::from_json(v, source, out);
}
json::Value float_pair(const std::pair<float, float>& p) { return json::Array{number(p.first), number(p.second)}; }

auto reader() {
  return [](const json::Value& v, json::Source s, auto& out) { return from_json(v, s, out); };
}

}  // namespace

json::Status from_json(const json::Value& v, json::Source source, fx::FxCommon& out) {
  fx::FxCommon c{};
  json::RecordReader r(v, source, "struct FxCommon", 3);
  r.required("enabled", c.enabled);
  r.required("blend", c.blend, reader());
  r.required("opacity", c.opacity);
  CORVANTHEL_JSON_TRY(r.finish());
  out = c;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, fx::Gradient& out) {
  fx::Gradient g{};
  json::RecordReader r(v, source, "struct Gradient", 8);
  r.required("stops", g.stops, reader());
  r.required("opacity_stops", g.opacity_stops, [](const json::Value& e, json::Source s, auto& stops) {
    return detail::read_list(e, s, stops, read_float_pair);
  });
  r.required("style", g.style, reader());
  r.required("angle", g.angle);
  r.required("scale", g.scale);
  r.required("reverse", g.reverse);
  r.required("align", g.align);
  r.required("offset", g.offset, read_float_pair);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(g);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, fx::Contour& out) {
  auto tagged = json::read_external(v, kContourVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  if (tagged->index == 0) {
    out = fx::Contour{fx::Contour::Linear{}};
    return {};
  }
  CORVANTHEL_JSON_TRY(require_object(*tagged->data));
  fx::Contour::Custom custom;
  json::RecordReader r(*tagged->data, source, "struct variant Contour::Custom", 2);
  r.required("name", custom.name);
  r.required("points", custom.points, [](const json::Value& e, json::Source s, auto& points) {
    return detail::read_list(e, s, points, reader());
  });
  CORVANTHEL_JSON_TRY(r.finish());
  out = fx::Contour{std::move(custom)};
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, fx::FxPaint& out) {
  auto tagged = json::read_external(v, kPaintVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  const json::Value& data = *tagged->data;
  switch (tagged->index) {
    case 0: {
      Color color;
      CORVANTHEL_JSON_TRY(from_json(data, source, color));
      out = fx::FxPaint{color};
      return {};
    }
    case 1: {
      fx::Gradient gradient{};
      CORVANTHEL_JSON_TRY(from_json(data, source, gradient));
      out = fx::FxPaint{std::move(gradient)};
      return {};
    }
    default: {
      CORVANTHEL_JSON_TRY(require_object(data));
      fx::FxPaint::Pattern pattern{};
      json::RecordReader r(data, source, "struct variant FxPaint::Pattern", 3);
      r.required("name", pattern.name);
      r.required("id", pattern.id);
      r.required("scale", pattern.scale);
      CORVANTHEL_JSON_TRY(r.finish());
      out = fx::FxPaint{std::move(pattern)};
      return {};
    }
  }
}

json::Status from_json(const json::Value& v, json::Source source, fx::BevelContour& out) {
  fx::BevelContour c{};
  json::RecordReader r(v, source, "struct BevelContour", 3);
  r.required("contour", c.contour, reader());
  r.required("range", c.range);
  r.required("anti_alias", c.anti_alias);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(c);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, fx::BevelTexture& out) {
  fx::BevelTexture t{};
  json::RecordReader r(v, source, "struct BevelTexture", 7);
  r.required("name", t.name);
  r.required("id", t.id);
  r.required("scale", t.scale);
  r.required("depth", t.depth);
  r.required("invert", t.invert);
  r.required("link", t.link);
  r.required("phase", t.phase, read_float_pair);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(t);
  return {};
}

template <typename T>
static json::Status read_optional(const json::Value& v, json::Source source, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  CORVANTHEL_JSON_TRY(from_json(v, source, inner));
  out = std::move(inner);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, std::optional<fx::BevelContour>& out) {
  return read_optional(v, source, out);
}
json::Status from_json(const json::Value& v, json::Source source, std::optional<fx::BevelTexture>& out) {
  return read_optional(v, source, out);
}

json::Status from_json(const json::Value& v, json::Source, GradientStyle& out) {
  return detail::read_enum(v, kGradientStyleNames, out);
}
json::Status from_json(const json::Value& v, json::Source, fx::GlowTechnique& out) {
  return detail::read_enum(v, kGlowTechniqueNames, out);
}
json::Status from_json(const json::Value& v, json::Source, fx::GlowSource& out) {
  return detail::read_enum(v, kGlowSourceNames, out);
}
json::Status from_json(const json::Value& v, json::Source, fx::StrokePosition& out) {
  return detail::read_enum(v, kStrokePositionNames, out);
}
json::Status from_json(const json::Value& v, json::Source, fx::BevelStyle& out) {
  return detail::read_enum(v, kBevelStyleNames, out);
}
json::Status from_json(const json::Value& v, json::Source, fx::BevelTechnique& out) {
  return detail::read_enum(v, kBevelTechniqueNames, out);
}

json::Value to_json(const fx::FxCommon& v) {
  return json::Object{{"enabled", v.enabled}, {"blend", to_json(v.blend)}, {"opacity", number(v.opacity)}};
}

json::Value to_json(const fx::Gradient& v) {
  json::Array opacity_stops;
  opacity_stops.reserve(v.opacity_stops.size());
  for (const auto& stop : v.opacity_stops) opacity_stops.push_back(float_pair(stop));
  return json::Object{{"stops", to_json(v.stops)},
                      {"opacity_stops", std::move(opacity_stops)},
                      {"style", to_json(v.style)},
                      {"angle", number(v.angle)},
                      {"scale", number(v.scale)},
                      {"reverse", v.reverse},
                      {"align", v.align},
                      {"offset", float_pair(v.offset)}};
}

json::Value to_json(const fx::Contour& v) {
  if (std::holds_alternative<fx::Contour::Linear>(v.kind)) return json::Value("Linear");
  const auto& custom = std::get<fx::Contour::Custom>(v.kind);
  json::Array points;
  points.reserve(custom.points.size());
  for (const auto& p : custom.points) points.push_back(to_json(p));
  return json::Object{{"Custom", json::Object{{"name", custom.name}, {"points", std::move(points)}}}};
}

json::Value to_json(const fx::FxPaint& v) {
  json::Object o;
  switch (v.kind.index()) {
    case 0: o.insert_or_assign("Color", to_json(std::get<0>(v.kind))); break;
    case 1: o.insert_or_assign("Gradient", to_json(std::get<1>(v.kind))); break;
    default: {
      const auto& p = std::get<2>(v.kind);
      o.insert_or_assign("Pattern", json::Object{{"name", p.name}, {"id", p.id}, {"scale", number(p.scale)}});
    }
  }
  return o;
}

json::Value to_json(const fx::BevelContour& v) {
  return json::Object{{"contour", to_json(v.contour)}, {"range", number(v.range)}, {"anti_alias", v.anti_alias}};
}

json::Value to_json(const fx::BevelTexture& v) {
  return json::Object{{"name", v.name},     {"id", v.id},         {"scale", number(v.scale)},
                      {"depth", number(v.depth)}, {"invert", v.invert}, {"link", v.link},
                      {"phase", float_pair(v.phase)}};
}

json::Value to_json(const std::optional<fx::BevelContour>& v) { return v ? to_json(*v) : json::Value(); }
json::Value to_json(const std::optional<fx::BevelTexture>& v) { return v ? to_json(*v) : json::Value(); }

json::Value to_json(GradientStyle v) { return json::Value(kGradientStyleNames.name(v)); }
json::Value to_json(fx::GlowTechnique v) { return json::Value(kGlowTechniqueNames.name(v)); }
json::Value to_json(fx::GlowSource v) { return json::Value(kGlowSourceNames.name(v)); }
json::Value to_json(fx::StrokePosition v) { return json::Value(kStrokePositionNames.name(v)); }
json::Value to_json(fx::BevelStyle v) { return json::Value(kBevelStyleNames.name(v)); }
json::Value to_json(fx::BevelTechnique v) { return json::Value(kBevelTechniqueNames.name(v)); }

}  // namespace corvanthel_engine::records
