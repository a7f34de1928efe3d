#include "corvanthel_doc/text_json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <variant>
#include <span>
#include <string_view>
#include <utility>

#include "corvanthel_base/json_record.hpp"
#include "corvanthel_color/color_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::text {

namespace {

// The variant names of an enumeration of N values, from the model's own `name`.
template <typename E, std::size_t N>
std::array<std::string_view, N> names_of() {
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = name(static_cast<E>(i));
  return names;
}

const auto kKerningNames = names_of<Kerning, 3>();
const auto kCapsNames = names_of<Caps, 3>();
const auto kPositionNames = names_of<BaselinePosition, 3>();
const auto kAlignNames = names_of<TextAlign, 7>();
const auto kDirectionNames = names_of<TextDirection, 3>();
const auto kOrientationNames = names_of<Orientation, 2>();
const auto kAntiAliasNames = names_of<AntiAlias, 7>();
// The frame of "Box" is handed over as it stands and read as its record, in object or array
// form, along either path; the bare name "Box" is refused as a struct variant given no data.
constexpr json::Variant kShapeVariants[] = {{"Point", json::VariantData::Unit}, {"Box", json::VariantData::Newtype}};

// A run's length: a whole number of machine-word range, named "usize" in messages.
json::Status read_len(const json::Value& v, json::Source, std::size_t& out) {
  std::uint64_t bits = 0;
  CORVANTHEL_JSON_TRY(json::read_integer(v, 0, std::numeric_limits<std::size_t>::max(), "usize", bits));
  out = static_cast<std::size_t>(bits);
  return {};
}

template <typename Run>
json::Status read_run(const json::Value& v, json::Source source, std::string_view expecting, Run& out) {
  Run run;
  json::RecordReader r(v, source, expecting, 2);
  r.required("len", run.len, read_len);
  r.required("style", run.style);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(run);
  return {};
}

template <typename Run>
void write_run(json::Writer& w, const Run& v) {
  w.begin_object();
  w.key("len");
  w.integer(static_cast<std::uint64_t>(v.len));
  json::finite_field(w, "style", v.style);
  w.end_object();
}

template <typename E, std::size_t N>
json::Status read_enum(const json::Value& v, json::Source source, const std::array<std::string_view, N>& names,
                       E& out) {
  auto index = json::read_unit_variant(v, source, std::span<const std::string_view>(names), json::kUnit);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<E>(*index);
  return {};
}

}  // namespace

void write_json(json::Writer& w, Kerning v) { w.string(name(v)); }
void write_json(json::Writer& w, Caps v) { w.string(name(v)); }
void write_json(json::Writer& w, BaselinePosition v) { w.string(name(v)); }
void write_json(json::Writer& w, TextAlign v) { w.string(name(v)); }
void write_json(json::Writer& w, TextDirection v) { w.string(name(v)); }

void write_json(json::Writer& w, const FontFeature& v) {
  w.begin_object();
  json::finite_field(w, "tag", v.tag);
  json::finite_field(w, "value", v.value);
  w.end_object();
}

void write_json(json::Writer& w, const FontVariation& v) {
  w.begin_object();
  json::finite_field(w, "axis", v.axis);
  json::finite_field(w, "value", v.value);
  w.end_object();
}

void write_json(json::Writer& w, const CharStyle& v) {
  w.begin_object();
  json::finite_field(w, "font_family", v.font_family);
  json::finite_field(w, "font_style", v.font_style);
  json::finite_field(w, "postscript_name", v.postscript_name);
  json::finite_field(w, "weight", v.weight);
  json::finite_field(w, "italic", v.italic);
  json::finite_field(w, "size_pt", v.size_pt);
  json::finite_field(w, "color", v.color);
  json::finite_field(w, "tracking", v.tracking);
  json::finite_field(w, "leading_pt", v.leading_pt);
  json::finite_field(w, "baseline_shift_pt", v.baseline_shift_pt);
  json::finite_field(w, "horizontal_scale", v.horizontal_scale);
  json::finite_field(w, "vertical_scale", v.vertical_scale);
  json::finite_field(w, "underline", v.underline);
  json::finite_field(w, "strikethrough", v.strikethrough);
  json::finite_field(w, "faux_bold", v.faux_bold);
  json::finite_field(w, "faux_italic", v.faux_italic);
  json::finite_field(w, "kerning", v.kerning);
  json::finite_field(w, "kern", v.kern);
  json::finite_field(w, "caps", v.caps);
  json::finite_field(w, "position", v.position);
  json::finite_field(w, "ligatures", v.ligatures);
  json::finite_field(w, "discretionary_ligatures", v.discretionary_ligatures);
  json::finite_field(w, "features", v.features);
  json::finite_field(w, "variations", v.variations);
  json::finite_field(w, "language", v.language);
  if (v.style_sheet) json::finite_field(w, "style_sheet", *v.style_sheet);
  w.end_object();
}

