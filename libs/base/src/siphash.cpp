/*
 * Computes SipHash over bytes fed in pieces, with the round counts and the 64- or 128-bit result
 * width fixed at construction. Pending bytes gather in a little-endian tail word, and eight of
 * them at a time are mixed into the four-word state. Finishing works on a copy of that state, so
 * the hasher itself is left unchanged.
 */
#include "corvanthel_base/siphash.hpp"

#include <bit>

#include "corvanthel_base/panic.hpp"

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

// The 0xee in v1 gives the two widths different starting states, so each finish function accepts
// only its own width.
SipHasher::SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds, Output output)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL ^ (output == Output::Bits128 ? 0xeeULL : 0)),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL),
      c_(c_rounds),
      d_(d_rounds),
      output_(output) {}

void SipHasher::compress(std::uint64_t m) {
  State s{v0_, v1_, v2_, v3_};
  // The word enters v3 before the rounds and v0 after them; moving either xor changes the digest.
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

namespace {

// The state after the last block (the tail and the length's low byte) is compressed.
State last_block(const State& at, std::uint64_t tail, std::uint64_t length, int c_rounds) {
  // Full groups are already compressed, so the tail holds at most seven bytes and its top byte is
  // free for the length: 01 02 03 gives 0x0300000000030201.
  const std::uint64_t m = tail | ((length & 0xFF) << 56);
  State s = at;
  s.v3 ^= m;
  for (int i = 0; i < c_rounds; ++i) s.round();
  s.v0 ^= m;
  return s;
}

}  // namespace

std::uint64_t SipHasher::finish() const {
  if (output_ != Output::Bits64) panic("SipHasher::finish on a 128-bit hasher");
  State s = last_block({v0_, v1_, v2_, v3_}, tail_, length_, c_);
  s.v2 ^= 0xFF;
  for (int i = 0; i < d_; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

Hash128 SipHasher::finish128() const {
  if (output_ != Output::Bits128) panic("SipHasher::finish128 on a 64-bit hasher");
  State s = last_block({v0_, v1_, v2_, v3_}, tail_, length_, c_);
  s.v2 ^= 0xEE;
  for (int i = 0; i < d_; ++i) s.round();
  Hash128 out;
  out.lo = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  // The high half continues from the state that gave the low half.
  s.v1 ^= 0xDD;
  for (int i = 0; i < d_; ++i) s.round();
  out.hi = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

}  // namespace corvanthel_base
