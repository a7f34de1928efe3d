// SipHash-1-3 with both key halves zero: the 64-bit hash that keys the compositor's caches and
// fingerprints layers. Values are fed as little-endian bytes. Not for security.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "corvanthel_base/siphash.hpp"

namespace corvanthel_compose {

class SipHasher13 {
 public:
  SipHasher13() = default;
  void write(std::span<const std::uint8_t> bytes) { h_.write(bytes); }
  void write(std::string_view text) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  void write_u8(std::uint8_t v) { write(std::span<const std::uint8_t>(&v, 1)); }
  void write_u32(std::uint32_t v);
  void write_i32(std::int32_t v) { write_u32(static_cast<std::uint32_t>(v)); }
  void write_f32(float v);
  void write_u64(std::uint64_t v) { h_.write_u64_le(v); }
  // The hash of everything written so far; the hasher may be fed further afterwards.
  [[nodiscard]] std::uint64_t finish() const { return h_.finish(); }

 private:
  corvanthel_base::SipHasher h_{0, 0, 1, 3};
};

}  // namespace corvanthel_compose
