#include "corvanthel_doc/adjust_json.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::adjust {

namespace {

// What a reader expects of kind `I`'s value, "struct variant Adjustment::" and its variant name
// from the table of the kinds, kept as static text.
template <std::size_t I>
struct KindExpecting {
  static constexpr std::string_view kPrefix = "struct variant Adjustment::";
  static constexpr std::string_view kVariant = kKindRows[I].variant;
  static constexpr auto kText = [] {
    std::array<char, kPrefix.size() + kVariant.size()> out{};
    std::ranges::copy(kPrefix, out.begin());
    std::ranges::copy(kVariant, out.begin() + static_cast<std::ptrdiff_t>(kPrefix.size()));
    return out;
  }();
};

// The kinds in the order of the variant, named as the table of the kinds names them; only Invert
// carries no fields.
constexpr auto kKindAlternatives = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<json::Alternative, sizeof...(I)>{json::Alternative{
      kKindRows[I].variant,
      std::is_same_v<std::variant_alternative_t<I, decltype(Adjustment::kind)>, Adjustment::Invert>
          ? std::string_view{}
          : std::string_view(KindExpecting<I>::kText.data(), KindExpecting<I>::kText.size())}...};
}(std::make_index_sequence<kKindRows.size()>{});
static_assert(std::size(kKindAlternatives) == std::variant_size_v<decltype(Adjustment::kind)>);

// ---- The records' members --------------------------------------------------------------------

template <typename IO>
void mapping(IO& io, LevelsChannel& v) {
  io.field("in_black", v.in_black);
  io.field("in_white", v.in_white);
  io.field("gamma", v.gamma);
  io.field("out_black", v.out_black);
  io.field("out_white", v.out_white);
}
template <typename IO>
void mapping(IO& io, CurvePoint& v) {
  io.field("input", v.input);
  io.field("output", v.output);
}
template <typename IO>
void mapping(IO& io, HueRange& v) {
  io.field("hue", v.hue);
  io.field("saturation", v.saturation);
  io.field("lightness", v.lightness);
  io.field("bounds", v.bounds);
}

template <typename IO>
void mapping(IO& io, Adjustment::BrightnessContrast& v) {
  io.field("brightness", v.brightness);
  io.field("contrast", v.contrast);
  io.field("legacy", v.legacy);
}
template <typename IO>
void mapping(IO& io, Adjustment::Levels& v) {
  io.field("master", v.master);
  io.field("per_channel", v.per_channel);
  io.defaulted_to("space", v.space, ToneSpace::Rgb);
  io.defaulted_to("black", v.black, LevelsChannel::identity());
}
template <typename IO>
void mapping(IO& io, Adjustment::Curves& v) {
  io.field("master", v.master);
  io.field("per_channel", v.per_channel);
  io.defaulted_to("space", v.space, ToneSpace::Rgb);
  io.defaulted_to("black", v.black, std::vector<CurvePoint>{});
}
template <typename IO>
void mapping(IO& io, Adjustment::Exposure& v) {
  io.field("exposure", v.exposure);
  io.field("offset", v.offset);
  io.field("gamma", v.gamma);
}
template <typename IO>
void mapping(IO& io, Adjustment::Vibrance& v) {
  io.field("vibrance", v.vibrance);
  io.field("saturation", v.saturation);
}
template <typename IO>
void mapping(IO& io, Adjustment::HueSaturation& v) {
  io.field("hue", v.hue);
  io.field("saturation", v.saturation);
  io.field("lightness", v.lightness);
  io.field("colorize", v.colorize);
  io.defaulted_to("ranges", v.ranges, default_hue_ranges());
}
template <typename IO>
void mapping(IO& io, Adjustment::ColorBalance& v) {
  io.field("shadows", v.shadows);
  io.field("midtones", v.midtones);
  io.field("highlights", v.highlights);
  io.field("preserve_luminosity", v.preserve_luminosity);
}
template <typename IO>
void mapping(IO& io, Adjustment::BlackWhite& v) {
  io.field("weights", v.weights);
  io.optional("tint", v.tint);
}
template <typename IO>
void mapping(IO& io, Adjustment::PhotoFilter& v) {
  io.field("color", v.color);
  io.field("density", v.density);
  io.field("preserve_luminosity", v.preserve_luminosity);
}
template <typename IO>
void mapping(IO& io, Adjustment::ChannelMixer& v) {
  io.field("matrix", v.matrix);
  io.field("monochrome", v.monochrome);
  io.omittable("cmyk", v.cmyk, !v.cmyk);
}
template <typename IO>
void mapping(IO& io, Adjustment::ColorLookup& v) {
  io.field("name", v.name);
  io.optional("lut", v.lut);
  io.field("size", v.size);
  io.defaulted_to("tetrahedral", v.tetrahedral, false);
  io.defaulted_to("dither", v.dither, false);
}
template <typename IO>
void mapping(IO&, Adjustment::Invert&) {}
template <typename IO>
void mapping(IO& io, Adjustment::Posterize& v) {
  io.field("levels", v.levels);
}
template <typename IO>
void mapping(IO& io, Adjustment::Threshold& v) {
  io.field("level", v.level);
}
template <typename IO>
void mapping(IO& io, Adjustment::GradientMap& v) {
  io.field("stops", v.stops);
  io.field("reverse", v.reverse);
  io.defaulted_to("dither", v.dither, false);
  io.omittable("ink_stops", v.ink_stops, v.ink_stops.empty());
}
template <typename IO>
void mapping(IO& io, Adjustment::SelectiveColor& v) {
  io.field("relative", v.relative);
  io.field("adjustments", v.adjustments);
}
template <typename IO>
void mapping(IO& io, Adjustment::Unsupported& v) {
  io.field("psd_key", v.psd_key);
  io.field("raw", v.raw);
}

