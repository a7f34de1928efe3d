// The manifest records above the layers: layer comps with their captured layer states, saved
// paths, the kept metadata, the document record `DocM` (29 keys) and the top record `Manifest`
// of "manifest.json".
//
// Writers append the indented object with the keys in declared order ("slices" only when the
// document has slices); readers take the object form or the array form from the parsed tree,
// with the record-mapping kit's fixed messages. The document reader reads "layers" like any
// other key; a bundle load reads the top-level layers itself, children before their group.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/analysis.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/mode.hpp"
#include "corvanthel_doc/slices.hpp"
#include "corvanthel_doc/text_styles.hpp"
#include "corvanthel_doc/variables.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_format/manifest/layer.hpp"

namespace corvanthel_format::manifest {

// A layer's captured appearance: "blend", "opacity", "fill_opacity", "effects".
struct CompAppearanceM {
  corvanthel_color::blend::BlendMode blend = corvanthel_color::blend::BlendMode::Normal;
  float opacity = 1.0f;
  float fill_opacity = 1.0f;
  EffectsM effects;
  friend bool operator==(const CompAppearanceM&, const CompAppearanceM&) = default;
};

// One layer's state in a comp: "layer" (the layer record's "id"), "visible", "position",
// "appearance".
struct CompStateM {
  std::uint64_t layer = 0;
  std::optional<bool> visible;
  std::optional<std::pair<std::int32_t, std::int32_t>> position;
  std::optional<CompAppearanceM> appearance;
  friend bool operator==(const CompStateM&, const CompStateM&) = default;
};

// A layer comp: "id", "name", "comment", the three apply flags and "states".
struct LayerCompM {
  std::uint32_t id = 0;
  std::string name;
  std::string comment;
  bool apply_visibility = false;
  bool apply_position = false;
  bool apply_appearance = false;
  std::vector<CompStateM> states;
  friend bool operator==(const LayerCompM&, const LayerCompM&) = default;
};

// A saved path: "name", "path", "psd_raw" (blob reference or null).
struct NamedPathM {
  std::string name;
  corvanthel_doc::vector::Path path;
  std::optional<std::string> psd_raw;
  friend bool operator==(const NamedPathM&, const NamedPathM&) = default;
};

// Kept metadata: "xmp" (inline text), "exif" (blob reference), "psd_resources" as [id, name,
// blob] and "psd_global_blocks" as [signature, key, blob] (four-byte key texts).
struct MetadataM {
  std::optional<std::string> xmp;
  std::optional<std::string> exif;
  std::vector<std::tuple<std::uint16_t, std::string, std::string>> psd_resources;
  std::vector<std::tuple<std::string, std::string, std::string>> psd_global_blocks;
  friend bool operator==(const MetadataM&, const MetadataM&) = default;
};

// The document record, its 29 keys in written order.
struct DocM {
  std::uint64_t id = 0;
  std::string name;
  corvanthel_geom::Size size;
  float resolution_dpi = 72.0f;
  corvanthel_color::ColorMode mode = corvanthel_color::ColorMode::Rgb;
  corvanthel_color::SampleType depth = corvanthel_color::SampleType::U8;
  std::optional<std::string> icc_profile;
  std::vector<LayerM> layers;
  std::vector<ChannelM> channels;
  corvanthel_doc::Guides guides;
  std::optional<SurfaceM> selection;
  MetadataM metadata;
  corvanthel_doc::effects::GlobalLight global_light;
  std::vector<NamedPathM> paths;
  std::optional<corvanthel_doc::vector::Path> work_path;
  std::optional<corvanthel_doc::vector::ClippingPath> clipping_path;
  std::optional<ChannelM> quick_mask;
  std::vector<PatternM> patterns;
  std::optional<corvanthel_doc::ColorTable> color_table;
  std::optional<corvanthel_doc::mode::Duotone> duotone;
  std::vector<LayerCompM> layer_comps;
  std::optional<std::uint32_t> last_applied_comp;
  std::optional<LayerCompM> last_document_state;
  corvanthel_doc::variables::Variables variables;
  std::optional<corvanthel_doc::Timeline> timeline;
  corvanthel_doc::analysis::Measurement measurement;
  std::vector<corvanthel_doc::analysis::Note> notes;
  corvanthel_doc::text_styles::TextStyles text_styles;
  corvanthel_doc::slices::Slices slices;
  friend bool operator==(const DocM&, const DocM&) = default;
};

// The top record: "format_version", "generator", "document", "thumbnail", "composite".
struct Manifest {
  std::uint32_t format_version = 1;
  std::string generator;
  DocM document;
  std::optional<std::string> thumbnail;
  std::optional<std::string> composite;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

void write_json(json::Writer& w, const CompAppearanceM& v);
void write_json(json::Writer& w, const CompStateM& v);
void write_json(json::Writer& w, const LayerCompM& v);
void write_json(json::Writer& w, const NamedPathM& v);
void write_json(json::Writer& w, const MetadataM& v);
void write_json(json::Writer& w, const DocM& v);
void write_json(json::Writer& w, const Manifest& v);
// The member "paths" with the saved paths; the member "metadata" with the kept metadata.
void write_paths_field(json::Writer& w, const std::vector<NamedPathM>& v);
void write_metadata_field(json::Writer& w, const MetadataM& v);

// "struct CompAppearanceM" (exactly 4 elements).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     CompAppearanceM& out);
// "struct CompStateM" (1 to 4 elements).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, CompStateM& out);
// "struct LayerCompM" (6 or 7 elements; "comment" defaults to empty, "states" to none).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, LayerCompM& out);
// "struct NamedPathM" (2 or 3 elements).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, NamedPathM& out);
// "struct MetadataM" (exactly 4 elements); resources and blocks are arrays of three.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, MetadataM& out);
// "struct DocM" (13 to 29 elements): every key from "paths" on takes its default.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, DocM& out);
// "struct Manifest" (3 to 5 elements).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Manifest& out);

}  // namespace corvanthel_format::manifest