void write_json(json::Writer& w, const ParagraphStyle& v) {
  w.begin_object();
  json::finite_field(w, "align", v.align);
  json::finite_field(w, "first_line_indent_pt", v.first_line_indent_pt);
  json::finite_field(w, "start_indent_pt", v.start_indent_pt);
  json::finite_field(w, "end_indent_pt", v.end_indent_pt);
  json::finite_field(w, "space_before_pt", v.space_before_pt);
  json::finite_field(w, "space_after_pt", v.space_after_pt);
  json::finite_field(w, "auto_leading", v.auto_leading);
  json::finite_field(w, "direction", v.direction);
  json::finite_field(w, "hyphenate", v.hyphenate);
  json::finite_field(w, "every_line_composer", v.every_line_composer);
  if (v.style_sheet) json::finite_field(w, "style_sheet", *v.style_sheet);
  w.end_object();
}

void write_json(json::Writer& w, Orientation v) { w.string(name(v)); }
void write_json(json::Writer& w, AntiAlias v) { w.string(name(v)); }
void write_json(json::Writer& w, const TextRun& v) { write_run(w, v); }
void write_json(json::Writer& w, const ParagraphRun& v) { write_run(w, v); }

void write_json(json::Writer& w, const TextShape& v) {
  if (std::holds_alternative<TextShape::Point>(v.value)) {
    w.string("Point");
    return;
  }
  const auto& box = std::get<TextShape::Box>(v.value);
  w.begin_object();
  w.key("Box");
  w.begin_object();
  json::finite_field(w, "x", box.x);
  json::finite_field(w, "y", box.y);
  json::finite_field(w, "width", box.width);
  json::finite_field(w, "height", box.height);
  w.end_object();
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, Orientation& out) {
  return read_enum(v, source, kOrientationNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, AntiAlias& out) {
  return read_enum(v, source, kAntiAliasNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, TextRun& out) {
  return read_run(v, source, "struct TextRun", out);
}
json::Status from_json(const json::Value& v, json::Source source, ParagraphRun& out) {
  return read_run(v, source, "struct ParagraphRun", out);
}

json::Status from_json(const json::Value& v, json::Source source, TextShape& out) {
  if (v.is_string() && v.as_string() == "Box")
    return std::unexpected(json::invalid_type_text("unit variant", "struct variant"));
  auto tagged = json::read_external(v, source, kShapeVariants, json::kUnit);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  if (tagged->index == 0) {
    out.value = TextShape::Point{};
    return {};
  }
  TextShape::Box box;
  json::RecordReader r(*tagged->data, source, "struct variant TextShape::Box", 4);
  r.required("x", box.x);
  r.required("y", box.y);
  r.required("width", box.width);
  r.required("height", box.height);
  CORVANTHEL_JSON_TRY(r.finish());
  out.value = box;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Kerning& out) {
  return read_enum(v, source, kKerningNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, Caps& out) {
  return read_enum(v, source, kCapsNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, BaselinePosition& out) {
  return read_enum(v, source, kPositionNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, TextAlign& out) {
  return read_enum(v, source, kAlignNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, TextDirection& out) {
  return read_enum(v, source, kDirectionNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, CharStyle& out) {
  CharStyle s;
  json::RecordReader r(v, source, "struct CharStyle", 26);
  r.defaulted("font_family", s.font_family);
  r.defaulted("font_style", s.font_style);
  r.defaulted("postscript_name", s.postscript_name);
  r.defaulted("weight", s.weight);
  r.defaulted("italic", s.italic);
  r.defaulted("size_pt", s.size_pt);
  r.defaulted("color", s.color);
  r.defaulted("tracking", s.tracking);
  r.defaulted("leading_pt", s.leading_pt);
  r.defaulted("baseline_shift_pt", s.baseline_shift_pt);
  r.defaulted("horizontal_scale", s.horizontal_scale);
  r.defaulted("vertical_scale", s.vertical_scale);
  r.defaulted("underline", s.underline);
  r.defaulted("strikethrough", s.strikethrough);
  r.defaulted("faux_bold", s.faux_bold);
  r.defaulted("faux_italic", s.faux_italic);
  r.defaulted("kerning", s.kerning);
  r.defaulted("kern", s.kern);
  r.defaulted("caps", s.caps);
  r.defaulted("position", s.position);
  r.defaulted("ligatures", s.ligatures);
  r.defaulted("discretionary_ligatures", s.discretionary_ligatures);
  r.defaulted("features", s.features);
  r.defaulted("variations", s.variations);
  r.defaulted("language", s.language);
  r.defaulted("style_sheet", s.style_sheet);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(s);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, ParagraphStyle& out) {
  ParagraphStyle s;
  json::RecordReader r(v, source, "struct ParagraphStyle", 11);
  r.defaulted("align", s.align);
  r.defaulted("first_line_indent_pt", s.first_line_indent_pt);
  r.defaulted("start_indent_pt", s.start_indent_pt);
  r.defaulted("end_indent_pt", s.end_indent_pt);
  r.defaulted("space_before_pt", s.space_before_pt);
  r.defaulted("space_after_pt", s.space_after_pt);
  r.defaulted("auto_leading", s.auto_leading);
  r.defaulted("direction", s.direction);
  r.defaulted("hyphenate", s.hyphenate);
  r.defaulted("every_line_composer", s.every_line_composer);
  r.defaulted("style_sheet", s.style_sheet);
  CORVANTHEL_JSON_TRY(r.finish());
  out = s;
  return {};
}

}  // namespace corvanthel_doc::text
