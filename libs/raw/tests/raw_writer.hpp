// Raw image directories for the tests: sample rows packed as the files store them (16-bit words
// in either byte order, bytes, or bits most significant first), cut into strips or tiles, and
// laid out with their offset and count tags by the tests' TIFF writer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "tiff_writer.hpp"

namespace corvanthel_raw::testing {

enum class Packing : std::uint8_t { Words, Bytes, Bits };

// The rows of a w × h grid of `spp` samples a pixel, `bits` each, packed; each row of packed
// bits starts on a byte boundary.
inline std::vector<std::uint8_t> pack(const std::vector<std::uint16_t>& samples, std::uint32_t w,
                                      std::uint32_t h, std::uint32_t spp, std::uint32_t bits,
                                      Packing packing, bool le) {
  std::vector<std::uint8_t> out;
  const std::size_t n = std::size_t{w} * spp;
  for (std::size_t y = 0; y < h; ++y) {
    std::uint64_t acc = 0;
    std::uint32_t have = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t v = samples[y * n + i];
      if (packing == Packing::Words) {
        out.push_back(static_cast<std::uint8_t>(le ? v : v >> 8));
        out.push_back(static_cast<std::uint8_t>(le ? v >> 8 : v));
      } else if (packing == Packing::Bytes) {
        out.push_back(static_cast<std::uint8_t>(v));
      } else {
        acc = acc << bits | v, have += bits;
        while (have >= 8) out.push_back(static_cast<std::uint8_t>(acc >> (have - 8))), have -= 8;
      }
    }
    if (have > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - have)));
  }
  return out;
}

// The part of a w × h grid (spp samples a pixel) at (x, y) of size sw × sh, samples past the
// grid's edge 0.
inline std::vector<std::uint16_t> crop(const std::vector<std::uint16_t>& samples, std::uint32_t w,
                                       std::uint32_t h, std::uint32_t spp, std::uint32_t x,
                                       std::uint32_t y, std::uint32_t sw, std::uint32_t sh) {
  std::vector<std::uint16_t> out;
  for (std::uint32_t j = 0; j < sh; ++j)
    for (std::uint32_t i = 0; i < sw; ++i)
      for (std::uint32_t k = 0; k < spp; ++k)
        out.push_back(x + i < w && y + j < h ? samples[(std::size_t{y + j} * w + x + i) * spp + k]
                                             : std::uint16_t{0});
  return out;
}

// A directory whose segments are `blobs` (strips, or tiles with `tile` set), with `fields`
// beside the offset and count tags; counts of `-1` mean no StripByteCounts tag. Returns the
// directory's offset; the file is `w.bytes`.
inline std::uint32_t raw_directory(TiffWriter& w, std::vector<Field> fields,
                                   const std::vector<std::vector<std::uint8_t>>& blobs, bool tiles,
                                   bool with_counts = true) {
  std::vector<std::uint64_t> offsets, counts;
  for (const auto& b : blobs) {
    if (w.bytes.size() % 2) w.bytes.push_back(0);
    offsets.push_back(w.bytes.size());
    counts.push_back(b.size());
    w.bytes.insert(w.bytes.end(), b.begin(), b.end());
  }
  const auto longs = [&](std::uint16_t tag, const std::vector<std::uint64_t>& v) {
    Field f{tag, 4, static_cast<std::uint32_t>(v.size()), {}};
    for (const std::uint64_t x : v) {
      const std::vector<std::uint8_t> b = w.ints({x}, 4);
      f.data.insert(f.data.end(), b.begin(), b.end());
    }
    return f;
  };
  fields.push_back(longs(tiles ? 324 : 273, offsets));
  if (with_counts) fields.push_back(longs(tiles ? 325 : 279, counts));
  std::sort(fields.begin(), fields.end(),
            [](const Field& a, const Field& b) { return a.tag < b.tag; });
  return w.ifd(fields);
}

}  // namespace corvanthel_raw::testing
