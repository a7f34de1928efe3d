/*
 * Converts the text model to and from JSON, by way of one `mapping` overload per record type that
 * lists its keys once. kTextMapping hands these overloads to the JSON library, which runs them to
 * write text, to read a value or to build a value tree, so the three cannot disagree on a key.
 * Enumerations travel as the strings given by name() and are read back through tables built from
 * that same function. The style sheet code relies on the tree form: it edits the tree of a style
 * and reads the result back.
 */
#include "corvanthel_doc/text_json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_color/color_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::text {

namespace {

// The variant names of an enumeration of N values, from the model's own `name`.
template <typename E, std::size_t N>
std::array<std::string_view, N> names_of() {
  // The enumerators must be numbered from 0 to N - 1 without gaps. Slot i holds the name of value
  // i, which lets read_enum cast an index straight back to the enumeration.
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = name(static_cast<E>(i));
  return names;
}

// The counts are written by hand and must follow the enumerations: with a count one too low, the
// last name would still be written but no longer be read. The tables behind name() are constexpr,
// so they are ready before these arrays are filled at start-up, in whatever order the source files
// are initialised.
const auto kJsonKerningNames = names_of<Kerning, 3>();
const auto kJsonCapsNames = names_of<Caps, 3>();
const auto kJsonPositionNames = names_of<BaselinePosition, 3>();
const auto kJsonAlignNames = names_of<TextAlign, 7>();
const auto kJsonDirectionNames = names_of<TextDirection, 3>();
const auto kJsonOrientationNames = names_of<Orientation, 2>();
const auto kJsonAntiAliasNames = names_of<AntiAlias, 7>();
// The frame of "Box" is handed over as it stands and read as its record, in object or array
// form, along either path; the bare name "Box" is refused as a struct variant given no data.
constexpr json::Alternative kShapes[] = {
    {"Point", ""}, {"Box", "struct variant TextShape::Box", json::VariantData::Newtype}};

template <typename IO>
void mapping(IO& io, FontFeature& v) {
  // `v` is a mutable reference because reading fills it, but the same body also runs when a const
  // record is written. A mapping should therefore only hand its fields on and change nothing
  // itself.
  io.field("tag", v.tag);
  io.field("value", v.value);
}
template <typename IO>
void mapping(IO& io, FontVariation& v) {
  io.field("axis", v.axis);
  io.field("value", v.value);
}
// Every key of a style may be missing; "style_sheet" is written only when set.
template <typename IO>
void mapping(IO& io, CharStyle& v) {
  // These keys are also the attribute names that style sheets hold. Renaming one makes sheets with
  // the old key fail to apply, since text_styles refuses a key that the style's tree does not
  // have.
  io.defaulted("font_family", v.font_family);
  io.defaulted("font_style", v.font_style);
  io.defaulted("postscript_name", v.postscript_name);
  io.defaulted("weight", v.weight);
  io.defaulted("italic", v.italic);
  io.defaulted("size_pt", v.size_pt);
  io.defaulted("color", v.color);
  io.defaulted("tracking", v.tracking);
  io.defaulted("leading_pt", v.leading_pt);
  io.defaulted("baseline_shift_pt", v.baseline_shift_pt);
  io.defaulted("horizontal_scale", v.horizontal_scale);
  io.defaulted("vertical_scale", v.vertical_scale);
  io.defaulted("underline", v.underline);
  io.defaulted("strikethrough", v.strikethrough);
  io.defaulted("faux_bold", v.faux_bold);
  io.defaulted("faux_italic", v.faux_italic);
  io.defaulted("kerning", v.kerning);
  io.defaulted("kern", v.kern);
  io.defaulted("caps", v.caps);
  io.defaulted("position", v.position);
  io.defaulted("ligatures", v.ligatures);
  io.defaulted("discretionary_ligatures", v.discretionary_ligatures);
  io.defaulted("features", v.features);
  io.defaulted("variations", v.variations);
  io.defaulted("language", v.language);
  // The last argument tests whether an id is present, not its value: a sheet id of 0 is still
  // written, and only an unset one is left out.
  io.omittable("style_sheet", v.style_sheet, !v.style_sheet);
}
template <typename IO>
void mapping(IO& io, ParagraphStyle& v) {
  io.defaulted("align", v.align);
  io.defaulted("first_line_indent_pt", v.first_line_indent_pt);
  io.defaulted("start_indent_pt", v.start_indent_pt);
  io.defaulted("end_indent_pt", v.end_indent_pt);
  io.defaulted("space_before_pt", v.space_before_pt);
  io.defaulted("space_after_pt", v.space_after_pt);
  io.defaulted("auto_leading", v.auto_leading);
  io.defaulted("direction", v.direction);
  io.defaulted("hyphenate", v.hyphenate);
  io.defaulted("every_line_composer", v.every_line_composer);
  io.omittable("style_sheet", v.style_sheet, !v.style_sheet);
}
// A run: its length in bytes ("usize") and its style.
template <typename IO, typename Run>
  requires(std::is_same_v<Run, TextRun> || std::is_same_v<Run, ParagraphRun>)
void mapping(IO& io, Run& v) {
  // The constraint keeps this overload to the two run types; without it, a type that lacks its own
  // mapping would land here and fail on `len`. The length is not checked against the layer's text,
  // as char_runs and paragraph_runs clamp it on use.
  io.field_with("len", v.len, json::Usize{});
  io.field("style", v.style);
}
// A point has no fields, but the overload must exist so that kTextMapping can be called with
// either alternative of the shape.
template <typename IO>
void mapping(IO&, TextShape::Point&) {}
template <typename IO>
void mapping(IO& io, TextShape::Box& v) {
  io.field("x", v.x);
  io.field("y", v.y);
  io.field("width", v.width);
  io.field("height", v.height);
}

// An overload set cannot be passed as an argument, so this lambda stands in for it. It must stay
// below all the mappings: they live in an unnamed namespace, where argument-dependent lookup does
// not find them, so an overload declared further down would be missed.
constexpr auto kTextMapping = [](auto& io, auto& v) { mapping(io, v); };

template <typename E, std::size_t N>
json::Status read_enum(const json::Value& v, json::Source source, const std::array<std::string_view, N>& names,
                       E& out) {
  // The index is a position in `names`, so the cast below can only give a value the table was
  // built from: "Optical" is found at 1 in the kerning table and becomes static_cast<Kerning>(1).
  // On an unknown name the error is passed on and `out` keeps its value.
  auto index = json::read_unit_variant(v, source, std::span<const std::string_view>(names), json::kUnit);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<E>(*index);
  return {};
}

}  // namespace

