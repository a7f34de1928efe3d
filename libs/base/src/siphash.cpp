#include "corvanthel_base/siphash.hpp"

#include <bit>

namespace corvanthel_base {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

SipHasher::SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL),
      c_(c_rounds),
      d_(d_rounds) {}

void SipHasher::compress(std::uint64_t m) {
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= m;
  for (int i = 0; i < c_; ++i) s.round();
  s.v0 ^= m;
  v0_ = s.v0, v1_ = s.v1, v2_ = s.v2, v3_ = s.v3;
}

void SipHasher::write(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    tail_ |= std::uint64_t(b) << (8 * ntail_);
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  length_ += bytes.size();
}

void SipHasher::write_u64_le(std::uint64_t v) {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  write(b);
}

std::uint64_t SipHasher::finish() const {
  const std::uint64_t m = tail_ | ((length_ & 0xFF) << 56);
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= m;
  for (int i = 0; i < c_; ++i) s.round();
  s.v0 ^= m;
  s.v2 ^= 0xFF;
  for (int i = 0; i < d_; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace corvanthel_base
