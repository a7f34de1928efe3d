// Layer: one node of a document's layer tree, with its settings, masks, style, kept PSD data
// and its content (pixels, a group of layers, an adjustment, a fill, text, a shape or a smart
// object). A copy shares every pixel tile, kept byte buffer and child layer node and duplicates
// everything else. Layers may be made on any thread; ids come from the process-wide counter.
// The copy, move and comparison members are defined in layer.cpp, so that their code is
// generated once rather than in every user.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/bytes.hpp"
#include "corvanthel_doc/comps.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/fill.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_doc/layer_list.hpp"
#include "corvanthel_doc/masks.hpp"
#include "corvanthel_doc/shape_layer.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_geom/warp.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc {

using corvanthel_color::blend::BlendMode;

enum class StackMode : std::uint8_t {
  Entropy,
  Kurtosis,
  Maximum,
  Mean,
  Median,
  Minimum,
  Range,
  Skewness,
  StandardDeviation,
  Summation,
  Variance,
};
// The names of the values, in their order.
inline constexpr auto kStackModeNames = corvanthel_base::enum_names<StackMode>(
    "Entropy", "Kurtosis", "Maximum", "Mean", "Median", "Minimum", "Range", "Skewness",
    "StandardDeviation", "Summation", "Variance");

// Where a smart object's contents come from.
struct SmartSource {
  struct Embedded {
    std::string file_name;
    SharedBytes blob;  // the embedded file's bytes
    friend bool operator==(const Embedded& a, const Embedded& b) {
      return a.file_name == b.file_name && same_bytes(a.blob, b.blob);
    }
  };
  struct Linked {
    std::string path;
    friend bool operator==(const Linked&, const Linked&) = default;
  };
  std::variant<Embedded, Linked> kind;
  friend bool operator==(const SmartSource&, const SmartSource&) = default;
};

struct SmartFilter {
  std::string command;  // id of the engine command that applies the filter
  corvanthel_base::json::Value params;
  BlendMode blend = BlendMode::Normal;
  float opacity = 1.0f;
  bool visible = true;
  friend bool operator==(const SmartFilter&, const SmartFilter&) = default;
};

// Pixels of a fill layer rendered earlier; valid only while `fill` equals the layer's fill.
struct FillCache {
  Fill fill;
  Surface surface;
  friend bool operator==(const FillCache&, const FillCache&) = default;
};

struct VideoSource {
  struct Blank {
    friend bool operator==(const Blank&, const Blank&) = default;
  };
  struct File {
    std::string path;
    friend bool operator==(const File&, const File&) = default;
  };
  std::variant<Blank, File> kind;
  friend bool operator==(const VideoSource&, const VideoSource&) = default;
};

struct VideoData {
  std::vector<Surface> frames;
  VideoSource source;
  float fps = 0.0f;
  bool show_altered = false;
  friend bool operator==(const VideoData&, const VideoData&) = default;
};

struct Layer;

// What a layer is, with its data. Kinds in order: raster, group, adjustment, fill, text, shape,
// smart.
struct LayerContent {
  struct Group {
    LayerList children;     // bottom to top
    bool expanded = false;  // shown open in the Layers panel
    std::optional<comps::Artboard> artboard;
    std::vector<KeptBlock> divider_blocks;
    friend bool operator==(const Group& a, const Group& b);
  };
  struct Smart {
    SmartSource source;
    corvanthel_geom::Affine transform;
    std::vector<SmartFilter> smart_filters;
    std::optional<Surface> cache;  // the contents rendered into document pixels
    SharedBytes psd_raw;
    bool filters_enabled = true;
    std::optional<LayerMask> filter_mask;
    std::optional<corvanthel_geom::warp::Warp> warp;
    std::optional<StackMode> stack_mode;
    std::optional<std::array<double, 9>> perspective;  // row-major 3 × 3
    friend bool operator==(const Smart& a, const Smart& b);
  };

  using Kind = std::variant<Surface, Group, adjust::Adjustment, Fill, text::TextLayer, vector::ShapeLayer, Smart>;
  Kind kind;