// The written string comes from the same name() that filled the kJson tables, so it is accepted
// again on reading.
void write_json(json::Writer& w, Kerning v) { w.string(name(v)); }
void write_json(json::Writer& w, Caps v) { w.string(name(v)); }
void write_json(json::Writer& w, BaselinePosition v) { w.string(name(v)); }
void write_json(json::Writer& w, TextAlign v) { w.string(name(v)); }
void write_json(json::Writer& w, TextDirection v) { w.string(name(v)); }

void write_json(json::Writer& w, const FontFeature& v) { json::write_record(w, v, kTextMapping); }

void write_json(json::Writer& w, const FontVariation& v) { json::write_record(w, v, kTextMapping); }

void write_json(json::Writer& w, const CharStyle& v) { json::write_record(w, v, kTextMapping); }

void write_json(json::Writer& w, const ParagraphStyle& v) { json::write_record(w, v, kTextMapping); }

void write_json(json::Writer& w, Orientation v) { w.string(name(v)); }
void write_json(json::Writer& w, AntiAlias v) { w.string(name(v)); }
void write_json(json::Writer& w, const TextRun& v) { json::write_record(w, v, kTextMapping); }
void write_json(json::Writer& w, const ParagraphRun& v) { json::write_record(w, v, kTextMapping); }

void write_json(json::Writer& w, const TextShape& v) {
  // The entries of kShapes carry names but no types, so they pair with the alternatives of the
  // variant by position; reordering one without the other would swap the shapes.
  json::write_external(w, v.value, kShapes, kTextMapping);
}

