// The manifest mappings of the document's records: each record's members listed once, walked
// by the writing and the reading form of records.cpp. `f` is the form, which serves as the codec
// of every member that holds bulk data or is a record mapped here; every other member keeps its
// own JSON functions. The messages name the records as stored ("struct variant ContentM::Group").
#pragma once

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/adjust_json.hpp"
#include "corvanthel_doc/analysis_json.hpp"
#include "corvanthel_doc/comps_json.hpp"
#include "corvanthel_doc/document_json.hpp"
#include "corvanthel_doc/effects_json.hpp"
#include "corvanthel_doc/fill_json.hpp"
#include "corvanthel_doc/masks_json.hpp"
#include "corvanthel_doc/mode_json.hpp"
#include "corvanthel_doc/shape_json.hpp"
#include "corvanthel_doc/slices_json.hpp"
#include "corvanthel_doc/text_json.hpp"
#include "corvanthel_doc/text_path_json.hpp"
#include "corvanthel_doc/text_styles_json.hpp"
#include "corvanthel_doc/variables_json.hpp"
#include "corvanthel_doc/vector_json.hpp"
#include "corvanthel_doc/video_json.hpp"
#include "corvanthel_format/manifest/records.hpp"
#include "corvanthel_geom/geom_json.hpp"
#include "corvanthel_geom/warp_json.hpp"

