// SipHash with selectable round counts: 1-3 for the content hashes that key caches and
// fingerprints (not for security), 2-4 for the published test vectors. Values are fed as
// little-endian bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvanthel_base {

class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds = 1, int d_rounds = 3);
  void write(std::span<const std::uint8_t> bytes);
  void write_u64_le(std::uint64_t v);
  [[nodiscard]] std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
  int c_, d_;
};

}  // namespace corvanthel_base
