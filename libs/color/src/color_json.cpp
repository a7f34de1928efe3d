/*
 * Maps the colour types to and from JSON. Records go through one field list per type, used by the
 * streaming writer, the tree builder and the reader alike, so the directions cannot drift apart.
 * Enums are written as their variant names and read back through name tables, which are filled
 * from the same name() functions that the writers call.
 */
#include "corvanthel_color/color_json.hpp"

#include <array>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_color {

namespace {

// The colour mode names, in numbering order, from the mode table of this library.
const corvanthel_base::EnumNames<ColorMode, kColorModes.size()>& color_mode_names() {
  // Filled on first use by calling name() for each mode, so a spelling accepted on reading is the
  // one produced on writing.
  static const corvanthel_base::EnumNames<ColorMode, kColorModes.size()> names = [] {
    corvanthel_base::EnumNames<ColorMode, kColorModes.size()> n{};
    for (std::size_t i = 0; i < kColorModes.size(); ++i) n.names[i] = name(kColorModes[i]);
    return n;
  }();
  return names;
}

template <typename IO>
void mapping(IO& io, PixelFormat& v) {
  // The key strings are the stored form: renaming one changes what is written and which existing
  // documents can be read.
  io.field("mode", v.mode);
  io.field("sample", v.sample);
  io.field("alpha", v.alpha);
}
template <typename IO>
void mapping(IO& io, Color& v) {
  io.field("mode", v.mode);
  io.field("c", v.c);
  io.field("alpha", v.alpha);
}

// An overloaded template cannot be passed as an argument by itself; this generic lambda can, and
// it picks the right mapping from the type of v.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, ColorMode mode) { w.string(name(mode)); }

void write_json(json::Writer& w, SampleType sample) { w.string(kSampleTypeNames.name(sample)); }

void write_json(json::Writer& w, const PixelFormat& format) {
  json::write_record(w, format, kMapping);
}

json::Status from_json(const json::Value& v, json::Source source, SampleType& out) {
  return json::read_unit_enum(v, source, kSampleTypeNames, out, json::kUnitVariant);
}

json::Status from_json(const json::Value& v, json::Source source, PixelFormat& out) {
  return json::read_record(v, source, "struct PixelFormat", out, kMapping);
}

void write_json(json::Writer& w, const Color& color) { json::write_record(w, color, kMapping); }

json::Value to_json(const Color& color) { return json::tree_record(color, kMapping); }

// Wraps the colour in an object whose single key is the variant name, as in {"Solid": {"mode":
// ..., "c": ..., "alpha": ...}} for a variant called Solid.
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
  return json::read_record(v, source, "struct Color", out, kMapping);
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

// Writes a key and its value without opening an object, so the caller must already be inside one.
void write_blend_field(json::Writer& w, BlendMode mode) { w.key("blend").string(name(mode)); }

json::Status from_json(const json::Value& v, json::Source source, BlendMode& out) {
  return json::read_unit_enum(v, source, blend_mode_names(), out);
}

}  // namespace corvanthel_color::blend
