/*
 * Turns layers, their contents, smart sources and smart filters into JSON and back. Each record
 * has one mapping function that lists its members under their keys; the write_json and from_json
 * pairs hand that mapping to the shared JSON helpers, so both directions follow the same list.
 * Variants also pass a table that gives the tag stored under "kind" for each alternative. A
 * layer's mapping leads on to its content, and a group's content leads on to its children.
 */
#include "corvanthel_format/manifest/layer.hpp"

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/adjust_json.hpp"
#include "corvanthel_doc/comps_json.hpp"
#include "corvanthel_doc/fill_json.hpp"
#include "corvanthel_doc/masks_json.hpp"
#include "corvanthel_doc/mode_json.hpp"
#include "corvanthel_doc/shape_json.hpp"
#include "corvanthel_doc/text_json.hpp"
#include "corvanthel_doc/text_path_json.hpp"
#include "corvanthel_doc/vector_json.hpp"
#include "corvanthel_geom/geom_json.hpp"
#include "corvanthel_geom/warp_json.hpp"

namespace corvanthel_format::manifest {

namespace {

// The first text of a pair is the stored tag, the second the record's name in messages.
// mappings.hpp holds the same table for the document's own types, so a tag changed in one place
// must change in the other, or one reader refuses what the other form writes.
constexpr json::Alternative kSources[] = {{"embedded", "struct variant SmartSourceM::Embedded"},
                                          {"linked", "struct variant SmartSourceM::Linked"}};
// Rows stand in the order of the alternatives of ContentM::kind. The group must stay at index 1 of
// kContentKinds, because read_layers in records.cpp compares the stored tag with that entry.
constexpr json::Alternative kContents[] = {
    {kContentKinds[0], "struct variant ContentM::Raster"},
    {kContentKinds[1], "struct variant ContentM::Group"},
    {kContentKinds[2], "struct variant ContentM::Adjustment"},
    {kContentKinds[3], "struct variant ContentM::Fill"},
    {kContentKinds[4], "struct variant ContentM::Text"},
    {kContentKinds[5], "struct variant ContentM::Shape"},
    {kContentKinds[6], "struct variant ContentM::Smart"}};
// This compares counts only: an eighth alternative without a row stops the build, but two swapped
// rows still compile and would store the wrong tags.
static_assert(std::size(kContents) == std::variant_size_v<decltype(ContentM::kind)>);

// A live shape, or null for none. The shape has no default value to read into, so the first
// variant stands in until the reader replaces it.
struct Live {
  static void write(json::Writer& w, const std::optional<corvanthel_doc::vector::LiveShape>& v) {
    json::write_finite(w, v);
  }
  static json::Status read(const json::Value& v, json::Source source,
                           std::optional<corvanthel_doc::vector::LiveShape>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    // The shape is read into a local and moved out at the end, so a failed read leaves the
    // caller's value as it was.
    corvanthel_doc::vector::LiveShape shape{corvanthel_doc::vector::LiveShape::Rect{}};
    CORVANTHEL_JSON_TRY(from_json(v, source, shape));
    out = std::move(shape);
    return {};
  }
};

// The mappings take a mutable reference because reading assigns through it. The same body runs
// when a const record is written, so it may list members but must not change them itself.
template <typename IO>
void mapping(IO& io, SmartSourceM::Embedded& v) {
  io.field("file_name", v.file_name);
  io.field("blob", v.blob);
}
template <typename IO>
void mapping(IO& io, SmartSourceM::Linked& v) {
  io.field("path", v.path);
}
template <typename IO>
void mapping(IO& io, ContentM::Raster& v) {
  io.field("surface", v.surface);
}
template <typename IO>
void mapping(IO& io, ContentM::Group& v) {
  io.field("children", v.children);
  io.field("expanded", v.expanded);
  io.defaulted("artboard", v.artboard);
  // The last argument is the condition for leaving the key out, here an empty list.
  io.omittable("divider_blocks", v.divider_blocks, v.divider_blocks.empty());
}
template <typename IO>
void mapping(IO& io, ContentM::Adjustment& v) {
  io.field("adjustment", v.adjustment);
}
template <typename IO>
void mapping(IO& io, ContentM::Fill& v) {
  io.field("fill", v.fill);
}
// "path" is written only when set.
template <typename IO>
void mapping(IO& io, TextM& v) {
  io.field("text", v.text);
  io.field("font_family", v.font_family);
  io.field("size_pt", v.size_pt);
  io.field("color", v.color);
  io.field("transform", v.transform);
  io.optional("cache", v.cache);
  io.optional("psd_raw", v.psd_raw);
  io.defaulted("runs", v.runs);
  io.defaulted("paragraphs", v.paragraphs);
  io.defaulted("shape", v.shape);
  io.defaulted("orientation", v.orientation);
  io.defaulted("antialias", v.antialias);
  io.defaulted("warp", v.warp);
  io.omittable("path", v.path, !v.path);
}
template <typename IO>
void mapping(IO& io, ShapeM& v) {
  io.optional("fill", v.fill);
  io.optional("cache", v.cache);
  io.optional("psd_raw", v.psd_raw);
  io.defaulted("path", v.path);
  io.defaulted("stroke", v.stroke);
  io.defaulted_with("live", v.live, Live{});
}
// "perspective" is written only when set.
template <typename IO>
void mapping(IO& io, SmartM& v) {
  io.field("source", v.source);
  io.field("transform", v.transform);
  io.field("smart_filters", v.smart_filters);
  io.optional("cache", v.cache);
  io.optional("psd_raw", v.psd_raw);
  io.defaulted("filters_enabled", v.filters_enabled);
  io.defaulted("filter_mask", v.filter_mask);
  io.defaulted("warp", v.warp);
  io.defaulted("stack_mode", v.stack_mode);
  io.omittable("perspective", v.perspective, !v.perspective);
}
// The seven keys after "link_group" are written only when they differ from a new layer's value.
template <typename IO>
void mapping(IO& io, LayerM& v) {
  // Keys and their order match the mapping of doc::Layer in mappings.hpp; a member added, renamed
  // or moved here needs the same change there.
  io.field("id", v.id);
  io.field("name", v.name);
  io.field("visible", v.visible);
  io.field("locks", v.locks);
  io.field("blend", v.blend);
  io.field("opacity", v.opacity);
  io.field("fill_opacity", v.fill_opacity);
  io.field("clipped", v.clipped);
  io.optional("mask", v.mask);
  io.defaulted("vector_mask", v.vector_mask);
  io.field("effects", v.effects);
  io.field("label", v.label);
  io.field("content", v.content);
  io.field("psd_blocks", v.psd_blocks);
  io.optional("psd_id", v.psd_id);
  io.optional("fill_cache", v.fill_cache);
  io.defaulted("link_group", v.link_group);
  // A value of 0 writes no key, while 4 writes the key with 4.
  io.omittable("excluded_channels", v.excluded_channels, v.excluded_channels == 0);
  io.omittable("blend_if", v.blend_if, v.blend_if.is_default());
  io.omittable("knockout", v.knockout, v.knockout == corvanthel_doc::Knockout::None);
  // Unlike the flags below, this one is true in a new layer, so the condition is not negated: true
  // leaves the key out and false writes it.
  io.omittable("blend_clipped", v.blend_clipped, v.blend_clipped);
  io.omittable("blend_interior", v.blend_interior, !v.blend_interior);
  io.omittable("mask_hides_effects", v.mask_hides_effects, !v.mask_hides_effects);
  io.omittable("vector_mask_hides_effects", v.vector_mask_hides_effects,
               !v.vector_mask_hides_effects);
  io.defaulted("video", v.video);
}

// An overload set cannot be passed as an argument, so this lambda stands for it and picks the
// overload by the type of v. It must stay below the mappings: they are in an unnamed namespace,
// where argument-dependent lookup does not find overloads declared later.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const SmartSourceM& v) {
  json::write_internal(w, v.kind, kSources, "kind", kMapping);
}
void write_json(json::Writer& w, const ContentM& v) {
  json::write_internal(w, v.kind, kContents, "kind", kMapping);
}
void write_json(json::Writer& w, const LayerM& v) { json::write_record(w, v, kMapping); }

// Adds the list as one member of the object the writer has open; opening and closing that object
// is up to the caller.
void write_layers_field(json::Writer& w, std::string_view key, const std::vector<LayerM>& layers) {
  w.field(key, layers);
}

json::Status from_json(const json::Value& v, json::Source source, SmartSourceM& out) {
  return json::read_internal(v, source, "SmartSourceM", kSources, out.kind, kMapping, "kind",
                             json::Source::Buffered);
}
json::Status from_json(const json::Value& v, json::Source source, ContentM& out) {
  return json::read_internal(v, source, "ContentM", kContents, out.kind, kMapping, "kind",
                             json::Source::Buffered);
}
// The name given here equals kRecordName of doc::Layer in records.cpp, so both readers call the
// record the same in messages.
json::Status from_json(const json::Value& v, json::Source source, LayerM& out) {
  return json::read_record(v, source, "struct LayerM", out, kMapping);
}

}  // namespace corvanthel_format::manifest

namespace corvanthel_doc {

namespace json = corvanthel_base::json;

namespace {

template <typename IO>
void mapping(IO& io, SmartFilter& v) {
  io.field("command", v.command);
  io.field("params", v.params);
  io.field("blend", v.blend);
  io.field("opacity", v.opacity);
  io.field("visible", v.visible);
}

// A second lambda is needed because the one above sees only the overloads of its own namespace.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

// This pair stands in the filter's own namespace, so that argument-dependent lookup finds it when
// "smart_filters" of a smart layer is written or read.
void write_json(json::Writer& w, const SmartFilter& v) { json::write_record(w, v, kMapping); }

json::Status from_json(const json::Value& v, json::Source source, SmartFilter& out) {
  return json::read_record(v, source, "struct SmartFilter", out, kMapping);
}

}  // namespace corvanthel_doc
