// Document: one open image in memory (size, resolution, mode, depth, profile, the layer tree and
// the document-wide records beside it) with the operations on its layer tree.
//
// The engine treats a document as an immutable snapshot: an edit copies it, changes the copy and
// swaps it in. A copy shares every top-level layer node, the ICC profile bytes and the kept
// metadata payloads by reference count and duplicates the rest of its own records; writing to a
// layer (`layer_mut`, `layer_at_mut`, `LayerList::mut`) copies the nodes on the path from the top
// level down to it, and each copied layer still shares its tiles. An edit of one layer thus
// costs memory in proportion to that layer's records and tiles, whatever the size of the rest of
// the document. A document is changed by one thread at a time; nothing here locks.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_color/color.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/bytes.hpp"
#include "corvanthel_doc/analysis.hpp"
#include "corvanthel_doc/comps.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_doc/masks.hpp"
#include "corvanthel_doc/mode.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_doc/slices.hpp"
#include "corvanthel_doc/text_styles.hpp"
#include "corvanthel_doc/variables.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_geom::Size;

// A layer's position in the tree: sibling indices from the top level down.
using IndexPath = std::vector<std::size_t>;

enum class ColorIndicates : std::uint8_t { MaskedAreas, SelectedAreas };

// The variant name ("MaskedAreas") and the serialised name ("maskedAreas").
[[nodiscard]] std::string_view name(ColorIndicates v);
[[nodiscard]] std::string_view serialized_name(ColorIndicates v);
[[nodiscard]] std::optional<ColorIndicates> parse_color_indicates(std::string_view serialized);

// A saved alpha or spot channel, or the quick-mask channel.
struct AlphaChannel {
  std::string name;
  Surface surface;
  std::optional<std::pair<Color, float>> spot;  // ink colour and solidity of a spot channel
  Color color;                                  // colour of the overlay that shows the channel
  float opacity = 0.5f;
  ColorIndicates indicates = ColorIndicates::MaskedAreas;
  friend bool operator==(const AlphaChannel&, const AlphaChannel&) = default;
};

// Ruler guide positions in document pixels.
struct Guides {
  std::vector<float> horizontal;
  std::vector<float> vertical;
  friend bool operator==(const Guides&, const Guides&) = default;
};

// A PSD image resource kept for writing back.
struct PsdResource {
  std::uint16_t id = 0;
  std::string name;
  SharedBytes data;
  friend bool operator==(const PsdResource& a, const PsdResource& b) {
    return a.id == b.id && a.name == b.name && same_bytes(a.data, b.data);
  }
};

// A PSD global tagged block kept for writing back.
struct PsdGlobalBlock {
  BlockKey signature{};
  BlockKey key{};
  SharedBytes data;
  friend bool operator==(const PsdGlobalBlock& a, const PsdGlobalBlock& b) {
    return a.signature == b.signature && a.key == b.key && same_bytes(a.data, b.data);
  }
};

struct Metadata {
  std::optional<std::string> xmp;
  SharedBytes exif;
  std::vector<PsdResource> psd_resources;
  std::vector<PsdGlobalBlock> psd_global_blocks;
  friend bool operator==(const Metadata& a, const Metadata& b) {
    return a.xmp == b.xmp && same_bytes(a.exif, b.exif) && a.psd_resources == b.psd_resources &&
           a.psd_global_blocks == b.psd_global_blocks;
  }
};

// The palette of an indexed-colour document.
struct ColorTable {
  std::vector<std::array<std::uint8_t, 3>> colors;
  std::optional<std::uint8_t> transparent;  // index of the entry that stands for transparency
  friend bool operator==(const ColorTable&, const ColorTable&) = default;
};

// The video timeline; frame values are frame numbers.
struct Timeline {
  float fps = 30.0f;
  std::size_t duration = 0;
  std::size_t current = 0;
  std::size_t work_start = 0;
  std::size_t work_end = 0;
  friend bool operator==(const Timeline&, const Timeline&) = default;
};

// One entry of a walk: the layer's index path, its depth (enclosing groups) and the layer.
struct WalkEntry {
  IndexPath path;
  std::size_t depth = 0;
  const Layer* layer = nullptr;
};

// One top-level artboard group: its name, id and artboard settings.
struct ArtboardEntry {
  std::string name;
  LayerId id;
  const comps::Artboard* artboard = nullptr;
};

struct LayerLookup;

// Where a document keeps the index of its layer ids and how its top level differs from it
// (corvanthel_doc/layer_index.hpp in src). A copy of the document shares them; a lookup may
// replace them, from any thread that reads the document.
class LayerIndexCell {
 public:
  LayerIndexCell() = default;
  LayerIndexCell(const LayerIndexCell& other) noexcept : index_(other.load()) {}
  LayerIndexCell& operator=(const LayerIndexCell& other) noexcept {
    store(other.load());
    return *this;
  }
  ~LayerIndexCell() = default;

  [[nodiscard]] std::shared_ptr<const LayerLookup> load() const noexcept { return index_.load(); }
  void store(std::shared_ptr<const LayerLookup> lookup) const noexcept {
    index_.store(std::move(lookup));
  }

 private:
  mutable std::atomic<std::shared_ptr<const LayerLookup>> index_;
};

