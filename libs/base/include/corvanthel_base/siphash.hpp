// SipHash with selectable round counts: 1-3 for the content hashes that key caches and
// fingerprints (not for security), 2-4 for the published test vectors. Values are fed as
// little-endian bytes. The 64-bit and the 128-bit output forms differ from the first round on,
// so a hasher is made for one of them.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvanthel_base {

// A 128-bit hash as two 64-bit halves; its bytes are `lo` then `hi`, each little-endian.
struct Hash128 {
  std::uint64_t lo = 0, hi = 0;
  friend bool operator==(const Hash128&, const Hash128&) = default;
  friend auto operator<=>(const Hash128&, const Hash128&) = default;
};

class SipHasher {
 public:
  enum class Output : std::uint8_t { Bits64, Bits128 };
  SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds = 1, int d_rounds = 3,
            Output output = Output::Bits64);
  void write(std::span<const std::uint8_t> bytes);
  void write_u64_le(std::uint64_t v);
  // The hash of everything written so far, in the form the hasher was made for (the other
  // form's call is a programming error); the hasher may be fed further afterwards.
  [[nodiscard]] std::uint64_t finish() const;
  [[nodiscard]] Hash128 finish128() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
  int c_, d_;
  Output output_;
};

}  // namespace corvanthel_base
