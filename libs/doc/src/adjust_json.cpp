#include "corvanthel_doc/adjust_json.hpp"

#include <memory>
#include <string_view>
#include <variant>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_record.hpp"
#include "corvanthel_base/overloaded.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::adjust {

namespace {

constexpr auto kToneSpaceNames = corvanthel_base::enum_names<ToneSpace>("Rgb", "Cmyk", "Lab");

// The kinds in the order of the variant; only Invert carries no fields.
constexpr json::Variant kKinds[] = {
    {"BrightnessContrast", json::VariantData::Struct},
    {"Levels", json::VariantData::Struct},
    {"Curves", json::VariantData::Struct},
    {"Exposure", json::VariantData::Struct},
    {"Vibrance", json::VariantData::Struct},
    {"HueSaturation", json::VariantData::Struct},
    {"ColorBalance", json::VariantData::Struct},
    {"BlackWhite", json::VariantData::Struct},
    {"PhotoFilter", json::VariantData::Struct},
    {"ChannelMixer", json::VariantData::Struct},
    {"ColorLookup", json::VariantData::Struct},
    {"Invert", json::VariantData::Unit},
    {"Posterize", json::VariantData::Struct},
    {"Threshold", json::VariantData::Struct},
    {"GradientMap", json::VariantData::Struct},
    {"SelectiveColor", json::VariantData::Struct},
    {"Unsupported", json::VariantData::Struct},
};
static_assert(std::size(kKinds) == std::variant_size_v<decltype(Adjustment::kind)>);

using json::finite_field;

void write_fields(json::Writer& w, const Adjustment::BrightnessContrast& v) {
  finite_field(w, "brightness", v.brightness);
  finite_field(w, "contrast", v.contrast);
  finite_field(w, "legacy", v.legacy);
}
void write_fields(json::Writer& w, const Adjustment::Levels& v) {
  finite_field(w, "master", v.master);
  finite_field(w, "per_channel", v.per_channel);
  write_tone_space_field(w, v.space);
  finite_field(w, "black", v.black);
}
void write_fields(json::Writer& w, const Adjustment::Curves& v) {
  finite_field(w, "master", v.master);
  finite_field(w, "per_channel", v.per_channel);
  write_tone_space_field(w, v.space);
  finite_field(w, "black", v.black);
}
void write_fields(json::Writer& w, const Adjustment::Exposure& v) {
  finite_field(w, "exposure", v.exposure);
  finite_field(w, "offset", v.offset);
  finite_field(w, "gamma", v.gamma);
}
void write_fields(json::Writer& w, const Adjustment::Vibrance& v) {
  finite_field(w, "vibrance", v.vibrance);
  finite_field(w, "saturation", v.saturation);
}
void write_fields(json::Writer& w, const Adjustment::HueSaturation& v) {
  finite_field(w, "hue", v.hue);
  finite_field(w, "saturation", v.saturation);
  finite_field(w, "lightness", v.lightness);
  finite_field(w, "colorize", v.colorize);
  finite_field(w, "ranges", v.ranges);
}
void write_fields(json::Writer& w, const Adjustment::ColorBalance& v) {
  finite_field(w, "shadows", v.shadows);
  finite_field(w, "midtones", v.midtones);
  finite_field(w, "highlights", v.highlights);
  finite_field(w, "preserve_luminosity", v.preserve_luminosity);
}
void write_fields(json::Writer& w, const Adjustment::BlackWhite& v) {
  finite_field(w, "weights", v.weights);
  finite_field(w, "tint", v.tint);
}
void write_fields(json::Writer& w, const Adjustment::PhotoFilter& v) {
  finite_field(w, "color", v.color);
  finite_field(w, "density", v.density);
  finite_field(w, "preserve_luminosity", v.preserve_luminosity);
}
void write_fields(json::Writer& w, const Adjustment::ChannelMixer& v) {
  finite_field(w, "matrix", v.matrix);
  finite_field(w, "monochrome", v.monochrome);
  if (v.cmyk) finite_field(w, "cmyk", *v.cmyk);
}
void write_fields(json::Writer& w, const Adjustment::ColorLookup& v) {
  finite_field(w, "name", v.name);
  w.key("lut");
  if (v.lut) {
    json::write_finite(w, *v.lut);
  } else {
    w.null();
  }
  finite_field(w, "size", v.size);
  finite_field(w, "tetrahedral", v.tetrahedral);
  finite_field(w, "dither", v.dither);
}
void write_fields(json::Writer& w, const Adjustment::Posterize& v) { finite_field(w, "levels", v.levels); }
void write_fields(json::Writer& w, const Adjustment::Threshold& v) { finite_field(w, "level", v.level); }
void write_fields(json::Writer& w, const Adjustment::GradientMap& v) {
  finite_field(w, "stops", v.stops);
  finite_field(w, "reverse", v.reverse);
  finite_field(w, "dither", v.dither);
  if (!v.ink_stops.empty()) finite_field(w, "ink_stops", v.ink_stops);
}
void write_fields(json::Writer& w, const Adjustment::SelectiveColor& v) {
  finite_field(w, "relative", v.relative);
  finite_field(w, "adjustments", v.adjustments);
}
void write_fields(json::Writer& w, const Adjustment::Unsupported& v) {
  finite_field(w, "psd_key", v.psd_key);
  finite_field(w, "raw", v.raw);
}

// ---- Readers of the kinds' fields ----------------------------------------------------------

using json::RecordReader;

json::Status read_fields(RecordReader& r, Adjustment::BrightnessContrast& v) {
  r.required("brightness", v.brightness);
  r.required("contrast", v.contrast);
  r.required("legacy", v.legacy);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::Levels& v) {
  r.required("master", v.master);
  r.required("per_channel", v.per_channel);
  v.space = ToneSpace::Rgb;
  r.defaulted("space", v.space);
  v.black = LevelsChannel::identity();
  r.defaulted("black", v.black);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::Curves& v) {
  r.required("master", v.master);
  r.required("per_channel", v.per_channel);
  v.space = ToneSpace::Rgb;
  r.defaulted("space", v.space);
  v.black.clear();
  r.defaulted("black", v.black);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::Exposure& v) {
  r.required("exposure", v.exposure);
  r.required("offset", v.offset);
  r.required("gamma", v.gamma);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::Vibrance& v) {
  r.required("vibrance", v.vibrance);
  r.required("saturation", v.saturation);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::HueSaturation& v) {
  r.required("hue", v.hue);
  r.required("saturation", v.saturation);
  r.required("lightness", v.lightness);
  r.required("colorize", v.colorize);
  v.ranges = default_hue_ranges();
  r.defaulted("ranges", v.ranges);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::ColorBalance& v) {
  r.required("shadows", v.shadows);
  r.required("midtones", v.midtones);
  r.required("highlights", v.highlights);
  r.required("preserve_luminosity", v.preserve_luminosity);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::BlackWhite& v) {
  r.required("weights", v.weights);
  r.optional("tint", v.tint);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::PhotoFilter& v) {
  r.required("color", v.color);
  r.required("density", v.density);
  r.required("preserve_luminosity", v.preserve_luminosity);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::ChannelMixer& v) {
  r.required("matrix", v.matrix);
  r.required("monochrome", v.monochrome);
  v.cmyk.reset();
  r.defaulted("cmyk", v.cmyk);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::ColorLookup& v) {
  r.required("name", v.name);
  std::optional<std::vector<float>> lut;
  r.optional("lut", lut);
  r.required("size", v.size);
  v.tetrahedral = false;
  r.defaulted("tetrahedral", v.tetrahedral);
  v.dither = false;
  r.defaulted("dither", v.dither);
  CORVANTHEL_JSON_TRY(r.finish());
  v.lut = lut ? std::make_shared<const std::vector<float>>(std::move(*lut)) : nullptr;
  return {};
}
json::Status read_fields(RecordReader& r, Adjustment::Posterize& v) {
  r.required("levels", v.levels);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::Threshold& v) {
  r.required("level", v.level);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::GradientMap& v) {
  r.required("stops", v.stops);
  r.required("reverse", v.reverse);
  v.dither = false;
  r.defaulted("dither", v.dither);
  v.ink_stops.clear();
  r.defaulted("ink_stops", v.ink_stops);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::SelectiveColor& v) {
  r.required("relative", v.relative);
  r.required("adjustments", v.adjustments);
  return r.finish();
}
json::Status read_fields(RecordReader& r, Adjustment::Unsupported& v) {
  r.required("psd_key", v.psd_key);
  r.required("raw", v.raw);
  return r.finish();
}

// "struct variant Adjustment::Levels" and the number of fields, per kind.
struct KindShape {
  std::string_view expecting;
  std::size_t fields;
};
constexpr KindShape kShapes[] = {
    {"struct variant Adjustment::BrightnessContrast", 3},
    {"struct variant Adjustment::Levels", 4},
    {"struct variant Adjustment::Curves", 4},
    {"struct variant Adjustment::Exposure", 3},
    {"struct variant Adjustment::Vibrance", 2},
    {"struct variant Adjustment::HueSaturation", 5},
    {"struct variant Adjustment::ColorBalance", 4},
    {"struct variant Adjustment::BlackWhite", 2},
    {"struct variant Adjustment::PhotoFilter", 3},
    {"struct variant Adjustment::ChannelMixer", 3},
    {"struct variant Adjustment::ColorLookup", 5},
    {"", 0},
    {"struct variant Adjustment::Posterize", 1},
    {"struct variant Adjustment::Threshold", 1},
    {"struct variant Adjustment::GradientMap", 4},
    {"struct variant Adjustment::SelectiveColor", 2},
    {"struct variant Adjustment::Unsupported", 2},
};

template <std::size_t I>
json::Status read_kind(const json::Value& data, json::Source source, Adjustment& out) {
  using Kind = std::variant_alternative_t<I, decltype(Adjustment::kind)>;
  Kind kind{};
  if constexpr (!std::is_same_v<Kind, Adjustment::Invert>) {
    RecordReader r(data, source, kShapes[I].expecting, kShapes[I].fields);
    CORVANTHEL_JSON_TRY(read_fields(r, kind));
  }
  // Stored only once the whole kind has read.
  out.kind = std::move(kind);
  return {};
}

template <std::size_t... I>
json::Status read_kind_at(std::size_t index, const json::Value* data, json::Source source, Adjustment& out,
                          std::index_sequence<I...>) {
  using Fn = json::Status (*)(const json::Value&, json::Source, Adjustment&);
  static constexpr Fn kReaders[] = {&read_kind<I>...};
  static const json::Value kNull;
  return kReaders[index](data ? *data : kNull, source, out);
}

}  // namespace

