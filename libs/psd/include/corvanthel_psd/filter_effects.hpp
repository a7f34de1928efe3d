// Filter-effects data, the content of the "FMsk", "FXid" and "FEid" blocks: per item an id, a
// rectangle, a depth and compressed planes, optionally a mask plane. Planes stay compressed until
// one is decoded, and a plane larger than its data could ever expand to is refused first.
#pragma once

#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/layer.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanthel_psd {

struct EffectsPlane {
  Bytes data;  // compressed
  Compression compression;

  [[nodiscard]] Result<Bytes> decode(std::uint64_t width, std::uint64_t height,
                                     std::uint16_t depth) const;
  friend bool operator==(const EffectsPlane&, const EffectsPlane&) = default;
};

struct FilterEffectsItem {
  std::string id;
  std::uint32_t version = 0;
  layer::Rect rect;
  std::uint32_t depth = 8;
  std::uint32_t max_channels = 0;
  std::vector<std::optional<EffectsPlane>> planes;  // max_channels + 2 positions
  std::optional<std::pair<layer::Rect, EffectsPlane>> mask;

  // The mask's rectangle and decoded plane; nothing when absent or when it does not decode.
  [[nodiscard]] std::optional<std::pair<layer::Rect, Bytes>> decoded_mask() const;
  friend bool operator==(const FilterEffectsItem&, const FilterEffectsItem&) = default;
};

struct FilterEffects {
  std::uint32_t version = 1;
  std::vector<FilterEffectsItem> items;

  [[nodiscard]] static Result<FilterEffects> parse(std::span<const std::uint8_t> bytes);
  [[nodiscard]] Bytes to_bytes() const;
  friend bool operator==(const FilterEffects&, const FilterEffects&) = default;
};

[[nodiscard]] Result<EffectsPlane> read_plane(Reader& r);
void write_rect(Bytes& out, const layer::Rect& rect);

}  // namespace corvanthel_psd
