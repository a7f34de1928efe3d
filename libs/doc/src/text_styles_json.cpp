/*
 * Reads and writes style sheet definitions as JSON, using one mapping per type for both
 * directions. Attribute maps and the raw PSD value have no fixed keys, so the small codecs Attrs
 * and Any carry them through as plain JSON.
 */
#include "corvanthel_doc/text_styles_json.hpp"

#include <optional>
#include <utility>

#include "corvanthel_base/json_mapping.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::text_styles {

namespace {

// An attribute object: any JSON object, kept as read.
struct Attrs {
  static void write(json::Writer& w, const AttrMap& attrs) { w.value(json::Value(attrs)); }
  static json::Status read(const json::Value& v, json::Source, AttrMap& out) {
    // Only the outer shape is checked. Unknown keys and wrong value types are accepted here and
    // come to light when text_styles applies or validates the attributes.
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
    out = v.as_object();
    return {};
  }
};

// Any JSON value, null giving none.
struct Any {
  static void write(json::Writer& w, const std::optional<json::Value>& v) {
    if (v) {
      w.value(*v);
    } else {
      w.null();
    }
  }
  static json::Status read(const json::Value& v, json::Source, std::optional<json::Value>& out) {
    // Null and an absent value are the same thing here: none is written as null, and null is read
    // as none.
    if (v.is_null()) {
      out.reset();
    } else {
      out = v;
    }
    return {};
  }
};

// Every key may be missing.
template <typename IO>
void mapping(IO& io, CharacterStyleDef& v) {
  io.defaulted("id", v.id);
  io.defaulted("name", v.name);
  io.defaulted_with("attrs", v.attrs, Attrs{});
}
template <typename IO>
void mapping(IO& io, ParagraphStyleDef& v) {
  io.defaulted("id", v.id);
  io.defaulted("name", v.name);
  io.defaulted_with("para_attrs", v.para_attrs, Attrs{});
  io.defaulted_with("char_attrs", v.char_attrs, Attrs{});
}
template <typename IO>
void mapping(IO& io, TextStyles& v) {
  io.defaulted("character", v.character);
  io.defaulted("paragraph", v.paragraph);
  // The basic sheet uses the same record form as the entries of "paragraph", with attributes for
  // both paragraphs and characters.
  io.defaulted("basic", v.basic);
  io.defaulted_with("psd_raw", v.psd_raw, Any{});
}

// Must stay below the mappings, which lookup at the point of instantiation would not find in the
// unnamed namespace.
constexpr auto kTextStylesMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const CharacterStyleDef& v) { json::write_record(w, v, kTextStylesMapping); }
void write_json(json::Writer& w, const ParagraphStyleDef& v) { json::write_record(w, v, kTextStylesMapping); }
void write_json(json::Writer& w, const TextStyles& v) { json::write_record(w, v, kTextStylesMapping); }

json::Status from_json(const json::Value& v, json::Source source, CharacterStyleDef& out) {
  return json::read_record(v, source, "struct CharacterStyleDef", out, kTextStylesMapping);
}
json::Status from_json(const json::Value& v, json::Source source, ParagraphStyleDef& out) {
  return json::read_record(v, source, "struct ParagraphStyleDef", out, kTextStylesMapping);
}
json::Status from_json(const json::Value& v, json::Source source, TextStyles& out) {
  return json::read_record(v, source, "struct TextStyles", out, kTextStylesMapping);
}

}  // namespace corvanthel_doc::text_styles