struct Document {
  DocId id;
  std::string name;
  Size size;
  float resolution_dpi = 72.0f;
  ColorMode mode = ColorMode::Rgb;
  SampleType depth = SampleType::U8;
  SharedBytes icc_profile;
  LayerList layers;  // top level, bottom to top
  std::vector<AlphaChannel> channels;
  Guides guides;
  std::optional<Surface> selection;  // absent when nothing is selected
  Metadata metadata;
  effects::GlobalLight global_light;
  std::vector<vector::NamedPath> paths;
  std::optional<vector::Path> work_path;
  std::optional<vector::ClippingPath> clipping_path;
  std::optional<AlphaChannel> quick_mask;
  std::vector<Pattern> patterns;
  std::optional<ColorTable> color_table;
  std::optional<mode::Duotone> duotone;  // inks of a duotone document
  std::vector<comps::LayerComp> layer_comps;
  std::optional<std::uint32_t> last_applied_comp;  // id of the layer comp applied or made last
  // The layer states captured when a comp is applied over the document ("Last Document State").
  std::optional<comps::LayerComp> last_document_state;
  analysis::Measurement measurement;
  std::vector<analysis::Note> notes;
  corvanthel_doc::text_styles::TextStyles text_styles;
  corvanthel_doc::slices::Slices slices;
  corvanthel_doc::variables::Variables variables;
  std::optional<Timeline> timeline;

  // A document with a fresh id, no layers, 72 dpi, global light 120° / 30° and every optional
  // record absent.
  Document(std::string name, std::uint32_t width, std::uint32_t height, ColorMode mode, SampleType depth);
  // Defined in document.cpp, so that their code is generated once rather than in every user.
  Document(const Document&);
  Document(Document&&) noexcept;
  Document& operator=(const Document&);
  Document& operator=(Document&&) noexcept;
  ~Document();

  // A document with one raster layer "Background" (transparency and position locked) whose
  // canvas is filled with `background`; outside the canvas the layer stays transparent.
  [[nodiscard]] static Document with_background(std::string name, std::uint32_t width,
                                                std::uint32_t height, ColorMode mode,
                                                SampleType depth, const Color& background);

  // Every layer in pre-order: each group directly before its descendants, siblings from the
  // lowest to the topmost.
  [[nodiscard]] std::vector<WalkEntry> walk() const;
  // The path of the first layer in walk order carrying `id`. It costs what the tree changed
  // since the last lookups, not the size of the tree, as an index of the ids (shared with the
  // document's copies) answers for the nodes it has seen.
  [[nodiscard]] std::optional<IndexPath> path_of(LayerId id) const;
  // The layer carrying `id`, or null.
  Layer* layer_mut(LayerId id);
  [[nodiscard]] const Layer* layer(LayerId id) const;
  // The layer at `path`, or null when the path does not resolve (empty, an index out of range,
  // or a step below a layer that is not a group). The writable forms copy the shared nodes on
  // the way down (nothing when the path does not resolve).
  Layer* layer_at_mut(const IndexPath& path);
  [[nodiscard]] const Layer* layer_at(const IndexPath& path) const;

  // Inserts `layer` directly above `anchor` in the anchor's own sibling list (beside a group
  // anchor, not inside it); on top of the document when there is no anchor or it is not found.
  // Returns the inserted layer's id.
  LayerId insert_above(std::optional<LayerId> anchor, Layer layer);
  // Takes the layer carrying `id` out of the tree, with everything inside it.
  std::optional<Layer> remove(LayerId id);
  // Moves a layer `delta` places among its siblings (positive is up). False, and no change,
  // when the layer is missing or the target lies outside its list.
  bool shift(LayerId id, std::int32_t delta);

  // The layer's own locks or-ed with those of every enclosing group.
  [[nodiscard]] Locks locks_at(const IndexPath& path) const;
  [[nodiscard]] Locks effective_locks(LayerId id) const;

  // The greatest depth at which a layer sits (0 without groups or with only empty ones).
  [[nodiscard]] std::size_t max_group_depth() const;
  // Every layer of the tree, groups and their contents included.
  [[nodiscard]] std::size_t layer_count() const;
  // "<base> <n>" with the lowest n ≥ 1 that no layer's name holds.
  [[nodiscard]] std::string next_layer_name(std::string_view base) const;
  // The top-level groups that are artboards, lowest first.
  [[nodiscard]] std::vector<ArtboardEntry> artboards() const;

  // Every field equal, kept buffers by their bytes. A new field joins this comparison in
  // document.cpp.
  friend bool operator==(const Document& a, const Document& b);

 private:
  LayerList* parent_list(const IndexPath& path);

  LayerIndexCell layer_index_;  // no part of the document's value
};

[[nodiscard]] std::string debug_string(ColorIndicates v);
[[nodiscard]] std::string debug_string(const AlphaChannel& v);
[[nodiscard]] std::string debug_string(const Guides& v);
[[nodiscard]] std::string debug_string(const Metadata& v);
[[nodiscard]] std::string debug_string(const ColorTable& v);
[[nodiscard]] std::string debug_string(const Timeline& v);
[[nodiscard]] std::string debug_string(const Document& v);

}  // namespace corvanthel_doc