  // Content of the kind of `data`.
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, LayerContent> && std::is_constructible_v<Kind, T &&>)
  LayerContent(T&& data) : kind(std::forward<T>(data)) {}  // NOLINT(google-explicit-constructor)
  LayerContent(const LayerContent&);
  LayerContent(LayerContent&&) noexcept;
  LayerContent& operator=(const LayerContent&);
  LayerContent& operator=(LayerContent&&) noexcept;
  ~LayerContent();

  // The content of each kind.
  [[nodiscard]] static LayerContent raster(Surface surface);
  [[nodiscard]] static LayerContent group();
  [[nodiscard]] static LayerContent group(LayerList children);

  // The data of one kind, or null for any other.
  Group* as_group() { return std::get_if<Group>(&kind); }
  [[nodiscard]] const Group* as_group() const { return std::get_if<Group>(&kind); }
  Surface* as_raster() { return std::get_if<Surface>(&kind); }
  [[nodiscard]] const Surface* as_raster() const { return std::get_if<Surface>(&kind); }

  // The rendered pixels a layer of this kind holds: the raster surface, or the cache of a text,
  // shape or smart-object content when present; null for groups, adjustments and fills.
  [[nodiscard]] const Surface* pixels() const;

  friend bool operator==(const LayerContent& a, const LayerContent& b);
};

struct Layer {
  LayerId id;
  std::string name;
  bool visible = true;
  Locks locks;
  BlendMode blend = BlendMode::Normal;
  float opacity = 1.0f;
  float fill_opacity = 1.0f;
  bool clipped = false;  // clipped to the layer below
  std::optional<LayerMask> mask;
  std::optional<vector::VectorMask> vector_mask;
  effects::Effects effects;
  LabelColor label = LabelColor::None;
  LayerContent content;
  std::vector<KeptBlock> psd_blocks;
  std::optional<std::uint32_t> psd_id;
  std::optional<FillCache> fill_cache;
  std::optional<std::uint64_t> link_group;
  std::uint32_t excluded_channels = 0;  // bit i: colour channel i takes no part in blending
  BlendIf blend_if;
  Knockout knockout = Knockout::None;
  bool blend_clipped = true;
  bool blend_interior = false;
  bool mask_hides_effects = false;
  bool vector_mask_hides_effects = false;
  std::optional<VideoData> video;
  IndexMark index_mark;  // no part of the layer's value: see `IndexMark`

  // A new layer with a fresh id, the given name and content and every other field at its
  // default: visible, unlocked, Normal, fully opaque, no masks, effects enabled and empty.
  Layer(std::string name, LayerContent content);
  Layer(const Layer&);
  Layer(Layer&&) noexcept;
  Layer& operator=(const Layer&);
  Layer& operator=(Layer&&) noexcept;
  ~Layer();

  // Gives this layer and, for a group, every layer inside it (parents before children, children
  // bottom to top) a fresh id, and clears their `psd_id`. Nothing else changes.
  void reassign_ids();

  [[nodiscard]] bool is_group() const { return content.as_group() != nullptr; }
  // The children of a group, or null.
  LayerList* children() {
    auto* g = content.as_group();
    return g ? &g->children : nullptr;
  }
  [[nodiscard]] const LayerList* children() const {
    const auto* g = content.as_group();
    return g ? &g->children : nullptr;
  }

  // The fill cache when it was rendered from the fill this layer now holds, else null: a cache
  // from any other fill must not be used.
  [[nodiscard]] const FillCache* valid_fill_cache() const;

  friend bool operator==(const Layer&, const Layer&);
};

template <typename... Args>
Layer& LayerList::emplace_back(Args&&... args) {
  auto node = std::make_shared<Layer>(std::forward<Args>(args)...);
  Layer& layer = *node;
  push_back(Node(std::move(node)));
  return layer;
}

[[nodiscard]] std::string_view name(StackMode v);
[[nodiscard]] std::optional<StackMode> parse_stack_mode(std::string_view text);
// The tag of the content's kind: "raster", "group", "adjustment", "fill", "text", "shape",
// "smart".
[[nodiscard]] std::string_view tag(const LayerContent& v);

[[nodiscard]] std::string debug_string(StackMode v);
[[nodiscard]] std::string debug_string(const SmartSource& v);
[[nodiscard]] std::string debug_string(const SmartFilter& v);
[[nodiscard]] std::string debug_string(const FillCache& v);
[[nodiscard]] std::string debug_string(const VideoSource& v);
[[nodiscard]] std::string debug_string(const VideoData& v);
[[nodiscard]] std::string debug_string(const LayerContent& v);
[[nodiscard]] std::string debug_string(const Layer& v);

}  // namespace corvanthel_doc
