// Hand-built little-endian classic and BigTIFF files: directories placed at chosen offsets.
#pragma once

#include "corvanthel_codecs/image.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace codecs_test {

using corvanthel_codecs::Bytes;

struct E {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint64_t count;
  std::uint64_t value;  // inline value or offset, written into the value field
};

struct Builder {
  bool big = false;
  Bytes b;
  explicit Builder(bool big_tiff, std::size_t size = 4096) : big(big_tiff), b(size, 0) {
    b[0] = b[1] = 'I';
    put(2, big ? 43 : 42, 2);
    if (big) put(4, 8, 2);
  }
  void put(std::size_t at, std::uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void first(std::uint64_t o) { put(big ? 8 : 4, o, big ? 8 : 4); }
  // Writes a directory at `o`; returns the position of its link field.
  std::size_t dir(std::size_t o, const std::vector<E>& es, std::uint64_t next = 0) {
    put(o, es.size(), big ? 8 : 2);
    std::size_t at = o + (big ? 8 : 2);
    for (const E& e : es) {
      put(at, e.tag, 2);
      put(at + 2, e.type, 2);
      put(at + 4, e.count, big ? 8 : 4);
      put(at + (big ? 12 : 8), e.value, big ? 8 : 4);
      at += big ? 20 : 12;
    }
    put(at, next, big ? 8 : 4);
    return at;
  }
  std::span<const std::uint8_t> bytes() const { return b; }
};

}  // namespace codecs_test
