// SipHash-1-3 with both key halves zero: the 64-bit hash that keys the compositor's caches and
// fingerprints layers. Values are fed as little-endian bytes. Not for security.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvanthel_compose {

class SipHasher13 {
 public:
  SipHasher13();
  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view text) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  void write_u8(std::uint8_t v) { write(std::span<const std::uint8_t>(&v, 1)); }
  void write_u32(std::uint32_t v);
  void write_i32(std::int32_t v) { write_u32(static_cast<std::uint32_t>(v)); }
  void write_f32(float v);
  void write_u64(std::uint64_t v);
  // The hash of everything written so far; the hasher may be fed further afterwards.
  [[nodiscard]] std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;   // bytes not yet compressed, little-endian
  std::size_t ntail_ = 0;    // how many
  std::uint64_t length_ = 0; // total bytes written
};

}  // namespace corvanthel_compose
