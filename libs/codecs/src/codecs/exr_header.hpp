// A walk over the header section of an OpenEXR file without the library: the attributes of each
// part and the offset just past the section. Used to hold the sizes a file announces to the
// limits before the library allocates anything for them.
#pragma once

#include "corvanthel_codecs/error.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::exr {

// The OpenEXR library reads most attribute values by their type, not by their declared size
// (fixed-size values, the channel list up to its end mark, the strings of a string vector by
// their own lengths). A value whose declared size disagrees with what its type holds would make
// the library read the header section differently from this walk, so such a file is refused.
inline bool consistent_attribute(std::string_view type, std::span<const std::uint8_t> v) {
  static constexpr std::pair<std::string_view, std::size_t> kFixed[] = {
      {"int", 4},
      {"float", 4},
      {"double", 8},
      {"box2i", 16},
      {"box2f", 16},
      {"v2i", 8},
      {"v2f", 8},
      {"v2d", 16},
      {"v3i", 12},
      {"v3f", 12},
      {"v3d", 24},
      {"m33f", 36},
      {"m33d", 72},
      {"m44f", 64},
      {"m44d", 128},
      {"compression", 1},
      {"lineOrder", 1},
      {"envmap", 1},
      {"deepImageState", 1},
      {"tiledesc", 9},
      {"keycode", 28},
      {"timecode", 8},
      {"rational", 8},
      {"chromaticities", 32},
  };
  for (const auto& [name, size] : kFixed)
    if (type == name) return v.size() == size;
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{v[at]} | (std::uint32_t{v[at + 1]} << 8) |
           (std::uint32_t{v[at + 2]} << 16) | (std::uint32_t{v[at + 3]} << 24);
  };
  if (type == "chlist") {
    // Entries of a name ending in a zero byte and 16 bytes, then an empty name.
    std::size_t at = 0;
    for (;;) {
      if (at >= v.size()) return false;
      if (v[at] == 0) return at + 1 == v.size();
      const auto* end =
          static_cast<const std::uint8_t*>(std::memchr(v.data() + at, 0, v.size() - at));
      if (!end) return false;
      at = static_cast<std::size_t>(end - v.data()) + 1;
      if (v.size() - at < 16) return false;
      at += 16;
    }
  }
  if (type == "stringvector") {
    std::size_t at = 0;
    while (at < v.size()) {
      if (v.size() - at < 4) return false;
      const std::uint32_t n = u32(at);
      at += 4;
      if (n > v.size() - at) return false;
      at += n;
    }
    return true;
  }
  if (type == "floatvector") return v.size() % 4 == 0;
  if (type == "preview") {
    if (v.size() < 8) return false;
    const std::uint64_t px = std::uint64_t{u32(0)} * u32(4);
    return px <= (v.size() - 8) / 4 && 8 + px * 4 == v.size();
  }
  return true;
}

// Calls `visit(part, name, type, value)` for every attribute; returns the offset just past the
// header section, or nothing when the section is cut short or the file is no OpenEXR file.
template <typename Visit>
std::optional<std::uint64_t> walk_headers(std::span<const std::uint8_t> b, Visit&& visit) {
  if (b.size() < 8 || b[0] != 0x76 || b[1] != 0x2F || b[2] != 0x31 || b[3] != 0x01)
    return std::nullopt;
  const bool multi = (b[5] & 0x10) != 0;
  std::size_t pos = 8;
  auto cstring = [&]() -> std::optional<std::string_view> {
    if (pos >= b.size()) return std::nullopt;
    const auto* start = b.data() + pos;
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(start, 0, b.size() - pos));
    if (!end) return std::nullopt;
    const auto len = static_cast<std::size_t>(end - start);
    pos += len + 1;
    return std::string_view(reinterpret_cast<const char*>(start), len);
  };
  for (int part = 0;; ++part) {
    std::size_t attributes = 0;
    for (;;) {
      const auto name = cstring();
      if (!name) return std::nullopt;
      if (name->empty()) break;
      const auto type = cstring();
      if (!type || b.size() - pos < 4) return std::nullopt;
      const std::uint32_t size =
          b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) | (std::uint32_t{b[pos + 3]} << 24);
      pos += 4;
      if (size > b.size() - pos) return std::nullopt;
      if (!consistent_attribute(*type, b.subspan(pos, size))) return std::nullopt;
      visit(part, *name, *type, b.subspan(pos, size));
      pos += size;
      ++attributes;
    }
    // A multi-part header list ends with an empty header.
    if (!multi || attributes == 0) return pos;
  }
}

