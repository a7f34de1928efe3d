// The manifest records of a layer: the layer record `LayerM` with its 25 keys, the content record
// `ContentM` tagged from inside by "kind" (raster, group, adjustment, fill, text, shape, smart),
// the bodies of the text, shape and smart-object kinds, a smart object's source and its smart
// filters. A group's content holds its children's layer records, so the two records contain
// each other down the layer tree.
//
// Writers append the indented object with the keys in declared order (the layer record leaves
// out the seven keys that hold a new layer's value); readers take the object form or the array
// form with the record-mapping kit's fixed messages. Everything inside a content record is read
// from the buffered copy of its object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/comps.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_doc/masks.hpp"
#include "corvanthel_doc/shape_layer.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_format/manifest/effects.hpp"
#include "corvanthel_format/manifest/surface.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_geom/warp.hpp"

namespace corvanthel_format::manifest {

struct LayerM;

// A kept PSD block: its four-byte key as 8 hexadecimal digits and the blob reference of its
// payload, written as a two-element array.
using BlockM = std::pair<std::string, std::string>;

// Where a smart object's contents come from, tagged from inside by "kind": "embedded"
// ("file_name", "blob") or "linked" ("path").
struct SmartSourceM {
  struct Embedded {
    std::string file_name;
    std::string blob;
    friend bool operator==(const Embedded&, const Embedded&) = default;
  };
  struct Linked {
    std::string path;
    friend bool operator==(const Linked&, const Linked&) = default;
  };
  std::variant<Embedded, Linked> kind;
  friend bool operator==(const SmartSourceM&, const SmartSourceM&) = default;
};

// The body of a text layer's content (14 keys; "path" written only when set).
struct TextM {
  std::string text;
  std::string font_family;
  float size_pt = 0.0f;
  corvanthel_color::Color color;
  corvanthel_geom::Affine transform;
  std::optional<SurfaceM> cache;
  std::optional<std::string> psd_raw;
  std::vector<corvanthel_doc::text::TextRun> runs;
  std::vector<corvanthel_doc::text::ParagraphRun> paragraphs;
  corvanthel_doc::text::TextShape shape;
  corvanthel_doc::text::Orientation orientation = corvanthel_doc::text::Orientation::Horizontal;
  corvanthel_doc::text::AntiAlias antialias = corvanthel_doc::text::AntiAlias::Smooth;
  std::optional<corvanthel_doc::text::TextWarp> warp;
  std::optional<corvanthel_doc::text::TextPath> path;
  friend bool operator==(const TextM&, const TextM&) = default;
};

// The body of a shape layer's content (6 keys, none required).
struct ShapeM {
  std::optional<corvanthel_doc::Fill> fill;
  std::optional<SurfaceM> cache;
  std::optional<std::string> psd_raw;
  corvanthel_doc::vector::Path path;
  std::optional<corvanthel_doc::vector::ShapeStroke> stroke;
  std::optional<corvanthel_doc::vector::LiveShape> live;
  friend bool operator==(const ShapeM&, const ShapeM&) = default;
};

// The body of a smart object's content (10 keys; "perspective" written only when set).
struct SmartM {
  SmartSourceM source;
  corvanthel_geom::Affine transform;
  std::vector<corvanthel_doc::SmartFilter> smart_filters;
  std::optional<SurfaceM> cache;
  std::optional<std::string> psd_raw;
  bool filters_enabled = true;
  std::optional<MaskM> filter_mask;
  std::optional<corvanthel_geom::warp::Warp> warp;
  std::optional<corvanthel_doc::StackMode> stack_mode;
  std::optional<std::array<double, 9>> perspective;
  friend bool operator==(const SmartM&, const SmartM&) = default;
};

// What a layer is, with that kind's data; the variants in the order of their "kind" texts.
struct ContentM {
  struct Raster {
    SurfaceM surface;
    friend bool operator==(const Raster&, const Raster&) = default;
  };
  struct Group {
    std::vector<LayerM> children;  // lowest first
    bool expanded = false;
    std::optional<corvanthel_doc::comps::Artboard> artboard;
    std::vector<BlockM> divider_blocks;
    friend bool operator==(const Group& a, const Group& b);
  };
  struct Adjustment {
    corvanthel_doc::adjust::Adjustment adjustment{corvanthel_doc::adjust::Adjustment::Invert{}};
    friend bool operator==(const Adjustment&, const Adjustment&) = default;
  };
  struct Fill {
    corvanthel_doc::Fill fill;
    friend bool operator==(const Fill&, const Fill&) = default;
  };
  std::variant<Raster, Group, Adjustment, Fill, TextM, ShapeM, SmartM> kind;
  friend bool operator==(const ContentM&, const ContentM&) = default;
};

// One layer of the tree, its keys in written order.
struct LayerM {
  std::uint64_t id = 0;
  std::string name;
  bool visible = true;
  corvanthel_doc::Locks locks;
  corvanthel_color::blend::BlendMode blend = corvanthel_color::blend::BlendMode::Normal;
  float opacity = 1.0f;
  float fill_opacity = 1.0f;
  bool clipped = false;
  std::optional<MaskM> mask;
  std::optional<corvanthel_doc::vector::VectorMask> vector_mask;
  EffectsM effects;
  corvanthel_doc::LabelColor label = corvanthel_doc::LabelColor::None;
  ContentM content;
  std::vector<BlockM> psd_blocks;
  std::optional<std::uint32_t> psd_id;
  std::optional<FillCacheM> fill_cache;
  std::optional<std::uint64_t> link_group;
  std::uint32_t excluded_channels = 0;
  corvanthel_doc::BlendIf blend_if;
  corvanthel_doc::Knockout knockout = corvanthel_doc::Knockout::None;
  bool blend_clipped = true;
  bool blend_interior = false;
  bool mask_hides_effects = false;
  bool vector_mask_hides_effects = false;
  std::optional<VideoDataM> video;
  friend bool operator==(const LayerM&, const LayerM&) = default;
};

inline bool operator==(const ContentM::Group& a, const ContentM::Group& b) {
  return a.children == b.children && a.expanded == b.expanded && a.artboard == b.artboard &&
         a.divider_blocks == b.divider_blocks;
}

// The texts of the content kinds, in their order: "raster" ... "smart".
inline constexpr std::array<std::string_view, 7> kContentKinds = {
    "raster", "group", "adjustment", "fill", "text", "shape", "smart"};

void write_json(json::Writer& w, const SmartSourceM& v);
void write_json(json::Writer& w, const ContentM& v);
void write_json(json::Writer& w, const LayerM& v);
// The member `key` ("layers", "children") holding the records, lowest first.
void write_layers_field(json::Writer& w, std::string_view key, const std::vector<LayerM>& layers);

// "internally tagged enum SmartSourceM"; the tag may also be the variant's position.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, SmartSourceM& out);
// "internally tagged enum ContentM"; from the parsed tree the tag must be a string, inside a
// buffered copy it may also be the kind's position. The kind's keys are read from the buffered
// copy ("struct variant ContentM::Group" ...).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, ContentM& out);
// "struct LayerM" (25 elements; 16 to 25 in the array form).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, LayerM& out);

}  // namespace corvanthel_format::manifest

namespace corvanthel_doc {

// A smart filter: "command", "params" (any JSON value, kept as its tree), "blend", "opacity",
// "visible"; every key required ("struct SmartFilter", 5 elements).
void write_json(corvanthel_base::json::Writer& w, const SmartFilter& v);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      SmartFilter& out);

}  // namespace corvanthel_doc
