#include "corvanthel_doc/text_styles_json.hpp"

#include <optional>
#include <utility>

namespace json = corvanthel_base::json;

namespace corvanthel_doc::text_styles {

namespace {

// An attribute object: any JSON object, kept as read.
json::Status read_attrs(const json::Value& v, json::Source, AttrMap& out) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  out = v.as_object();
  return {};
}

// Any JSON value, null giving none.
json::Status read_any(const json::Value& v, json::Source, std::optional<json::Value>& out) {
  if (v.is_null()) {
    out.reset();
  } else {
    out = v;
  }
  return {};
}

void attrs_field(json::Writer& w, std::string_view key, const AttrMap& attrs) {
  w.key(key);
  w.value(json::Value(attrs));
}

}  // namespace

void write_json(json::Writer& w, const CharacterStyleDef& v) {
  w.begin_object();
  w.field("id", v.id);
  w.field("name", v.name);
  attrs_field(w, "attrs", v.attrs);
  w.end_object();
}

void write_json(json::Writer& w, const ParagraphStyleDef& v) {
  w.begin_object();
  w.field("id", v.id);
  w.field("name", v.name);
  attrs_field(w, "para_attrs", v.para_attrs);
  attrs_field(w, "char_attrs", v.char_attrs);
  w.end_object();
}

void write_json(json::Writer& w, const TextStyles& v) {
  w.begin_object();
  w.field("character", v.character);
  w.field("paragraph", v.paragraph);
  w.field("basic", v.basic);
  w.key("psd_raw");
  if (v.psd_raw) {
    w.value(*v.psd_raw);
  } else {
    w.null();
  }
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, CharacterStyleDef& out) {
  CharacterStyleDef def;
  json::RecordReader r(v, source, "struct CharacterStyleDef", 3);
  r.defaulted("id", def.id);
  r.defaulted("name", def.name);
  r.defaulted("attrs", def.attrs, read_attrs);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(def);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, ParagraphStyleDef& out) {
  ParagraphStyleDef def;
  json::RecordReader r(v, source, "struct ParagraphStyleDef", 4);
  r.defaulted("id", def.id);
  r.defaulted("name", def.name);
  r.defaulted("para_attrs", def.para_attrs, read_attrs);
  r.defaulted("char_attrs", def.char_attrs, read_attrs);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(def);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, TextStyles& out) {
  TextStyles styles;
  json::RecordReader r(v, source, "struct TextStyles", 4);
  r.defaulted("character", styles.character);
  r.defaulted("paragraph", styles.paragraph);
  r.defaulted("basic", styles.basic);
  r.defaulted("psd_raw", styles.psd_raw, read_any);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(styles);
  return {};
}

}  // namespace corvanthel_doc::text_styles
