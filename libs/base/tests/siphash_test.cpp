#include "corvanthel_base/siphash.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace corvanthel_base {
namespace {

std::array<std::uint8_t, 16> bytes_of(Hash128 h) {
  std::array<std::uint8_t, 16> out{};
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<std::uint8_t>(h.lo >> (8 * i));
    out[8 + i] = static_cast<std::uint8_t>(h.hi >> (8 * i));
  }
  return out;
}

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i);
  return m;
}

// The published SipHash-2-4 vectors of the 128-bit form: key 00..0f, message 00..n-1.
TEST(SipHash, Vectors24With128BitOutput) {
  struct Case {
    std::size_t length;
    std::array<std::uint8_t, 16> hash;
  };
  const Case cases[] = {
      {0,
       {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6, 0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02,
        0x93}},
      {1,
       {0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44, 0x34, 0x76, 0x59, 0x11, 0x9b, 0x22, 0xfc,
        0x45}},
      {4,
       {0xf8, 0x81, 0x64, 0xc1, 0x2d, 0x9c, 0x8f, 0xaf, 0x7d, 0x0f, 0x6e, 0x7c, 0x7b, 0xcd, 0x55,
        0x79}},
      {7,
       {0xa1, 0xf1, 0xeb, 0xbe, 0xd8, 0xdb, 0xc1, 0x53, 0xc0, 0xb8, 0x4a, 0xa6, 0x1f, 0xf0, 0x82,
        0x39}},
      {8,
       {0x3b, 0x62, 0xa9, 0xba, 0x62, 0x58, 0xf5, 0x61, 0x0f, 0x83, 0xe2, 0x64, 0xf3, 0x14, 0x97,
        0xb4}},
  };
  for (const auto& c : cases) {
    const auto message = counting(c.length);
    SipHasher whole(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, 2, 4, SipHasher::Output::Bits128);
    whole.write(message);
    EXPECT_EQ(bytes_of(whole.finish128()), c.hash) << c.length << " bytes";
    // Fed a byte at a time, across the 8-byte block boundary, it gives the same hash.
    SipHasher split(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, 2, 4, SipHasher::Output::Bits128);
    for (const std::uint8_t b : message) split.write(std::span(&b, 1));
    EXPECT_EQ(split.finish128(), whole.finish128()) << c.length << " bytes";
  }
}

// SipHash-1-3 of the 128-bit form with both keys zero, as the caches use it, across the block
// boundary; and the 64-bit form is a different hash, not the low half of this one.
TEST(SipHash, OneThreeWith128BitOutput) {
  const auto message = counting(15);
  SipHasher h(0, 0, 1, 3, SipHasher::Output::Bits128);
  h.write(message);
  EXPECT_EQ(h.finish128(), (Hash128{0xd17b440059accb51ULL, 0xf954bd9d934087f3ULL}));
  SipHasher narrow(0, 0, 1, 3);
  narrow.write(message);
  EXPECT_NE(narrow.finish(), h.finish128().lo);
}

}  // namespace
}  // namespace corvanthel_base