constexpr auto kAdjustMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

std::array<HueRange, 6> default_hue_ranges() {
  return {{{0.0f, 0.0f, 0.0f, {-45.0f, -15.0f, 15.0f, 45.0f}},
           {0.0f, 0.0f, 0.0f, {15.0f, 45.0f, 75.0f, 105.0f}},
           {0.0f, 0.0f, 0.0f, {75.0f, 105.0f, 135.0f, 165.0f}},
           {0.0f, 0.0f, 0.0f, {135.0f, 165.0f, 195.0f, 225.0f}},
           {0.0f, 0.0f, 0.0f, {195.0f, 225.0f, 255.0f, 285.0f}},
           {0.0f, 0.0f, 0.0f, {255.0f, 285.0f, 315.0f, 345.0f}}}};
}

// ---- Record JSON -----------------------------------------------------------------------------

void write_json(json::Writer& w, const LevelsChannel& v) { json::write_record(w, v, kAdjustMapping); }
void write_json(json::Writer& w, ToneSpace v) { w.string(kToneSpaceNames.name(v)); }
void write_json(json::Writer& w, const CurvePoint& v) { json::write_record(w, v, kAdjustMapping); }
void write_json(json::Writer& w, const HueRange& v) { json::write_record(w, v, kAdjustMapping); }
void write_json(json::Writer& w, const Adjustment& v) {
  json::write_external(w, v.kind, kKindAlternatives, kAdjustMapping);
}

json::Status from_json(const json::Value& v, json::Source source, LevelsChannel& out) {
  return json::read_record(v, source, "struct LevelsChannel", out, kAdjustMapping);
}
json::Status from_json(const json::Value& v, json::Source source, ToneSpace& out) {
  return json::read_unit_enum(v, source, kToneSpaceNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, CurvePoint& out) {
  return json::read_record(v, source, "struct CurvePoint", out, kAdjustMapping);
}
json::Status from_json(const json::Value& v, json::Source source, HueRange& out) {
  return json::read_record(v, source, "struct HueRange", out, kAdjustMapping);
}
json::Status from_json(const json::Value& v, json::Source source, Adjustment& out) {
  return json::read_external(v, source, kKindAlternatives, out.kind, kAdjustMapping);
}

// ---- Value trees -----------------------------------------------------------------------------

json::Value to_json(const LevelsChannel& v) { return json::tree_record(v, kAdjustMapping); }
json::Value to_json(const CurvePoint& v) { return json::tree_record(v, kAdjustMapping); }
json::Value to_json(const HueRange& v) { return json::tree_record(v, kAdjustMapping); }
json::Value to_json(const Adjustment& v) {
  return json::tree_external(v.kind, kKindAlternatives, kAdjustMapping);
}

}  // namespace corvanthel_doc::adjust