// Width or height of a window from its bounds, capped at the largest 32-bit value.
inline std::uint32_t header_extent(int lo, int hi) {
  const std::int64_t n = std::int64_t{hi} - lo + 1;
  if (n <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(n, 4294967295));
}

inline std::int32_t header_i32(std::span<const std::uint8_t> v, std::size_t at) {
  return static_cast<std::int32_t>(std::uint32_t{v[at]} | (std::uint32_t{v[at + 1]} << 8) |
                                   (std::uint32_t{v[at + 2]} << 16) |
                                   (std::uint32_t{v[at + 3]} << 24));
}

// The sizes every part announces (data window and tile size, with its channel count) held to
// the limits from the raw header attributes, before the library sizes its offset tables and
// tile buffers from them.
inline corvanthel_base::Expected<void, CodecError> precheck(std::span<const std::uint8_t> bytes,
                                                            const Limits& limits) {
  struct Part {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> window, tile;
    std::uint64_t channels = 0;
    std::optional<std::uint64_t> chunk_count;
    std::uint8_t compression = 0;
  };
  std::vector<Part> parts;
  const auto end = walk_headers(bytes, [&](int part, std::string_view name, std::string_view type,
                                           std::span<const std::uint8_t> value) {
    if (parts.size() <= static_cast<std::size_t>(part))
      parts.resize(static_cast<std::size_t>(part) + 1);
    Part& p = parts[static_cast<std::size_t>(part)];
    if (name == "dataWindow" && type == "box2i" && value.size() >= 16)
      p.window = {header_extent(header_i32(value, 0), header_i32(value, 8)),
                  header_extent(header_i32(value, 4), header_i32(value, 12))};
    if (name == "tiles" && type == "tiledesc" && value.size() >= 8)
      p.tile = {static_cast<std::uint32_t>(header_i32(value, 0)),
                static_cast<std::uint32_t>(header_i32(value, 4))};
    if (name == "chunkCount" && type == "int" && value.size() >= 4)
      p.chunk_count = static_cast<std::uint32_t>(header_i32(value, 0));
    if (name == "compression" && type == "compression" && !value.empty()) p.compression = value[0];
    if (name == "channels" && type == "chlist") {
      // Each entry: a name ending in a zero byte, then 16 bytes.
      std::size_t at = 0;
      while (at < value.size() && value[at] != 0) {
        const auto* end =
            static_cast<const std::uint8_t*>(std::memchr(value.data() + at, 0, value.size() - at));
        if (!end) break;
        at = static_cast<std::size_t>(end - value.data()) + 1 + 16;
        ++p.channels;
      }
    }
  });
  // A header section that runs past the end of the file (an attribute claiming more bytes than
  // there are) is refused before the library sizes a buffer from it.
  if (!end)
    return std::unexpected(
        CodecError::malformed(Format::OpenExr, "the header section is malformed or cut short"));
  // Every part's offset table lies in the file: one 8-byte entry per chunk (at least the
  // level-0 tiles, or the blocks of scan lines). A table larger than the rest of the file is a
  // truncated file, refused before the library sizes the table.
  std::uint64_t table_bytes = 0;
  for (const Part& p : parts) {
    const std::uint64_t bpp = 4 * std::max<std::uint64_t>(p.channels, 1);
    if (p.window)
      if (auto ok = limits.check_bytes(p.window->first, p.window->second, bpp); !ok) return ok;
    if (p.tile && p.tile->first > 0 && p.tile->second > 0)
      if (auto ok = limits.check_bytes(p.tile->first, p.tile->second, bpp); !ok) return ok;
    std::uint64_t chunks = 0;
    if (p.chunk_count) {
      chunks = *p.chunk_count;
    } else if (p.window && p.tile && p.tile->first > 0 && p.tile->second > 0) {
      chunks = ((std::uint64_t{p.window->first} + p.tile->first - 1) / p.tile->first) *
               ((std::uint64_t{p.window->second} + p.tile->second - 1) / p.tile->second);
    } else if (p.window) {
      // Scan lines per block by compression method: 1 for none, RLE and ZIPS, 16 for ZIP and
      // PXR24, 32 for PIZ, B44, B44A and DWAA, 256 for DWAB.
      constexpr std::uint64_t kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
      const std::uint64_t lines = p.compression < 10 ? kLines[p.compression] : 256;
      chunks = (std::uint64_t{p.window->second} + lines - 1) / lines;
    }
    table_bytes += chunks * 8;
  }
  if (table_bytes > bytes.size() - std::min<std::uint64_t>(*end, bytes.size()))
    return std::unexpected(
        CodecError::malformed(Format::OpenExr, "the offset tables run past the end of the file"));
  return {};
}

}  // namespace corvanthel_codecs::exr
