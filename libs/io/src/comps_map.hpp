// Layer comps and artboards in PSD. Comps: the comps resource (1065) lists them, and each
// layer's "cmls" item (inside its "shmd" block) says how the layer looks in each comp; positions
// are stored as offsets from the layer's current top-left corner. Artboards: the versioned
// descriptor of a group's artboard block, with the indices of the guides inside it.
// Pure functions; reading never fails, unreadable parts are skipped at the smallest level.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_psd/descriptor.hpp"

namespace corvanthel_io::comps_map {

using Bytes = std::vector<std::uint8_t>;
using corvanthel_doc::comps::Artboard;
using corvanthel_doc::comps::CompLayerState;
using corvanthel_doc::comps::LayerComp;

struct CompsRead {
  std::vector<LayerComp> comps;
  std::optional<std::uint32_t> last_applied;
  std::optional<LayerComp> last_document_state;
  friend bool operator==(const CompsRead&, const CompsRead&) = default;
};

// The comps of resource 1065 (or none) with the states the document's layers carry.
[[nodiscard]] CompsRead comps_from_psd(std::optional<std::span<const std::uint8_t>> resource,
                                       const corvanthel_doc::Document& document);
// Resource 1065 for the document's comps; nothing without comps.
[[nodiscard]] std::optional<Bytes> write_comps_resource(const corvanthel_doc::Document& document);
// Whether reading the stored resource and blocks again gives the document's comps exactly.
[[nodiscard]] bool comps_unchanged(const corvanthel_doc::Document& document);
// The "cmls" data of one layer; nothing only when `comps` is empty.
[[nodiscard]] std::optional<Bytes> write_cmls(std::span<const LayerComp> comps,
                                              const std::optional<LayerComp>& last_state,
                                              const corvanthel_doc::Layer& layer,
                                              std::int32_t psd_layer_id);
// One "layerSettings" object.
[[nodiscard]] corvanthel_psd::Value setting_value(
    std::int32_t comp_id, const CompLayerState* state,
    std::optional<std::pair<std::int32_t, std::int32_t>> top_left);
// Puts the "cmls" item into the list's "shmd" block, or removes it when `cmls` is nothing.
void set_cmls(std::vector<corvanthel_doc::KeptBlock>& blocks, const std::optional<Bytes>& cmls);
// The top-left corner of the layer's bounds, as comps use them for offsets.
[[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> layer_top_left(
    const corvanthel_doc::Layer& layer);

// The keys of a group's artboard block, in the order a reader looks for them: the first block
// of the first key present holds the artboard.
inline constexpr std::array<const char*, 3> kArtboardKeys = {"artb", "artd", "abdd"};

[[nodiscard]] std::optional<Artboard> parse_artboard(std::span<const std::uint8_t> bytes);
[[nodiscard]] Bytes write_artboard(const Artboard& artboard, std::span<const std::uint32_t> guides);
// The guides strictly inside the rectangle, numbered vertical guides first.
[[nodiscard]] std::vector<std::uint32_t> guides_in(const corvanthel_doc::Guides& guides,
                                                   const corvanthel_geom::Rect& rect);

}  // namespace corvanthel_io::comps_map
