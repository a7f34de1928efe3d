// A walk over the header section of an OpenEXR file without the library: the attributes of each
// part and the offset just past the section. Used to hold the sizes a file announces to the
// limits before the library allocates anything for them.
#pragma once

#include "corvanthel_codecs/error.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel_codecs::exr {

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
inline std::expected<void, CodecError> precheck(std::span<const std::uint8_t> bytes,
                                                const Limits& limits) {
  struct Part {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> window, tile;
    std::uint64_t channels = 0;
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
        CodecError::malformed(Format::OpenExr, "truncated file while reading the header section"));
  for (const Part& p : parts) {
    const std::uint64_t bpp = 4 * std::max<std::uint64_t>(p.channels, 1);
    if (p.window)
      if (auto ok = limits.check_bytes(p.window->first, p.window->second, bpp); !ok) return ok;
    if (p.tile && p.tile->first > 0 && p.tile->second > 0)
      if (auto ok = limits.check_bytes(p.tile->first, p.tile->second, bpp); !ok) return ok;
  }
  return {};
}

}  // namespace corvanthel_codecs::exr