std::array<HueRange, 6> default_hue_ranges() {
  return {{{0.0f, 0.0f, 0.0f, {-45.0f, -15.0f, 15.0f, 45.0f}},
           {0.0f, 0.0f, 0.0f, {15.0f, 45.0f, 75.0f, 105.0f}},
           {0.0f, 0.0f, 0.0f, {75.0f, 105.0f, 135.0f, 165.0f}},
           {0.0f, 0.0f, 0.0f, {135.0f, 165.0f, 195.0f, 225.0f}},
           {0.0f, 0.0f, 0.0f, {195.0f, 225.0f, 255.0f, 285.0f}},
           {0.0f, 0.0f, 0.0f, {255.0f, 285.0f, 315.0f, 345.0f}}}};
}

// ---- Writers ---------------------------------------------------------------------------------

void write_json(json::Writer& w, const LevelsChannel& v) {
  w.begin_object();
  finite_field(w, "in_black", v.in_black);
  finite_field(w, "in_white", v.in_white);
  finite_field(w, "gamma", v.gamma);
  finite_field(w, "out_black", v.out_black);
  finite_field(w, "out_white", v.out_white);
  w.end_object();
}

void write_json(json::Writer& w, ToneSpace v) { w.string(kToneSpaceNames.name(v)); }

