// The exporter context of one PSD or PSB file: what the preparation found out about the whole
// document, the records the layer walk produced, the smart-object collector and the text
// bookkeeping that the document level settles afterwards.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/linked.hpp"
#include "corvanthel_io/psd_export.hpp"
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/filter_effects.hpp"

namespace corvanthel_io::psd_export {

// The bits per sample of a PSD file at the document's sample type.
inline std::uint16_t depth_bits(corvanthel_color::SampleType s) {
  using corvanthel_color::SampleType;
  return s == SampleType::U8 ? 8 : s == SampleType::U16 ? 16 : 32;
}

namespace psd = corvanthel_psd;
using corvanthel_color::PixelFormat;
using corvanthel_doc::Document;
using corvanthel_doc::KeptBlock;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerId;
using corvanthel_raster::Surface;

// A (key, bytes) pair of a layer's block list while it is being edited.
using BlockEntry = std::pair<psd::Key, Bytes>;
using BlockList = std::vector<BlockEntry>;

struct TextEdit {
  std::optional<std::int64_t> index;
  corvanthel_doc::text::TextLayer layer;
  Bytes data;
  std::optional<Bytes> imported;
};

struct TextAppend {
  corvanthel_doc::text::TextLayer layer;
  Bytes data;
  std::optional<Bytes> imported;
};

struct TextSync {
  bool has_text_data = false;
  std::size_t base_count = 0;
  std::vector<TextEdit> edits;
  std::vector<std::int64_t> used_indices;
  std::vector<TextAppend> appends;
  std::vector<Bytes> originals;
  std::map<std::int64_t, LayerId> owners;
};

// A source embedded for a placed layer.
struct Source {
  std::string id;
  double width = 0;
  double height = 0;
  double resolution = 72;
};
using SourceResult = std::variant<Source, std::string>;

struct SmartOut {
  std::set<std::string> preserved_ids;
  std::vector<psd::FilterEffectsItem> kept_filter_items;
  std::set<std::string> kept_filter_ids;
  std::vector<linked::LinkedFile> linked_files;
  std::set<std::string> placed_ids;
  std::set<std::string> instance_ids;
  std::map<std::string, const void*> assigned_ids;
  std::map<std::string, Document> nested;
  std::map<std::pair<std::string, const void*>, SourceResult> sources;
  std::map<std::string, std::optional<Surface>> flattened;
  bool prune_links = true;
  std::vector<psd::FilterEffectsItem> filter_items;
  std::uint32_t nesting_depth = 0;

  // Whether a preserved linked file with this id stays in the file.
  [[nodiscard]] bool keep(std::string_view id) const {
    if (!prune_links) return true;
    return placed_ids.contains(std::string(id));
  }
};

struct Ex {
  const Document& doc;
  std::optional<LayerId> background;
  std::unordered_map<LayerId, std::uint32_t> kept_ids;
  std::unordered_map<LayerId, std::uint32_t> kept_divider_ids;
  std::unordered_set<std::uint32_t> used_ids;
  std::uint32_t next_id = 0;
  std::size_t channels = 3;
  corvanthel_raster::Rect bounds;
  PixelFormat format;
  PixelFormat mask_format;
  bool invert = false;
  bool psb = false;
  float resolution = 72.0f;
  std::vector<std::string> notices;
  std::vector<psd::LayerRecord> records;
  // Whether 8-bit pixel channels are left to be encoded as the file is written, and those left.
  bool defer_channels = false;
  std::vector<DeferredChannels> deferred;
  TextSync text_sync;
  SmartOut smart;
  // Present when the comps changed since import: the comps to write into every layer.
  std::optional<std::pair<std::vector<corvanthel_doc::comps::LayerComp>,
                          std::optional<corvanthel_doc::comps::LayerComp>>>
      comps;
  std::optional<psd::FilterEffectsItem> pending_unfiltered;
  // The content bounds of the layers' own pixels that are in the file's format, worked out
  // together on the pool's threads before the walk rather than one layer after another in it.
  std::unordered_map<const Surface*, corvanthel_raster::Rect> known_bounds;

  explicit Ex(const Document& d) : doc(d) {}

  // Context preparation: background, PSD ids, text owners, smart seeds, comps.
  void prepare();
  [[nodiscard]] std::uint32_t fresh_id();

  // Layer records.
  [[nodiscard]] psd::LayerRecord record(const Layer& layer, std::vector<psd::TaggedBlock> content,
                                        const Surface* pixels);
  [[nodiscard]] std::vector<psd::ChannelData> empty_channels() const;
  // The layer walk over one sibling list, lowest first.
  void emit(const corvanthel_doc::LayerList& layers);
  // Fills `known_bounds` for the layers of the list and of its groups.
  void find_bounds(const corvanthel_doc::LayerList& layers);
  // The content bounds of `surface`, found before the walk or now.
  [[nodiscard]] corvanthel_raster::Rect bounds_of(const Surface& surface) const;
  // Content blocks of one layer.
  [[nodiscard]] std::vector<psd::TaggedBlock> content_blocks(const Layer& layer);
  // The placed-layer step of the content blocks.
  void smart_blocks(const Layer& layer, const corvanthel_doc::LayerContent::Smart& smart,
                    BlockList& kept);
  [[nodiscard]] SourceResult embed(std::string_view name, const corvanthel_base::SharedBytes& bytes,
                                   const void* identity);
  // The source of a placed layer flattened at its own size in the layer format, cached by id.
  [[nodiscard]] const std::optional<Surface>& flattened_source(const std::string& id);
  [[nodiscard]] std::optional<Surface> smart_pixels(const Layer& layer,
                                                    const corvanthel_doc::LayerContent::Smart& s);
  void layer_notice(std::string_view name, std::string_view message);
};

// Channel encoding with the compression chosen by depth, falling back to raw.
[[nodiscard]] psd::ChannelData encode_channel(corvanthel_color::SampleType sample, bool psb,
                                              std::int16_t id, std::span<const std::uint8_t> plane,
                                              std::uint64_t width, std::uint64_t height);

// Global tagged blocks for the written layers (patterns, notes, filter effects, linked files,
// text data).
[[nodiscard]] std::vector<psd::TaggedBlock> global_blocks(Ex& ex);

// The key's text, for comparisons with literals.
[[nodiscard]] bool key_is(const psd::Key& key, std::string_view text);
// The first four bytes of the text as a block key.
[[nodiscard]] psd::Key key_of(std::string_view text);
// The first block with the key, or null.
[[nodiscard]] BlockEntry* first(BlockList& list, std::string_view key);
// Replaces the bytes of the first block of the first candidate key present, else appends under
// the first candidate.
void set_block(BlockList& list, std::initializer_list<std::string_view> candidates, Bytes bytes);
[[nodiscard]] std::uint32_t be32(std::span<const std::uint8_t> data, std::size_t at);
// Four bytes of the first-four-bytes seed of a kept resource, 0 when absent or shorter.
[[nodiscard]] std::uint32_t kept_seed(const Document& doc);
// The bytes a filter-effects record holds, padded with zeros to a multiple of 4.
[[nodiscard]] Bytes padded_fx(const psd::FilterEffects& fx);
// Byte value of a fraction 0..1: min(255, round(clamp(v) × 255)).
[[nodiscard]] std::uint8_t unit_byte(float v);

}  // namespace corvanthel_io::psd_export