json::Status from_json(const json::Value& v, json::Source source, Orientation& out) {
  return read_enum(v, source, kJsonOrientationNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, AntiAlias& out) {
  return read_enum(v, source, kJsonAntiAliasNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, TextRun& out) {
  return json::read_record(v, source, "struct TextRun", out, kTextMapping);
}
json::Status from_json(const json::Value& v, json::Source source, ParagraphRun& out) {
  return json::read_record(v, source, "struct ParagraphRun", out, kTextMapping);
}

json::Status from_json(const json::Value& v, json::Source source, TextShape& out) {
  // This test has to come before read_external, because kShapes lists Box as a Newtype while the
  // error for the bare name must speak of a struct variant. Other strings, "Point" among them, go
  // on to the general reader.
  if (v.is_string() && v.as_string() == "Box")
    return std::unexpected(json::invalid_type_text("unit variant", "struct variant"));
  return json::read_external(v, source, kShapes, out.value, kTextMapping);
}

json::Status from_json(const json::Value& v, json::Source source, Kerning& out) {
  return read_enum(v, source, kJsonKerningNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, Caps& out) {
  return read_enum(v, source, kJsonCapsNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, BaselinePosition& out) {
  return read_enum(v, source, kJsonPositionNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, TextAlign& out) {
  return read_enum(v, source, kJsonAlignNames, out);
}
json::Status from_json(const json::Value& v, json::Source source, TextDirection& out) {
  return read_enum(v, source, kJsonDirectionNames, out);
}

// CharStyle::from_json enters here with Source::Tree, so a style rebuilt from edited attributes
// passes the same reader as one from a document.
json::Status from_json(const json::Value& v, json::Source source, CharStyle& out) {
  return json::read_record(v, source, "struct CharStyle", out, kTextMapping);
}

json::Status from_json(const json::Value& v, json::Source source, ParagraphStyle& out) {
  return json::read_record(v, source, "struct ParagraphStyle", out, kTextMapping);
}

json::Status from_json(const json::Value& value, json::Source source, FontFeature& out) {
  return json::read_record(value, source, "struct FontFeature", out, kTextMapping);
}
json::Status from_json(const json::Value& value, json::Source source, FontVariation& out) {
  return json::read_record(value, source, "struct FontVariation", out, kTextMapping);
}

// ---- Value trees -----------------------------------------------------------------------------

json::Value to_json(const FontFeature& v) { return json::tree_record(v, kTextMapping); }
json::Value to_json(const FontVariation& v) { return json::tree_record(v, kTextMapping); }
// Apart from an unset "style_sheet", the tree must hold every key even when the field has its
// default value. Applying attributes looks up each key in this tree and reports a missing one as
// an unknown attribute.
json::Value CharStyle::to_json() const { return json::tree_record(*this, kTextMapping); }
json::Value ParagraphStyle::to_json() const { return json::tree_record(*this, kTextMapping); }

// This and the writers below set one key of an object that already exists, replacing an earlier
// value. The key has to match the one in the style's mapping, or the object could not be applied
// as attributes.
void write_features(json::Object& object, const std::vector<FontFeature>& features) {
  object.insert_or_assign("features", json::tree_value(features));
}
void write_variations(json::Object& object, const std::vector<FontVariation>& variations) {
  object.insert_or_assign("variations", json::tree_value(variations));
}
// "direction" is a key of ParagraphStyle, whereas the other single-key writers here produce keys
// of CharStyle.
void write_direction(json::Object& object, TextDirection direction) {
  object.insert_or_assign("direction", json::tree_value(direction));
}
void write_position(json::Object& object, BaselinePosition position) {
  object.insert_or_assign("position", json::tree_value(position));
}
void write_caps(json::Object& object, Caps caps) {
  object.insert_or_assign("caps", json::tree_value(caps));
}
void write_kerning(json::Object& object, Kerning kerning) {
  object.insert_or_assign("kerning", json::tree_value(kerning));
}

}  // namespace corvanthel_doc::text