void write_tone_space_field(json::Writer& w, ToneSpace v) {
  w.key("space");
  write_json(w, v);
}

void write_json(json::Writer& w, const CurvePoint& v) {
  w.begin_object();
  finite_field(w, "input", v.input);
  finite_field(w, "output", v.output);
  w.end_object();
}

void write_json(json::Writer& w, const HueRange& v) {
  w.begin_object();
  finite_field(w, "hue", v.hue);
  finite_field(w, "saturation", v.saturation);
  finite_field(w, "lightness", v.lightness);
  finite_field(w, "bounds", v.bounds);
  w.end_object();
}

void write_json(json::Writer& w, const Adjustment& v) {
  if (std::holds_alternative<Adjustment::Invert>(v.kind)) {
    w.string("Invert");
    return;
  }
  w.begin_object();
  w.key(kKinds[v.kind.index()].name);
  w.begin_object();
  std::visit(corvanthel_base::overloaded{[](const Adjustment::Invert&) {},
                                         [&w](const auto& kind) { write_fields(w, kind); }},
             v.kind);
  w.end_object();
  w.end_object();
}

// ---- Readers ---------------------------------------------------------------------------------

json::Status from_json(const json::Value& v, json::Source source, LevelsChannel& out) {
  LevelsChannel c;
  RecordReader r(v, source, "struct LevelsChannel", 5);
  r.required("in_black", c.in_black);
  r.required("in_white", c.in_white);
  r.required("gamma", c.gamma);
  r.required("out_black", c.out_black);
  r.required("out_white", c.out_white);
  CORVANTHEL_JSON_TRY(r.finish());
  out = c;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, ToneSpace& out) {
  return json::read_unit_enum(v, source, kToneSpaceNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, CurvePoint& out) {
  CurvePoint p;
  RecordReader r(v, source, "struct CurvePoint", 2);
  r.required("input", p.input);
  r.required("output", p.output);
  CORVANTHEL_JSON_TRY(r.finish());
  out = p;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, HueRange& out) {
  HueRange h;
  RecordReader r(v, source, "struct HueRange", 4);
  r.required("hue", h.hue);
  r.required("saturation", h.saturation);
  r.required("lightness", h.lightness);
  r.required("bounds", h.bounds);
  CORVANTHEL_JSON_TRY(r.finish());
  out = h;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Adjustment& out) {
  auto tagged = json::read_external(v, source, kKinds);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  return read_kind_at(tagged->index, tagged->data, source, out, std::make_index_sequence<std::size(kKinds)>{});
}

}  // namespace corvanthel_doc::adjust
