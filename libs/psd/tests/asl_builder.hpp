// Layer-style libraries laid out by hand from the ASL layout, for the tests: style blocks and
// the library around them.
#pragma once

#include "corvanthel_psd/descriptor.hpp"

#include <vector>

namespace asl_build {

using namespace corvanthel_psd;

// A style block: the name/id descriptor, then the style descriptor, as versioned descriptors.
inline Bytes style_block(const Descriptor& head, const Descriptor& style, const Bytes& after = {}) {
  Bytes out = VersionedDescriptor{16, head}.to_bytes();
  put(out, VersionedDescriptor{16, style}.to_bytes());
  put(out, after);
  return out;
}

inline Bytes library(std::uint16_t lead, std::uint16_t version, const Bytes& patterns, std::uint32_t count,
                     const std::vector<Bytes>& blocks) {
  Bytes out;
  put_u16(out, lead);
  put(out, key_of("8BSL"));
  put_u16(out, version);
  put_u32(out, static_cast<std::uint32_t>(patterns.size()));
  put(out, patterns);
  put_u32(out, count);
  for (const Bytes& b : blocks) {
    put_u32(out, static_cast<std::uint32_t>(b.size()));
    put(out, b);
  }
  return out;
}

}  // namespace asl_build
