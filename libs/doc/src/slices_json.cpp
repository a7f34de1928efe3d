#include "corvanthel_doc/slices_json.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_record.hpp"
#include "corvanthel_geom/geom_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::slices {

namespace {

constexpr auto kOriginNames = corvanthel_base::enum_names<SliceOrigin>("auto", "layer", "user");
constexpr auto kKindNames = corvanthel_base::enum_names<SliceKind>("image", "noImage", "table");

}  // namespace

void write_json(json::Writer& w, SliceOrigin v) { w.string(kOriginNames.name(v)); }
void write_json(json::Writer& w, SliceKind v) { w.string(kKindNames.name(v)); }

void write_json(json::Writer& w, const Slice& v) {
  w.begin_object();
  w.field("id", v.id);
  w.field("groupId", v.groupId);
  w.field("origin", v.origin);
  w.key("layer");
  if (v.layer) {
    w.integer(v.layer->value);
  } else {
    w.null();
  }
  w.field("name", v.name);
  w.field("rect", v.rect);
  w.field("kind", v.kind);
  w.field("url", v.url);
  w.field("target", v.target);
  w.field("message", v.message);
  w.field("alt", v.alt);
  w.field("cellTextIsHtml", v.cellTextIsHtml);
  w.field("cellText", v.cellText);
  w.field("horizontalAlign", v.horizontalAlign);
  w.field("verticalAlign", v.verticalAlign);
  w.field("background", v.background);
  w.field("outsets", v.outsets);
  w.end_object();
}

void write_json(json::Writer& w, const Slices& v) {
  w.begin_object();
  w.field("groupName", v.groupName);
  w.field("list", v.list);
  w.end_object();
}

void write_slices_field(json::Writer& w, const Slices& v) {
  if (v.list.empty()) return;
  w.key("slices");
  write_json(w, v);
}

json::Status from_json(const json::Value& v, json::Source source, SliceOrigin& out) {
  return json::read_unit_enum(v, source, kOriginNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, SliceKind& out) {
  return json::read_unit_enum(v, source, kKindNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, Slice& out) {
  Slice s;
  std::optional<std::uint64_t> layer;
  json::RecordReader r(v, source, "struct Slice", 17);
  r.defaulted("id", s.id);
  r.defaulted("groupId", s.groupId);
  r.defaulted("origin", s.origin);
  r.defaulted("layer", layer);
  r.defaulted("name", s.name);
  r.defaulted("rect", s.rect);
  r.defaulted("kind", s.kind);
  r.defaulted("url", s.url);
  r.defaulted("target", s.target);
  r.defaulted("message", s.message);
  r.defaulted("alt", s.alt);
  r.defaulted("cellTextIsHtml", s.cellTextIsHtml);
  r.defaulted("cellText", s.cellText);
  r.defaulted("horizontalAlign", s.horizontalAlign);
  r.defaulted("verticalAlign", s.verticalAlign);
  r.defaulted("background", s.background);
  r.defaulted("outsets", s.outsets);
  CORVANTHEL_JSON_TRY(r.finish());
  if (layer) s.layer = LayerId{*layer};
  out = std::move(s);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Slices& out) {
  Slices slices;
  json::RecordReader r(v, source, "struct Slices", 2);
  r.defaulted("groupName", slices.groupName);
  r.defaulted("list", slices.list);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(slices);
  return {};
}

}  // namespace corvanthel_doc::slices
