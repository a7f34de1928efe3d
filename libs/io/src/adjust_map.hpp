// Adjustment layers in PSD: the sixteen adjustment blocks ("levl", "curv", "hue2", "grdm", ...)
// read into the document's adjustment, and written back in the layouts other readers expect.
// Reading never fails: an unknown key, or a block that does not read cleanly, is kept with its
// bytes as `Unsupported` and written back unchanged. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_io/blocks.hpp"

namespace corvanthel_io::adjust_map {

using corvanthel_doc::adjust::Adjustment;
using corvanthel_doc::adjust::LevelsChannel;
using Bytes = std::vector<std::uint8_t>;
using Block = std::pair<blocks::BlockKey, Bytes>;

// The document's colour mode as the readers see it: 0 RGB, 1 grayscale, 2 CMYK, 3 Lab, 4 any
// other mode.
using ModeClass = std::uint8_t;
[[nodiscard]] ModeClass mode_class(corvanthel_color::ColorMode mode);

// The block keys of the adjustment kinds, in the order of the table of the kinds (the kept kind
// has none): the blocks that make a layer an adjustment layer.
inline constexpr auto kBlockKeys = [] {
  const auto& rows = corvanthel_doc::adjust::kKindRows;
  std::array<std::string_view, rows.size() - 1> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = rows[i].psd_key;
  return out;
}();
static_assert(corvanthel_doc::adjust::kKindRows.back().psd_key.empty());

// ---- reading ----

// The adjustment of block `key`; `cged` is the layer's "CgEd" block when it has one.
[[nodiscard]] Adjustment parse(const blocks::BlockKey& key, std::span<const std::uint8_t> bytes,
                               std::optional<std::span<const std::uint8_t>> cged, ModeClass mode);
// The key (invalid UTF-8 replaced) and a copy of the bytes, kept for writing back.
[[nodiscard]] Adjustment unsupported(const blocks::BlockKey& key, std::span<const std::uint8_t> bytes);

[[nodiscard]] std::optional<Adjustment> parse_curves(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<Adjustment> parse_lookup(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<Adjustment> parse_black_white(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<Adjustment> parse_photo_filter(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<Adjustment> parse_color_balance(std::span<const std::uint8_t> bytes);
// The text of the first "LUT3DFileName" item, else of the first "NM  " item.
[[nodiscard]] std::optional<std::string> desc_text(blocks::Items items);

// A PSD colour record (space and four 16-bit components) as a colour; nothing for a space other
// than RGB, HSB, CMYK, Lab and Gray.
[[nodiscard]] std::optional<corvanthel_color::Color> psd_color(std::uint16_t space,
                                                               const std::array<std::uint16_t, 4>& c);

// ---- gradient maps ----

[[nodiscard]] std::optional<Adjustment> parse_gradient_map(std::span<const std::uint8_t> bytes);
// The noise settings at `pos` (just after the mode field of the block).
[[nodiscard]] std::optional<Adjustment> parse_noise_gradient_map(std::span<const std::uint8_t> bytes,
                                                                 std::size_t pos, bool reverse,
                                                                 bool dither);
// A version 1 block of classic stops named "Custom" (84 + 20 × count bytes).
[[nodiscard]] Bytes write_gradient_map(std::span<const std::pair<float, std::array<float, 3>>> stops,
                                       bool reverse, bool dither);

// ---- writing ----

// The blocks that hold the adjustment: one, two for Brightness/Contrast ("brit" and "CgEd"),
// none for a kept block whose key is not four bytes long.
[[nodiscard]] std::vector<Block> write(const Adjustment& adjustment);
// Appends one 10-byte levels record.
void levels_write(Bytes& out, const LevelsChannel& channel);

}  // namespace corvanthel_io::adjust_map
