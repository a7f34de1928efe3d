// PSD type layers: the type-tool block ("TySh") of a text layer with its placement transform,
// text and warp descriptors and bounds. Pure functions over bytes and values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_psd/descriptor.hpp"

namespace corvanthel_text::psd {

// The decoded type-tool block. Version fields are not kept: the writer always writes 1, 50, 1.
struct TySh {
  corvanthel_psd::Descriptor text;
  std::optional<corvanthel_psd::Descriptor> warp;
  // xx, xy, yx, yy, tx, ty: text space to document.
  corvanthel_geom::Affine transform;
  // Left, top, right, bottom, copied bit for bit.
  std::array<float, 4> bounds{};
  friend bool operator==(const TySh&, const TySh&) = default;
};

// The block read from its data, or none when it is shorter than 52 bytes or its text descriptor
// does not read. A missing or unreadable warp gives no warp; missing bounds values are 0.
[[nodiscard]] std::optional<TySh> parse_tysh(std::span<const std::uint8_t> data);

// The block's data; a record without a warp gets the default "warpNone" descriptor.
[[nodiscard]] corvanthel_psd::Bytes write_tysh(const TySh& block);

// The warp descriptor of a block that has no warp.
[[nodiscard]] corvanthel_psd::Descriptor default_warp_descriptor();

// The transform that, applied after the old block's placement, gives the new block's; none when
// a block does not read or the old placement is singular.
[[nodiscard]] std::optional<corvanthel_geom::Affine> tysh_delta(
    std::span<const std::uint8_t> old_block, std::span<const std::uint8_t> new_block);

}  // namespace corvanthel_text::psd
