#include "corvanthel_format/manifest/document.hpp"

#include "corvanthel_base/json_record.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/analysis_json.hpp"
#include "corvanthel_doc/document_json.hpp"
#include "corvanthel_doc/effects_json.hpp"
#include "corvanthel_doc/mode_json.hpp"
#include "corvanthel_doc/slices_json.hpp"
#include "corvanthel_doc/text_styles_json.hpp"
#include "corvanthel_doc/variables_json.hpp"
#include "corvanthel_doc/vector_json.hpp"
#include "corvanthel_doc/video_json.hpp"
#include "corvanthel_geom/geom_json.hpp"

namespace corvanthel_format::manifest {

namespace {

constexpr std::string_view kTriple = "a tuple of size 3";

// An array of exactly three values read by their own readers ("a tuple of size 3").
template <typename A, typename B, typename C>
json::Status read_triple(const json::Value& v, json::Source source, std::tuple<A, B, C>& out) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, kTriple));
  const json::Array& a = v.as_array();
  std::tuple<A, B, C> t;
  if (a.size() >= 1) CORVANTHEL_JSON_TRY(from_json(a[0], source, std::get<0>(t)));
  if (a.size() >= 2) CORVANTHEL_JSON_TRY(from_json(a[1], source, std::get<1>(t)));
  if (a.size() >= 3) CORVANTHEL_JSON_TRY(from_json(a[2], source, std::get<2>(t)));
  CORVANTHEL_JSON_TRY(json::check_fixed_length(v, 3, kTriple, a.size() < 3 ? a.size() : 3, source));
  out = std::move(t);
  return {};
}

template <typename A, typename B, typename C>
json::Status read_triples(const json::Value& v, json::Source source,
                          std::vector<std::tuple<A, B, C>>& out) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<std::tuple<A, B, C>> items;
  items.reserve(v.as_array().size());
  for (const json::Value& e : v.as_array()) {
    std::tuple<A, B, C> t;
    CORVANTHEL_JSON_TRY(read_triple(e, source, t));
    items.push_back(std::move(t));
  }
  out = std::move(items);
  return {};
}

template <typename A, typename B, typename C>
void write_triples(json::Writer& w, const std::vector<std::tuple<A, B, C>>& v) {
  w.begin_array();
  for (const auto& [a, b, c] : v) {
    w.begin_array();
    write_json(w, a);
    write_json(w, b);
    write_json(w, c);
    w.end_array();
  }
  w.end_array();
}

}  // namespace

void write_json(json::Writer& w, const CompAppearanceM& v) {
  w.begin_object();
  corvanthel_color::blend::write_blend_field(w, v.blend);
  json::finite_field(w, "opacity", v.opacity);
  json::finite_field(w, "fill_opacity", v.fill_opacity);
  write_effects_field(w, v.effects);
  w.end_object();
}

void write_json(json::Writer& w, const CompStateM& v) {
  w.begin_object();
  w.field("layer", v.layer);
  w.field("visible", v.visible);
  w.field("position", v.position);
  w.field("appearance", v.appearance);
  w.end_object();
}

void write_json(json::Writer& w, const LayerCompM& v) {
  w.begin_object();
  w.field("id", v.id);
  w.field("name", v.name);
  w.field("comment", v.comment);
  w.field("apply_visibility", v.apply_visibility);
  w.field("apply_position", v.apply_position);
  w.field("apply_appearance", v.apply_appearance);
  w.field("states", v.states);
  w.end_object();
}

void write_json(json::Writer& w, const NamedPathM& v) {
  w.begin_object();
  w.field("name", v.name);
  json::finite_field(w, "path", v.path);
  w.field("psd_raw", v.psd_raw);
  w.end_object();
}

void write_json(json::Writer& w, const MetadataM& v) {
  w.begin_object();
  w.field("xmp", v.xmp);
  w.field("exif", v.exif);
  w.key("psd_resources");
  write_triples(w, v.psd_resources);
  w.key("psd_global_blocks");
  write_triples(w, v.psd_global_blocks);
  w.end_object();
}

void write_paths_field(json::Writer& w, const std::vector<NamedPathM>& v) { w.field("paths", v); }

void write_metadata_field(json::Writer& w, const MetadataM& v) { w.field("metadata", v); }

