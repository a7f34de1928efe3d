// A whole PSD or PSB file in memory: its five sections, parsed far enough to be useful, with every
// byte not interpreted kept so that an unchanged file writes back unchanged.
#pragma once

#include "corvanthel_psd/header.hpp"
#include "corvanthel_psd/image_data.hpp"
#include "corvanthel_psd/layer.hpp"
#include "corvanthel_psd/pixels.hpp"
#include "corvanthel_psd/resources.hpp"
#include "corvanthel_psd/tree.hpp"

#include <optional>
#include <vector>

namespace corvanthel_psd {

// Where a layer info taken out of a global "Layr", "Lr16" or "Lr32" block stood.
struct LayerInfoOrigin {
  std::size_t index = 0;
  Key signature{};
  Key key{};
  std::optional<Bytes> padding;
  friend bool operator==(const LayerInfoOrigin&, const LayerInfoOrigin&) = default;
};

struct PsdFile {
  Header header;
  Bytes color_mode_data;
  std::vector<ImageResource> resources;
  std::optional<LayerInfo> layer_info;
  std::optional<Bytes> global_mask_info;
  std::vector<TaggedBlock> global_blocks;
  Bytes layer_section_tail;
  ImageData image_data;
  std::optional<LayerInfoOrigin> layer_info_origin;

  [[nodiscard]] static Result<PsdFile> from_bytes(std::span<const std::uint8_t> bytes);
  // As `from_bytes`, but the channel data of the layer section and the merged image stay in
  // `bytes`, which must outlive the result: a reader copies nothing of the pixels.
  [[nodiscard]] static Result<PsdFile> from_bytes_borrowing(std::span<const std::uint8_t> bytes);
  [[nodiscard]] Result<Bytes> to_bytes() const;
  // The same with the layer channel data that `channels` writes (see `ChannelWriter`).
  [[nodiscard]] Result<Bytes> to_bytes(const ChannelWriter& channels) const;
  // The same bytes appended to `out`, a sink's handed on as they are made; the last of them stay
  // held for what the caller appends after the merged image's data, and its `flush()`.
  [[nodiscard]] Result<void> write_to(Output& out, const ChannelWriter* channels = nullptr) const;
  // Whether the channel after the colour channels is the merged image's transparency.
  [[nodiscard]] bool merged_has_alpha() const;
  [[nodiscard]] std::vector<LayerNode> layer_tree() const;
  [[nodiscard]] Result<RgbaImage> composite_rgba8() const;
  friend bool operator==(const PsdFile&, const PsdFile&) = default;
};

}  // namespace corvanthel_psd
