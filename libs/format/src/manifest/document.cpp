/*
 * Converts the manifest records to and from JSON. Each record has one mapping template that passes
 * its keys and fields to an io object, and both write_json and from_json run it through kMapping,
 * so keys and their order are stated once for both directions. Nested records such as DocM inside
 * Manifest go through their own overloads, and read failures travel back as json::Status. The
 * triple helpers handle metadata lists stored as bare three-value arrays.
 */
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

// Shared by the type error and the length check, so both describe the expected shape in the same
// words.
constexpr std::string_view kTriple = "a tuple of size 3";

// An array of exactly three values read by their own readers ("a tuple of size 3").
template <typename A, typename B, typename C>
json::Status read_triple(const json::Value& v, json::Source source, std::tuple<A, B, C>& out) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, kTriple));
  const json::Array& a = v.as_array();
  // Values are gathered in a local tuple, so out keeps its old contents when an element or the
  // length check fails.
  std::tuple<A, B, C> t;
  // Each index is guarded because the length is checked only after the reads. In an array of two,
  // both values are parsed first, so a bad value is reported ahead of the wrong length.
  if (a.size() >= 1) CORVANTHEL_JSON_TRY(from_json(a[0], source, std::get<0>(t)));
  if (a.size() >= 2) CORVANTHEL_JSON_TRY(from_json(a[1], source, std::get<1>(t)));
  if (a.size() >= 3) CORVANTHEL_JSON_TRY(from_json(a[2], source, std::get<2>(t)));
  // The last count is the number of values read: 2 for an array of 2, but 3 for an array of 5. The
  // real size is still available through v.
  CORVANTHEL_JSON_TRY(json::check_fixed_length(v, 3, kTriple, a.size() < 3 ? a.size() : 3, source));
  out = std::move(t);
  return {};
}

template <typename A, typename B, typename C>
json::Status read_triples(const json::Value& v, json::Source source,
                          std::vector<std::tuple<A, B, C>>& out) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  // An error in any element leaves out untouched; success replaces its contents rather than
  // appending, and an empty array gives an empty vector.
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

// The tuples (1, 2, 3) and (4, 5, 6) become [[1,2,3],[4,5,6]], and an empty vector becomes []. The
// order of the three writes must match the indexes in read_triple.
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
  // The field type is deduced, so one codec serves both psd_resources and psd_global_blocks
  // whatever their tuples hold.
  template <typename T>
  static void write(json::Writer& w, const T& v) {
    write_triples(w, v);
  }
  template <typename T>
  static json::Status read(const json::Value& v, json::Source source, T& out) {
    return read_triples(v, source, out);
  }
};

// The record is a non-const reference because the same code fills it when reading. write_json
// takes its record as const, so a mapping should do nothing to v except hand its fields to io.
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

// "slices" is written only when the document has slices.
template <typename IO>
void mapping(IO& io, DocM& v) {
  io.field("id", v.id);
  io.field("name", v.name);
  io.field("size", v.size);
  io.field("resolution_dpi", v.resolution_dpi);
  io.field("mode", v.mode);
  io.field("depth", v.depth);
  io.optional("icc_profile", v.icc_profile);
  io.field("layers", v.layers);
  io.field("channels", v.channels);
  io.field("guides", v.guides);
  io.optional("selection", v.selection);
  io.field("metadata", v.metadata);
  io.field("global_light", v.global_light);
  io.defaulted("paths", v.paths);
  io.defaulted("work_path", v.work_path);
  io.defaulted("clipping_path", v.clipping_path);
  io.defaulted("quick_mask", v.quick_mask);
  io.defaulted("patterns", v.patterns);
  io.defaulted("color_table", v.color_table);
  io.defaulted("duotone", v.duotone);
  io.defaulted("layer_comps", v.layer_comps);
  io.defaulted("last_applied_comp", v.last_applied_comp);
  io.defaulted("last_document_state", v.last_document_state);
  io.defaulted("variables", v.variables);
  io.defaulted("timeline", v.timeline);
  io.defaulted("measurement", v.measurement);
  io.defaulted("notes", v.notes);
  io.defaulted("text_styles", v.text_styles);
  io.omittable("slices", v.slices, v.slices.list.empty());
}
template <typename IO>
void mapping(IO& io, Manifest& v) {
  io.field("format_version", v.format_version);
  io.field("generator", v.generator);
  io.field("document", v.document);
  io.defaulted("thumbnail", v.thumbnail);
  io.defaulted("composite", v.composite);
}

// An overload set cannot be passed as an argument, so this generic lambda stands in for it and
// picks the mapping by the type of v. It must follow the mapping templates: they sit in an unnamed
// namespace, where argument-dependent lookup would not find ones declared later.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const CompAppearanceM& v) { json::write_record(w, v, kMapping); }

void write_json(json::Writer& w, const CompStateM& v) { json::write_record(w, v, kMapping); }

void write_json(json::Writer& w, const LayerCompM& v) { json::write_record(w, v, kMapping); }

void write_json(json::Writer& w, const NamedPathM& v) { json::write_record(w, v, kMapping); }

void write_json(json::Writer& w, const MetadataM& v) { json::write_record(w, v, kMapping); }

// Writes key and value together, so w must be inside an open object. The key repeats the one in
// the DocM mapping and has to stay equal to it.
void write_paths_field(json::Writer& w, const std::vector<NamedPathM>& v) { w.field("paths", v); }

void write_metadata_field(json::Writer& w, const MetadataM& v) { w.field("metadata", v); }

void write_json(json::Writer& w, const DocM& v) { json::write_record(w, v, kMapping); }

void write_json(json::Writer& w, const Manifest& v) { json::write_record(w, v, kMapping); }

// The type name is a plain literal, so it does not follow a rename of the record.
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
  return json::read_record(v, source, "struct DocM", out, kMapping);
}

json::Status from_json(const json::Value& v, json::Source source, Manifest& out) {
  return json::read_record(v, source, "struct Manifest", out, kMapping);
}

}  // namespace corvanthel_format::manifest