void write_json(json::Writer& w, const DocM& v) {
  w.begin_object();
  w.field("id", v.id);
  w.field("name", v.name);
  w.field("size", v.size);
  json::finite_field(w, "resolution_dpi", v.resolution_dpi);
  w.field("mode", v.mode);
  w.field("depth", v.depth);
  w.field("icc_profile", v.icc_profile);
  write_layers_field(w, "layers", v.layers);
  w.field("channels", v.channels);
  w.field("guides", v.guides);
  w.field("selection", v.selection);
  write_metadata_field(w, v.metadata);
  corvanthel_doc::effects::write_global_light_field(w, v.global_light);
  write_paths_field(w, v.paths);
  json::finite_field(w, "work_path", v.work_path);
  w.field("clipping_path", v.clipping_path);
  w.field("quick_mask", v.quick_mask);
  w.field("patterns", v.patterns);
  w.field("color_table", v.color_table);
  w.field("duotone", v.duotone);
  w.field("layer_comps", v.layer_comps);
  w.field("last_applied_comp", v.last_applied_comp);
  w.field("last_document_state", v.last_document_state);
  w.field("variables", v.variables);
  corvanthel_doc::write_timeline_field(w, v.timeline);
  w.field("measurement", v.measurement);
  w.field("notes", v.notes);
  w.field("text_styles", v.text_styles);
  corvanthel_doc::slices::write_slices_field(w, v.slices);
  w.end_object();
}

void write_json(json::Writer& w, const Manifest& v) {
  w.begin_object();
  w.field("format_version", v.format_version);
  w.field("generator", v.generator);
  w.field("document", v.document);
  w.field("thumbnail", v.thumbnail);
  w.field("composite", v.composite);
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, CompAppearanceM& out) {
  CompAppearanceM a;
  json::RecordReader r(v, source, "struct CompAppearanceM", 4);
  r.required("blend", a.blend);
  r.required("opacity", a.opacity);
  r.required("fill_opacity", a.fill_opacity);
  r.required("effects", a.effects);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(a);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, CompStateM& out) {
  CompStateM s;
  json::RecordReader r(v, source, "struct CompStateM", 4);
  r.required("layer", s.layer);
  r.defaulted("visible", s.visible);
  r.defaulted("position", s.position);
  r.defaulted("appearance", s.appearance);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(s);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, LayerCompM& out) {
  LayerCompM c;
  json::RecordReader r(v, source, "struct LayerCompM", 7);
  r.required("id", c.id);
  r.required("name", c.name);
  r.defaulted("comment", c.comment);
  r.required("apply_visibility", c.apply_visibility);
  r.required("apply_position", c.apply_position);
  r.required("apply_appearance", c.apply_appearance);
  r.defaulted("states", c.states);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(c);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, NamedPathM& out) {
  NamedPathM p;
  json::RecordReader r(v, source, "struct NamedPathM", 3);
  r.required("name", p.name);
  r.required("path", p.path);
  r.defaulted("psd_raw", p.psd_raw);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(p);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, MetadataM& out) {
  MetadataM m;
  json::RecordReader r(v, source, "struct MetadataM", 4);
  r.optional("xmp", m.xmp);
  r.optional("exif", m.exif);
  r.required("psd_resources", m.psd_resources,
             read_triples<std::uint16_t, std::string, std::string>);
  r.required("psd_global_blocks", m.psd_global_blocks,
             read_triples<std::string, std::string, std::string>);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(m);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, DocM& out) {
  DocM d;
  json::RecordReader r(v, source, "struct DocM", 29);
  r.required("id", d.id);
  r.required("name", d.name);
  r.required("size", d.size);
  r.required("resolution_dpi", d.resolution_dpi);
  r.required("mode", d.mode);
  r.required("depth", d.depth);
  r.optional("icc_profile", d.icc_profile);
  r.required("layers", d.layers);
  r.required("channels", d.channels);
  r.required("guides", d.guides);
  r.optional("selection", d.selection);
  r.required("metadata", d.metadata);
  r.required("global_light", d.global_light);
  r.defaulted("paths", d.paths);
  r.defaulted("work_path", d.work_path);
  r.defaulted("clipping_path", d.clipping_path);
  r.defaulted("quick_mask", d.quick_mask);
  r.defaulted("patterns", d.patterns);
  r.defaulted("color_table", d.color_table);
  r.defaulted("duotone", d.duotone);
  r.defaulted("layer_comps", d.layer_comps);
  r.defaulted("last_applied_comp", d.last_applied_comp);
  r.defaulted("last_document_state", d.last_document_state);
  r.defaulted("variables", d.variables);
  r.defaulted("timeline", d.timeline);
  r.defaulted("measurement", d.measurement);
  r.defaulted("notes", d.notes);
  r.defaulted("text_styles", d.text_styles);
  r.defaulted("slices", d.slices);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(d);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Manifest& out) {
  Manifest m;
  json::RecordReader r(v, source, "struct Manifest", 5);
  r.required("format_version", m.format_version);
  r.required("generator", m.generator);
  r.required("document", m.document);
  r.defaulted("thumbnail", m.thumbnail);
  r.defaulted("composite", m.composite);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(m);
  return {};
}

}  // namespace corvanthel_format::manifest
