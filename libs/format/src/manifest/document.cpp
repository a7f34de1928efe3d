#include "corvanthel_format/manifest/document.hpp"

#include "corvanthel_base/json_mapping.hpp"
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

// Kept blocks as arrays of three values each.
struct Triples {
  template <typename T>
  static void write(json::Writer& w, const T& v) {
    write_triples(w, v);
  }
  template <typename T>
  static json::Status read(const json::Value& v, json::Source source, T& out) {
    return read_triples(v, source, out);
  }
};

template <typename IO>
void mapping(IO& io, CompAppearanceM& v) {
  io.field("blend", v.blend);
  io.field("opacity", v.opacity);
  io.field("fill_opacity", v.fill_opacity);
  io.field("effects", v.effects);
}
template <typename IO>
void mapping(IO& io, CompStateM& v) {
  io.field("layer", v.layer);
  io.defaulted("visible", v.visible);
  io.defaulted("position", v.position);
  io.defaulted("appearance", v.appearance);
}
template <typename IO>
void mapping(IO& io, LayerCompM& v) {
  io.field("id", v.id);
  io.field("name", v.name);
  io.defaulted("comment", v.comment);
  io.field("apply_visibility", v.apply_visibility);
  io.field("apply_position", v.apply_position);
  io.field("apply_appearance", v.apply_appearance);
  io.defaulted("states", v.states);
}
template <typename IO>
void mapping(IO& io, NamedPathM& v) {
  io.field("name", v.name);
  io.field("path", v.path);
  io.defaulted("psd_raw", v.psd_raw);
}
template <typename IO>
void mapping(IO& io, MetadataM& v) {
  io.optional("xmp", v.xmp);
  io.optional("exif", v.exif);
  io.field_with("psd_resources", v.psd_resources, Triples{});
  io.field_with("psd_global_blocks", v.psd_global_blocks, Triples{});
}

constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const CompAppearanceM& v) { json::write_record(w, v, kMapping); }

void write_json(json::Writer& w, const CompStateM& v) { json::write_record(w, v, kMapping); }

void write_json(json::Writer& w, const LayerCompM& v) { json::write_record(w, v, kMapping); }

void write_json(json::Writer& w, const NamedPathM& v) { json::write_record(w, v, kMapping); }

void write_json(json::Writer& w, const MetadataM& v) { json::write_record(w, v, kMapping); }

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
  return json::read_record(v, source, "struct CompAppearanceM", out, kMapping);
}

json::Status from_json(const json::Value& v, json::Source source, CompStateM& out) {
  return json::read_record(v, source, "struct CompStateM", out, kMapping);
}

json::Status from_json(const json::Value& v, json::Source source, LayerCompM& out) {
  return json::read_record(v, source, "struct LayerCompM", out, kMapping);
}

json::Status from_json(const json::Value& v, json::Source source, NamedPathM& out) {
  return json::read_record(v, source, "struct NamedPathM", out, kMapping);
}

json::Status from_json(const json::Value& v, json::Source source, MetadataM& out) {
  return json::read_record(v, source, "struct MetadataM", out, kMapping);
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
