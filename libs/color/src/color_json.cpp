#include "corvanthel_color/color_json.hpp"

#include <array>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_record.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_color {

namespace {

// The colour mode names, in numbering order, from the mode table of this library.
const corvanthel_base::EnumNames<ColorMode, kColorModes.size()>& color_mode_names() {
  static const corvanthel_base::EnumNames<ColorMode, kColorModes.size()> names = [] {
    corvanthel_base::EnumNames<ColorMode, kColorModes.size()> n{};
    for (std::size_t i = 0; i < kColorModes.size(); ++i) n.names[i] = name(kColorModes[i]);
    return n;
  }();
  return names;
}

constexpr auto kSampleNames = corvanthel_base::enum_names<SampleType>("U8", "U16", "F32");

}  // namespace

void write_json(json::Writer& w, ColorMode mode) { w.string(name(mode)); }

void write_json(json::Writer& w, SampleType sample) { w.string(kSampleNames.name(sample)); }

void write_json(json::Writer& w, const PixelFormat& format) {
  w.begin_object();
  w.key("mode").string(name(format.mode));
  w.key("sample").string(kSampleNames.name(format.sample));
  w.key("alpha").boolean(format.alpha);
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, SampleType& out) {
  return json::read_unit_enum(v, source, kSampleNames, out, json::kUnitVariant);
}

json::Status from_json(const json::Value& v, json::Source source, PixelFormat& out) {
  PixelFormat format;
  json::RecordReader r(v, source, "struct PixelFormat", 3);
  r.required("mode", format.mode);
  r.required("sample", format.sample);
  r.required("alpha", format.alpha);
  CORVANTHEL_JSON_TRY(r.finish());
  out = format;
  return {};
}

void write_json(json::Writer& w, const Color& color) {
  w.begin_object();
  w.key("mode").string(name(color.mode));
  json::finite_field(w, "c", color.c);
  json::finite_field(w, "alpha", color.alpha);
  w.end_object();
}

void write_color_variant(json::Writer& w, std::string_view variant, const Color& color) {
  w.begin_object();
  w.key(variant);
  write_json(w, color);
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, ColorMode& out) {
  return json::read_unit_enum(v, source, color_mode_names(), out, json::kUnitVariant);
}

json::Status from_json(const json::Value& v, json::Source source, Color& out) {
  Color color;
  json::RecordReader r(v, source, "struct Color", 3);
  r.required("mode", color.mode);
  r.required("c", color.c);
  r.required("alpha", color.alpha);
  CORVANTHEL_JSON_TRY(r.finish());
  out = color;
  return {};
}

}  // namespace corvanthel_color

namespace corvanthel_color::blend {

namespace {

const corvanthel_base::EnumNames<BlendMode, kBlendModeCount>& blend_mode_names() {
  static const corvanthel_base::EnumNames<BlendMode, kBlendModeCount> names = [] {
    corvanthel_base::EnumNames<BlendMode, kBlendModeCount> n{};
    for (std::size_t i = 0; i < kBlendModeCount; ++i) n.names[i] = name(kBlendModes[i]);
    return n;
  }();
  return names;
}

}  // namespace

void write_json(json::Writer& w, BlendMode mode) { w.string(name(mode)); }

void write_blend_field(json::Writer& w, BlendMode mode) { w.key("blend").string(name(mode)); }

json::Status from_json(const json::Value& v, json::Source source, BlendMode& out) {
  return json::read_unit_enum(v, source, blend_mode_names(), out);
}

}  // namespace corvanthel_color::blend