namespace corvanthel_format::manifest::mapped {

namespace doc = corvanthel_doc;
using corvanthel_base::SharedBytes;
using corvanthel_raster::Surface;

// The forms pass this table together with the kind of a doc::SmartSource, so the rows follow the
// order of that variant. The order of the mapping overloads below has no bearing on it.
constexpr json::Alternative kSources[] = {{"embedded", "struct variant SmartSourceM::Embedded"},
                                          {"linked", "struct variant SmartSourceM::Linked"}};
constexpr json::Alternative kContents[] = {
    {kContentKinds[0], "struct variant ContentM::Raster"},
    {kContentKinds[1], "struct variant ContentM::Group"},
    {kContentKinds[2], "struct variant ContentM::Adjustment"},
    {kContentKinds[3], "struct variant ContentM::Fill"},
    {kContentKinds[4], "struct variant ContentM::Text"},
    {kContentKinds[5], "struct variant ContentM::Shape"},
    {kContentKinds[6], "struct variant ContentM::Smart"}};
// The count is checked against the document's own variant, since that is what SaveForm and
// LoadForm pass with this table. The order of the rows is not checked.
static_assert(std::size(kContents) == std::variant_size_v<decltype(doc::LayerContent::kind)>);

// A live shape, or null for none. The shape has no default value to read into, so the first
// variant stands in until the reader replaces it.
struct Live {
  static void write(json::Writer& w, const std::optional<doc::vector::LiveShape>& v) {
    json::write_finite(w, v);
  }
  static json::Status read(const json::Value& v, json::Source source,
                           std::optional<doc::vector::LiveShape>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    // Reading goes into a local first, so a fault in the shape leaves the caller's value
    // untouched.
    doc::vector::LiveShape shape{doc::vector::LiveShape::Rect{}};
    CORVANTHEL_TRY(from_json(v, source, shape));
    out = std::move(shape);
    return {};
  }
};

// A kept payload that the record must name: stored even when absent, as empty bytes.
template <typename F>
struct Kept {
  // Borrowed from the mapping that makes this codec as a temporary for a single field_with call;
  // it must not be kept beyond that call.
  const F& form;
  // The form puts shared empty bytes in place of a null payload, so the sink still returns a
  // reference and the member is a string, where the form's plain write would give null.
  void write(json::Writer& w, const SharedBytes& v) const { w.string(form.kept(v)); }
  json::Status read(const json::Value& v, json::Source source, SharedBytes& out) const {
    // The reference is read as a plain string rather than an optional one, so a stored null is a
    // fault here.
    return form.read_kept(v, source, out);
  }
};

// The children of a group, one level deeper.
template <typename F>
struct Nested {
  const F& form;
  // Writing needs no depth, so the list goes through the form's ordinary path.
  void write(json::Writer& w, const doc::LayerList& v) const { form.write(w, v); }
  json::Status read(const json::Value& v, json::Source source, doc::LayerList& out) const {
    // The form raises the load's depth for the time of this read and lowers it again whether or
    // not the read succeeds. read_layer compares that depth with kMaxGroupNesting, so children
    // read by the plain form would escape the limit.
    return form.read_nested(v, source, out);
  }
};

// ---- The mappings ---------------------------------------------------------------------------

template <typename IO, typename F>
void mapping(IO& io, const F&, doc::SmartSource::Linked& v) {
  io.field("path", v.path);
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::SmartSource::Embedded& v) {
  io.field("file_name", v.file_name);
  // An embedded source has to name its blob, so even a source without bytes stores a reference.
  io.field_with("blob", v.blob, Kept<F>{f});
}
// The content kinds.
template <typename IO, typename F>
void mapping(IO& io, const F& f, Surface& v) {
  // A surface is met twice here: first as the raster alternative, which the form sends to this
  // mapping, then as the value of this key, which the form handles in its own surface branch. That
  // branch lists the tiles and does not come back here, so there is no endless recursion.
  io.field_with("surface", v, f);
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::LayerContent::Group& v) {
  io.field_with("children", v.children, Nested<F>{f});
  io.field("expanded", v.expanded);
  io.defaulted("artboard", v.artboard);
  io.omittable_with("divider_blocks", v.divider_blocks, v.divider_blocks.empty(), f);
}
template <typename IO, typename F>
void mapping(IO& io, const F&, doc::adjust::Adjustment& v) {
  // The alternative is the adjustment itself and not a struct around it, so the whole value goes
  // under one key beside "kind". The fill below is handled the same way.
  io.field("adjustment", v);
}
template <typename IO, typename F>
void mapping(IO& io, const F&, doc::Fill& v) {
  io.field("fill", v);
}
// "path" is written only when set.
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::text::TextLayer& v) {
  io.field("text", v.text);
  io.field("font_family", v.font_family);
  io.field("size_pt", v.size_pt);
  io.field("color", v.color);
  io.field("transform", v.transform);
  io.optional_with("cache", v.cache, f);
  io.optional_with("psd_raw", v.psd_raw, f);
  io.defaulted("runs", v.runs);
  io.defaulted("paragraphs", v.paragraphs);
  io.defaulted("shape", v.shape);
  io.defaulted("orientation", v.orientation);
  // LoadForm starts text from start(), which sets Smooth, so text stored without this key is read
  // as smoothed.
  io.defaulted("antialias", v.antialias);
  io.defaulted("warp", v.warp);
  io.omittable("path", v.path, !v.path);
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::vector::ShapeLayer& v) {
  io.optional("fill", v.fill);
  io.optional_with("cache", v.cache, f);
  io.optional_with("psd_raw", v.psd_raw, f);
  io.defaulted("path", v.path);
  io.defaulted("stroke", v.stroke);
  io.defaulted_with("live", v.live, Live{});
}
// "perspective" is written only when set.
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::LayerContent::Smart& v) {
  // The form writes the source as a tagged object of its own, using kSources and the two source
  // mappings above.
  io.field_with("source", v.source, f);
  io.field("transform", v.transform);
  io.field("smart_filters", v.smart_filters);
  io.optional_with("cache", v.cache, f);
  io.optional_with("psd_raw", v.psd_raw, f);
  io.defaulted("filters_enabled", v.filters_enabled);
  io.defaulted_with("filter_mask", v.filter_mask, f);
  // Once the content is read, the form checks the mesh and drops the whole warp if it is
  // malformed. With two splits each way the mesh needs (3 * 2 - 2) * (3 * 2 - 2) = 16 points; with
  // 15 the warp goes and the rest of the layer stays.
  io.defaulted("warp", v.warp);
  io.defaulted("stack_mode", v.stack_mode);
  io.omittable("perspective", v.perspective, !v.perspective);
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::LayerMask& v) {
  // A mask cannot be made without a surface, so a read starts from a blank one that this member
  // replaces.
  io.field_with("surface", v.surface, f);
  io.field("enabled", v.enabled);
  io.field("linked", v.linked);
  io.field("density", v.density);
  io.field("feather", v.feather);
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::effects::Effects& v) {
  io.field("enabled", v.enabled);
  io.field("items", v.items);
  io.optional_with("psd_raw", v.psd_raw, f);
  // The array form may end before the reference, which then is absent.
  io.defaulted("reference", v.reference);
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::FillCache& v) {
  io.field("fill", v.fill);
  io.field_with("surface", v.surface, f);
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::VideoData& v) {
  io.field_with("frames", v.frames, f);
  io.field("source", v.source);
  io.field("fps", v.fps);
  io.defaulted("show_altered", v.show_altered);
}
// The seven keys after "link_group" are written only when they differ from a new layer's value.
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::Layer& v) {
  // The form reads only the stored number here. read_layer swaps it for the id the load gives
  // after the whole record is read, so layers inside a group get their ids before the group does.
  io.field_with("id", v.id, f);
  io.field("name", v.name);
  io.field("visible", v.visible);
  io.field("locks", v.locks);
  io.field("blend", v.blend);
  io.field("opacity", v.opacity);
  io.field("fill_opacity", v.fill_opacity);
  io.field("clipped", v.clipped);
  io.optional_with("mask", v.mask, f);
  io.defaulted("vector_mask", v.vector_mask);
  io.field_with("effects", v.effects, f);
  io.field("label", v.label);
  io.field_with("content", v.content, f);
  io.field_with("psd_blocks", v.psd_blocks, f);
  io.optional("psd_id", v.psd_id);
  io.optional_with("fill_cache", v.fill_cache, f);
  io.defaulted("link_group", v.link_group);
  // The conditions from here on must agree with those for LayerM in layer.cpp, or the two writers
  // would leave out different keys for the same layer.
  io.omittable("excluded_channels", v.excluded_channels, v.excluded_channels == 0);
  io.omittable("blend_if", v.blend_if, v.blend_if.is_default());
  io.omittable("knockout", v.knockout, v.knockout == doc::Knockout::None);
  io.omittable("blend_clipped", v.blend_clipped, v.blend_clipped);
  io.omittable("blend_interior", v.blend_interior, !v.blend_interior);
  io.omittable("mask_hides_effects", v.mask_hides_effects, !v.mask_hides_effects);
  io.omittable("vector_mask_hides_effects", v.vector_mask_hides_effects,
               !v.vector_mask_hides_effects);
  io.defaulted_with("video", v.video, f);
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::AlphaChannel& v) {
  io.field("name", v.name);
  io.field_with("surface", v.surface, f);
  io.optional("spot", v.spot);
  io.defaulted("color", v.color);
  io.defaulted("opacity", v.opacity);
  io.defaulted("indicates", v.indicates);
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::Pattern& v) {
  io.field("id", v.id);
  io.field("name", v.name);
  io.field("width", v.width);
  io.field("height", v.height);
  io.field_with("surface", v.surface, f);
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::comps::CompAppearance& v) {
  io.field("blend", v.blend);
  io.field("opacity", v.opacity);
  io.field("fill_opacity", v.fill_opacity);
  io.field_with("effects", v.effects, f);
}
// "layer" is the layer record's "id" as stored.
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::comps::CompLayerState& v) {
  // Reading leaves the stored number in place, and read_manifest later replaces it with the id
  // given to that layer. A number that no layer had becomes its bitwise complement, capped so that
  // the top bit is set: 7 turns into 18446744073709551608.
  io.field_with("layer", v.layer, f);
  io.defaulted("visible", v.visible);
  io.defaulted("position", v.position);
  io.defaulted_with("appearance", v.appearance, f);
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::comps::LayerComp& v) {
  io.field("id", v.id);
  io.field("name", v.name);
  io.defaulted("comment", v.comment);
  io.field("apply_visibility", v.apply_visibility);
  io.field("apply_position", v.apply_position);
  io.field("apply_appearance", v.apply_appearance);
  io.defaulted_with("states", v.states, f);
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::vector::NamedPath& v) {
  io.field("name", v.name);
  io.field("path", v.path);
  io.defaulted_with("psd_raw", v.psd_raw, f);
}
// "xmp" inline, "exif" a blob reference, resources as [id, name, blob] and global blocks as
// [signature, key, blob] (four-byte key texts).
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::Metadata& v) {
  io.optional("xmp", v.xmp);
  io.optional_with("exif", v.exif, f);
  // Each resource must be an array of exactly three values, so [id, name] alone is a fault.
  io.field_with("psd_resources", v.psd_resources, f);
  // Signature and key are stored as hex text. A text that cannot be turned back into a key is
  // recorded as the load's error, while the JSON read itself goes on with an empty key.
  io.field_with("psd_global_blocks", v.psd_global_blocks, f);
}
// "slices" is written only when the document has slices.
template <typename IO, typename F>
void mapping(IO& io, const F& f, doc::Document& v) {
  // When a document is read, io is the InOrder wrapper of records.cpp. Its functions with a codec
  // accept only the form itself, and it has no omittable_with, so a Kept or Nested codec would not
  // compile in this mapping.
  io.field_with("id", v.id, f);
  io.field("name", v.name);
  io.field("size", v.size);
  io.field("resolution_dpi", v.resolution_dpi);
  io.field("mode", v.mode);
  io.field("depth", v.depth);
  io.optional_with("icc_profile", v.icc_profile, f);
  // read_manifest takes the layer array out of the tree beforehand and reads it first, so this
  // member then sees an empty list and the real layers are put in afterwards.
  io.field_with("layers", v.layers, f);
  // This key and eight others are listed in kConvertedInOrder and are converted after the
  // remaining members, in that table's order. If both the channels and "icc_profile" name missing
  // blobs, the channels' error is the one kept, as they are at place 0 and the profile at 7. A key
  // renamed here but not there would be converted at once, in its place in this mapping.
  io.field_with("channels", v.channels, f);
  io.field("guides", v.guides);
  io.optional_with("selection", v.selection, f);
  io.field_with("metadata", v.metadata, f);
  io.field("global_light", v.global_light);
  io.defaulted_with("paths", v.paths, f);
  io.defaulted("work_path", v.work_path);
  io.defaulted("clipping_path", v.clipping_path);
  io.defaulted_with("quick_mask", v.quick_mask, f);
  io.defaulted_with("patterns", v.patterns, f);
  io.defaulted("color_table", v.color_table);
  io.defaulted("duotone", v.duotone);
  io.defaulted_with("layer_comps", v.layer_comps, f);
  io.defaulted("last_applied_comp", v.last_applied_comp);
  io.defaulted_with("last_document_state", v.last_document_state, f);
  io.defaulted("variables", v.variables);
  io.defaulted("timeline", v.timeline);
  io.defaulted("measurement", v.measurement);
  io.defaulted("notes", v.notes);
  io.defaulted("text_styles", v.text_styles);
  // The test is on the list inside, so other slice settings are not stored while the list is
  // empty. After loading, a slice whose layer was not found loses that link, and an origin of
  // layer becomes user.
  io.omittable("slices", v.slices, v.slices.list.empty());
}
template <typename IO, typename F>
void mapping(IO& io, const F& f, Manifest& v) {
  io.field("format_version", v.format_version);
  io.field("generator", v.generator);
  // The document goes through the form, which reads it with the ordering wrapper and then gives it
  // its id.
  io.field_with("document", v.document, f);
  io.defaulted("thumbnail", v.thumbnail);
  io.defaulted("composite", v.composite);
}

}  // namespace corvanthel_format::manifest::mapped
