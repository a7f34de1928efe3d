// What the placement and the warp readers of placed layers share: the descriptor of a "SoLd" or
// "SoLE" block and the control points a stored "warp" descriptor's custom envelope holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "corvanthel_io/blocks.hpp"

namespace corvanthel_io::blocks::detail {

// The descriptor after the 8 bytes of type and version of a "SoLd" or "SoLE" block; nothing for
// another key, a block of at most 7 bytes or a descriptor that does not read.
[[nodiscard]] std::optional<Descriptor> smart_desc(const BlockKey& key,
                                                   std::span<const std::uint8_t> data);

// The x and y values of the mesh points of a "warp" descriptor: the "Hrzn" and "Vrtc" lists of
// the "meshPoints" object array of its "customEnvelopeWarp" object, as stored (their lengths
// may differ). Nothing when an item is missing or of another type.
struct MeshPoints {
  std::span<const double> xs;
  std::span<const double> ys;
};
[[nodiscard]] std::optional<MeshPoints> stored_mesh_points(Items warp_items);

}  // namespace corvanthel_io::blocks::detail
