/*
 * Writes an adjustment as a JSON tree and reads and writes single curve points. to_json visits the
 * variant inside the adjustment, and overload resolution picks the fields function for the kind it
 * holds; the result is then wrapped in an object whose one key is the kind's name. Small helpers
 * write the parts that several kinds share, such as level channels, curves and fixed-size arrays.
 * Nothing is kept between calls, but the key names are the record's format, so changing one
 * changes what readers of the JSON must expect.
 */
#include "corvanthel_engine/records/adjustment.hpp"

#include <variant>

#include "common.hpp"
#include "corvanthel_base/overloaded.hpp"

namespace corvanthel_engine::records {

namespace adjust = corvanthel_doc::adjust;
using detail::number;
using detail::numbers;

namespace {


json::Value levels_channel(const adjust::LevelsChannel& c) {
  return json::Object{{"in_black", number(c.in_black)},
                      {"in_white", number(c.in_white)},
                      {"gamma", number(c.gamma)},
                      {"out_black", number(c.out_black)},
                      {"out_white", number(c.out_white)}};
}

// Keeps the points in their stored order and neither sorts them nor drops duplicates; an empty
// curve gives an empty array.
json::Value curve(const std::vector<adjust::CurvePoint>& points) {
  json::Array a;
  a.reserve(points.size());
  for (const adjust::CurvePoint& p : points) a.push_back(to_json(p));
  return a;
}

json::Value hue_range(const adjust::HueRange& r) {
  return json::Object{{"hue", number(r.hue)},
                      {"saturation", number(r.saturation)},
                      {"lightness", number(r.lightness)},
                      {"bounds", numbers(r.bounds)}};
}

// Writes the name of the space, not its enum number, so reordering the enum does not change the
// output.
json::Value tone_space(adjust::ToneSpace space) { return json::Value(adjust::name(space)); }

// Maps a fixed-size array to a JSON array of the same length, calling write once for each item in
// order. write may be a plain function such as curve or a lambda.
template <typename T, std::size_t N, typename F>
json::Value each(const std::array<T, N>& items, F&& write) {
  json::Array a;
  a.reserve(N);
  for (const T& item : items) a.push_back(write(item));
  return a;
}

json::Value fields(const adjust::Adjustment::BrightnessContrast& v) {
  return json::Object{{"brightness", number(v.brightness)}, {"contrast", number(v.contrast)}, {"legacy", v.legacy}};
}
json::Value fields(const adjust::Adjustment::Levels& v) {
  return json::Object{{"master", levels_channel(v.master)},
                      {"per_channel", each(v.per_channel, levels_channel)},
                      {"space", tone_space(v.space)},
                      {"black", levels_channel(v.black)}};
}
json::Value fields(const adjust::Adjustment::Curves& v) {
  return json::Object{{"master", curve(v.master)},
                      {"per_channel", each(v.per_channel, curve)},
                      {"space", tone_space(v.space)},
                      {"black", curve(v.black)}};
}
json::Value fields(const adjust::Adjustment::Exposure& v) {
  return json::Object{{"exposure", number(v.exposure)}, {"offset", number(v.offset)}, {"gamma", number(v.gamma)}};
}
json::Value fields(const adjust::Adjustment::Vibrance& v) {
  return json::Object{{"vibrance", number(v.vibrance)}, {"saturation", number(v.saturation)}};
}
json::Value fields(const adjust::Adjustment::HueSaturation& v) {
  return json::Object{{"hue", number(v.hue)},
                      {"saturation", number(v.saturation)},
                      {"lightness", number(v.lightness)},
                      {"colorize", v.colorize},
                      {"ranges", each(v.ranges, hue_range)}};
}
json::Value fields(const adjust::Adjustment::ColorBalance& v) {
  return json::Object{{"shadows", numbers(v.shadows)},
                      {"midtones", numbers(v.midtones)},
                      {"highlights", numbers(v.highlights)},
                      {"preserve_luminosity", v.preserve_luminosity}};
}
json::Value fields(const adjust::Adjustment::BlackWhite& v) {
  // The tint key is present even without a tint and then holds a default json::Value, unlike the
  // optional keys below, which are left out.
  return json::Object{{"weights", numbers(v.weights)}, {"tint", v.tint ? numbers(*v.tint) : json::Value()}};
}
json::Value fields(const adjust::Adjustment::PhotoFilter& v) {
  return json::Object{{"color", numbers(v.color)},
                      {"density", number(v.density)},
                      {"preserve_luminosity", v.preserve_luminosity}};
}
json::Value fields(const adjust::Adjustment::ChannelMixer& v) {
  json::Object o{{"matrix", each(v.matrix, [](const auto& row) { return numbers(row); })},
                 {"monochrome", v.monochrome}};
  // The key is added only when there is a CMYK matrix, so its absence tells a reader that there is
  // none.
  if (v.cmyk) o.insert_or_assign("cmyk", each(*v.cmyk, [](const auto& row) { return numbers(row); }));
  return o;
}
json::Value fields(const adjust::Adjustment::ColorLookup& v) {
  // Stays a default json::Value without a table, so a missing table differs from one that is
  // present but empty, which gives an empty array.
  json::Value lut;
  if (v.lut) {
    json::Array a;
    a.reserve(v.lut->size());
    for (float f : *v.lut) a.push_back(number(f));
    // A large table makes this array long, so it is moved here and again into the object instead
    // of being copied.
    lut = std::move(a);
  }
  return json::Object{{"name", v.name},
                      {"lut", std::move(lut)},
                      {"size", v.size},
                      {"tetrahedral", v.tetrahedral},
                      {"dither", v.dither}};
}
json::Value fields(const adjust::Adjustment::Posterize& v) { return json::Object{{"levels", v.levels}}; }
json::Value fields(const adjust::Adjustment::Threshold& v) { return json::Object{{"level", number(v.level)}}; }
json::Value fields(const adjust::Adjustment::GradientMap& v) {
  json::Array stops;
  stops.reserve(v.stops.size());
  // Each stop becomes a two-element array with the position first, for example [0.5, [r, g, b]].
  for (const auto& [position, rgb] : v.stops) stops.push_back(json::Array{number(position), numbers(rgb)});
  json::Object o{{"stops", std::move(stops)}, {"reverse", v.reverse}, {"dither", v.dither}};
  // As with the CMYK matrix of the channel mixer, an empty list adds no key.
  if (!v.ink_stops.empty()) {
    json::Array inks;
    inks.reserve(v.ink_stops.size());
    for (const auto& [position, ink] : v.ink_stops) inks.push_back(json::Array{number(position), numbers(ink)});
    o.insert_or_assign("ink_stops", std::move(inks));
  }
  return o;
}
json::Value fields(const adjust::Adjustment::SelectiveColor& v) {
  return json::Object{{"relative", v.relative},
                      {"adjustments", each(v.adjustments, [](const auto& row) { return numbers(row); })}};
}
json::Value fields(const adjust::Adjustment::Unsupported& v) {
  json::Array raw;
  raw.reserve(v.raw.size());
  // The raw bytes are written one number per element, so three bytes give an array of three, and
  // the data of an unsupported kind is kept in full.
  for (std::uint8_t b : v.raw) raw.push_back(json::Value(b));
  return json::Object{{"psd_key", v.psd_key}, {"raw", std::move(raw)}};
}

}  // namespace

// Reads into a local point and assigns out only after finish succeeds, so a failed read leaves the
// caller's value untouched.
json::Status from_json(const json::Value& v, json::Source source, adjust::CurvePoint& out) {
  adjust::CurvePoint p;
  // The 2 matches the number of fields read below and has to change with them.
  json::RecordReader r(v, source, "struct CurvePoint", 2);
  r.required("input", p.input);
  r.required("output", p.output);
  CORVANTHEL_JSON_TRY(r.finish());
  out = p;
  return {};
}

json::Value to_json(const adjust::CurvePoint& point) {
  return json::Object{{"input", number(point.input)}, {"output", number(point.output)}};
}

json::Value to_json(const adjust::Adjustment& adjustment) {
  // Invert has no settings, so it is written as a bare string, while the other kinds become an
  // object such as {"Posterize": {...}}, with the key taken from kind_name.
  if (std::holds_alternative<adjust::Adjustment::Invert>(adjustment.kind)) return json::Value("Invert");
  json::Value inner = std::visit(
      corvanthel_base::overloaded{[](const adjust::Adjustment::Invert&) { return json::Value(); },
                 [](const auto& kind) { return fields(kind); }},
      adjustment.kind);
  json::Object o;
  o.insert_or_assign(adjust::kind_name(adjustment), std::move(inner));
  return o;
}

}  // namespace corvanthel_engine::records
