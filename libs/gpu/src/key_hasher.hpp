// The fingerprints of effect-map inputs: 64-bit SipHash-1-3 with both keys 0 over little-endian
// words, float bit patterns and texts each closed by the byte 0xFF. Fingerprints never leave the
// process.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "corvanthel_base/siphash.hpp"

namespace corvanthel_gpu::fx {

class KeyHasher {
 public:
  void u8(std::uint8_t v) { h_.write({&v, 1}); }
  void u32(std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                               std::uint8_t(v >> 24)};
    h_.write(b);
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v) { h_.write_u64_le(v); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void text(std::string_view s) {
    h_.write({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    u8(0xFF);
  }
  [[nodiscard]] std::uint64_t finish() const { return h_.finish(); }

 private:
  corvanthel_base::SipHasher h_{0, 0};
};

}  // namespace corvanthel_gpu::fx
