// Patterns: named images in one record format shared by PAT files, the pattern blocks of PSD files
// and style libraries, and brush files. A record reads into full decoded planes and writes back
// from them; every size is checked before anything of that size is allocated.
#pragma once

#include "corvanthel_psd/compression.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvanthel_psd {

struct PsdPattern {
  std::string name;
  std::string id;
  std::uint32_t mode = 3;  // colour mode number as in the file
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t depth = 8;
  std::vector<Bytes> planes;         // full width x height planes of the colour channels
  std::optional<Bytes> color_table;  // 768 bytes, indexed mode only
  std::optional<Bytes> alpha;        // the plane after the colour channels

  friend bool operator==(const PsdPattern&, const PsdPattern&) = default;
};

// 512 MiB: the most plane data that channel rectangles smaller than their pattern may pad to.
inline constexpr std::uint64_t MAX_PADDED_PATTERN_BYTES = 536870912ull;

// One record; the reader ends after its array list.
[[nodiscard]] Result<PsdPattern> read_pattern(Reader& r);
[[nodiscard]] Result<void> write_pattern(const PsdPattern& pattern, Bytes& out);
[[nodiscard]] Result<std::vector<PsdPattern>> parse_pat_file(std::span<const std::uint8_t> bytes);
[[nodiscard]] Result<Bytes> write_pat_file(const std::vector<PsdPattern>& patterns);
[[nodiscard]] Result<std::vector<PsdPattern>> parse_pattern_block(
    std::span<const std::uint8_t> bytes);
[[nodiscard]] Result<Bytes> write_pattern_block(const std::vector<PsdPattern>& patterns);

// A decoded channel of `channel` shape placed at (x, y) into a zeroed plane of `pattern` shape;
// both layouts are one plane of the same depth.
[[nodiscard]] Result<Bytes> place_channel_plane(std::span<const std::uint8_t> channel,
                                                const PlaneLayout& channel_layout, std::uint64_t x,
                                                std::uint64_t y, const PlaneLayout& pattern);

}  // namespace corvanthel_psd
