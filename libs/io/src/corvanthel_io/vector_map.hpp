// Vector data in PSD: path records (coordinates as fractions of the document size) to and from
// document paths, layer vector masks ("vmsk", "vsms"), path resources, the shape layer blocks
// ("vscg" fill, "vstk" stroke, "vogk" live shape) and custom-shape (CSH) files. Readers never
// fail an import: what does not read is absent. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"
#include "corvanthel_io/map_error.hpp"

#include "corvanthel_doc/shape_layer.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/csh.hpp"
#include "corvanthel_psd/path.hpp"

namespace corvanthel_io::vector_map {

using Bytes = std::vector<std::uint8_t>;
using blocks::BlockKey;
using blocks::Items;
using corvanthel_doc::Fill;
using corvanthel_doc::vector::LiveShape;
using corvanthel_doc::vector::Path;
using corvanthel_doc::vector::Point;
using corvanthel_doc::vector::ShapeLayer;
using corvanthel_doc::vector::ShapeStroke;
using corvanthel_doc::vector::VectorMask;

// The most records a block or resource may hold.
inline constexpr std::size_t kMaxRecords = 4'000'000;

// ---- paths ----

[[nodiscard]] Bytes path_to_records(const Path& path, std::uint32_t width, std::uint32_t height);
[[nodiscard]] Path path_from_records(std::span<const corvanthel_psd::PathRecord> records,
                                     std::uint32_t width, std::uint32_t height);
// The path and the flags of a vector mask block; nothing outside 8 .. 104,000,033 bytes.
[[nodiscard]] std::optional<std::pair<Path, std::uint32_t>> path_from_vmsk(
    std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height);
// The path of a path resource; nothing from 104,000,026 bytes on.
[[nodiscard]] std::optional<Path> path_from_resource(std::span<const std::uint8_t> bytes,
                                                     std::uint32_t width, std::uint32_t height);
[[nodiscard]] Bytes vmsk_bytes(const Path& path, std::uint32_t flags, std::uint32_t width,
                               std::uint32_t height);
[[nodiscard]] Bytes vector_mask_bytes(const VectorMask& mask, std::uint32_t width,
                                      std::uint32_t height);
// Whether a stored vector mask block still holds the mask (density and feather aside).
[[nodiscard]] bool vector_mask_block_matches(std::span<const std::uint8_t> bytes,
                                             const VectorMask& mask, std::uint32_t width,
                                             std::uint32_t height);

// ---- fill rules ----

// The key of the layer block that carries the fill rules of the layer's outlines, which the path
// records have no room for: byte 0 the shape's outline, byte 1 the vector mask, each 0 for
// non-zero and 1 for even-odd, then two zero bytes. Written only for a layer with an even-odd
// outline, so that every other layer, and every file of another program, reads non-zero.
inline constexpr char kFillRulesKey[] = "fRul";

struct FillRules {
  corvanthel_doc::vector::FillRule outline = corvanthel_doc::vector::FillRule::NonZero;
  corvanthel_doc::vector::FillRule mask = corvanthel_doc::vector::FillRule::NonZero;
  friend bool operator==(const FillRules&, const FillRules&) = default;
};
// The rules a block holds; a missing or unknown byte reads non-zero.
[[nodiscard]] FillRules fill_rules_from_block(std::span<const std::uint8_t> bytes);
// The block for the rules, nothing when both are non-zero.
[[nodiscard]] std::optional<Bytes> fill_rules_block(const FillRules& rules);

// The id of the image resource that carries the fill rules of the saved paths, which their path
// resources (2000 ..) have no room for: the key "fRul", then one byte per saved path written, in
// the order of their resources, 0 for non-zero and 1 for even-odd. Written only when some saved
// path is even-odd, so that every other document, and every file of another program, reads
// non-zero; a resource of this id that does not begin with the key is another program's.
inline constexpr std::uint16_t kPathFillRulesId = 4000;
// The rules a resource holds, the first saved path's first; nothing when it is not ours.
[[nodiscard]] std::optional<std::vector<corvanthel_doc::vector::FillRule>>
path_fill_rules_from_resource(std::span<const std::uint8_t> bytes);
// The resource for the rules, nothing when all are non-zero.
[[nodiscard]] std::optional<Bytes> path_fill_rules_resource(
    std::span<const corvanthel_doc::vector::FillRule> rules);

// ---- shape layers ----

// A layer's tagged blocks in file order; `shape_blocks` edits the list in place.
using BlockList = std::vector<std::pair<BlockKey, Bytes>>;
// The bytes of the layer's first block with a key, or nothing.
using BlockLookup = std::function<std::optional<Bytes>(const BlockKey&)>;

// Completes a shape the import driver started (empty path, no stroke or live shape).
void shape_from_blocks(ShapeLayer& shape, const BlockLookup& lookup, std::uint32_t width,
                       std::uint32_t height, float resolution);
// Keeps every block that still reads back into the layer, rewrites the others.
void shape_blocks(const ShapeLayer& shape, BlockList& list, std::uint32_t width,
                  std::uint32_t height, float resolution);

// The stroke (none when disabled) and the fill-enabled flag; nothing when unreadable.
using StrokeRead = std::pair<std::optional<ShapeStroke>, bool>;
[[nodiscard]] std::optional<StrokeRead> parse_vstk(std::span<const std::uint8_t> bytes,
                                                   float resolution);
[[nodiscard]] Bytes vstk_bytes(const std::optional<ShapeStroke>& stroke, bool fill_enabled,
                               float resolution);
[[nodiscard]] Bytes vstk_bytes_onto(const std::optional<ShapeStroke>& stroke, bool fill_enabled,
                                    std::optional<std::span<const std::uint8_t>> stored,
                                    float resolution);
// Nothing for a polygon, which has no stored form.
[[nodiscard]] std::optional<Bytes> vogk_bytes(const LiveShape& live, float resolution);
[[nodiscard]] std::optional<Bytes> vogk_bytes_onto(
    const LiveShape& live, std::optional<std::span<const std::uint8_t>> stored, float resolution);
[[nodiscard]] std::optional<LiveShape> live_from_vogk(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<Fill> fill_from_vscg(std::span<const std::uint8_t> bytes);
[[nodiscard]] Bytes vscg_bytes_onto(const Fill& fill,
                                    std::optional<std::span<const std::uint8_t>> stored);
// Whether some fill block of the list ("SoCo", "GdFl", "PtFl" or "vscg") reads.
[[nodiscard]] bool has_fill_block(const BlockList& list);
// The "keyOriginShapeBBox" of an origin descriptor as x, y, width, height.
[[nodiscard]] std::optional<std::array<double, 4>> rect_of(Items items);
[[nodiscard]] std::optional<Point> point_of(Items items, std::string_view key);

}  // namespace corvanthel_io::vector_map
