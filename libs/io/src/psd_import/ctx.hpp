// The conversion context shared by the document level, the layer tree and the layer pixels of
// the PSD import.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/filter_effects.hpp"
#include "corvanthel_text/engine_data.hpp"

namespace corvanthel_io::psd_import {

namespace psd = corvanthel_psd;
using corvanthel_color::PixelFormat;
using corvanthel_doc::Layer;
using corvanthel_raster::Surface;

// Groups below this depth keep their contents.
inline constexpr std::size_t kMaxGroupDepth = 100;
// The longest side of a layer rectangle that is decoded.
inline constexpr std::int64_t kMaxSide = 300000;
// Layers of more pixels than this are not decoded beside others.
inline constexpr std::int64_t kAheadMaxPixels = std::int64_t{1} << 24;

struct TilesAhead;

struct Ctx {
  std::vector<std::string> notices;
  std::vector<psd::FilterEffectsItem> fx_items;
  std::optional<corvanthel_text::engine_data::Value> txt2;
  const psd::PsdFile& psd;
  // Source sizes of smart objects by unique id, measured once per id.
  std::unordered_map<std::string, std::optional<std::pair<double, double>>> sizes;
  const ImportHooks& hooks;
  std::size_t color_channels = 3;
  float resolution = 72.0f;
  PixelFormat format;          // the working format of layers
  PixelFormat channel_format;  // masks and document channels
  bool cmyk = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // An embedded source of the linked-file blocks, shared by every smart object that uses it.
  struct Source {
    std::string name;
    corvanthel_doc::SharedBytes data;
  };
  // The first embedded source of each unique id, the blocks read in file order once, when the
  // first smart object asks.
  std::optional<std::unordered_map<std::string, Source>> sources;
  // The decoded planes of the layer being joined, one buffer per channel slot, kept from layer to
  // layer so that each is allocated and first touched once per import.
  std::vector<psd::Bytes> plane_buffers;
  // Layer pixels decoded ahead of the tree walk, several layers at once: the layers are
  // independent, and each one's surface and notices wait here until `record_surface` asks for
  // them, so that the result and the order of the notices stay those of one layer at a time.
  struct Ahead {
    struct Prepared {
      Surface surface;
      std::vector<std::string> notices;
    };
    std::vector<std::size_t> order;                 // leaf records in the order the walk meets them
    std::vector<std::size_t> position;              // by record: its place in `order`, or npos
    std::vector<std::optional<Prepared>> prepared;  // by record
    std::size_t next = 0;                           // the first place in `order` not yet decoded
    std::size_t passed = 0;                         // the first place the walk has not passed
    // Plane buffers of the layers decoded at once, each set taken by one layer at a time.
    std::mutex mutex;
    std::vector<std::vector<psd::Bytes>> spare;
  };
  Ahead ahead;

  void warn(std::string text) { notices.push_back(std::move(text)); }
  // "layer \"<name>\": <message>"
  void layer_warn(std::string_view name, std::string_view message);

  // The layers of one sibling list in node order; stops early when the job is cancelled.
  [[nodiscard]] std::vector<Layer> build(const std::vector<psd::LayerNode>& nodes,
                                         std::size_t depth, bool& cancelled);
  void apply_common(Layer& layer, const psd::LayerRecord& record,
                    const std::optional<psd::BlendKey>& divider_blend);
  void apply_vector_mask(Layer& layer, const psd::LayerRecord& record);

  [[nodiscard]] std::optional<psd::Bytes> channel_plane(const psd::LayerRecord& record,
                                                        std::int16_t id, std::string_view name);
  [[nodiscard]] Surface record_surface(const psd::LayerRecord& record, std::string_view name);
  // Lists the leaf records of the tree, in the order `build` meets them, whose pixels
  // `record_surface` may decode ahead.
  void plan_ahead(const std::vector<psd::LayerNode>& nodes, std::size_t depth);

 private:
  [[nodiscard]] Layer build_group(const psd::LayerNode::Group& group, std::size_t depth,
                                  bool& cancelled);
  [[nodiscard]] Layer build_leaf(const psd::LayerRecord& record);
  [[nodiscard]] const Source* source(const std::string& unique_id);
  // The record's pixels as a surface, its channels decoded into `buffers`; notices go to
  // `notices`. Reads the context only, so that several layers can be decoded at once.
  // `given`, when not null, holds the rows and tiles taken for the layer ahead.
  [[nodiscard]] Surface decode_surface(const psd::LayerRecord& record, std::string_view name,
                                       std::vector<psd::Bytes>& buffers,
                                       std::vector<std::string>& notices,
                                       TilesAhead* given = nullptr) const;
  // Decodes the planned layers from place `first` of the plan on, several at once.
  void decode_ahead(std::size_t first);
  [[nodiscard]] corvanthel_doc::LayerContent smart_content(const psd::LayerRecord& record,
                                                           const psd::TaggedBlock& block,
                                                           std::string_view name);
};

// The record's blocks kept for writing back, and those of a group's bounding divider.
[[nodiscard]] std::vector<corvanthel_doc::KeptBlock> preserved_blocks(
    const std::vector<psd::TaggedBlock>& blocks);
[[nodiscard]] std::vector<corvanthel_doc::KeptBlock> divider_preserved(
    const std::vector<psd::TaggedBlock>& blocks);
// Sets the link groups of resource 1026 on the built layers.
void apply_link_groups(const std::vector<psd::LayerNode>& nodes, corvanthel_doc::LayerList& layers,
                       const std::vector<std::uint16_t>& ids, std::size_t depth);
// The first block with the key, or null.
[[nodiscard]] const psd::TaggedBlock* find_block(const psd::LayerRecord& record,
                                                 std::string_view key);

}  // namespace corvanthel_io::psd_import
