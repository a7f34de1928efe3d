// The side-by-side steps of PackBits rows with AVX2 (this unit is compiled with -mavx2).
#pragma GCC diagnostic ignored "-Wpsabi"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "packbits_lanes.hpp"

namespace corvanthel_psd::packbits::detail {

namespace {

// What a lane's steps change, where the compiler may keep it in registers: the stores of the bytes
// may alias anything in memory, and a lane read back from memory after every store costs more
// than the step.
struct Local {
  const std::uint8_t* in;
  std::size_t at;
};

// What they read: the end of the row's packets, the first address a packet may not start from
// (past the last from which 129 bytes can still be read; 0 when there is none), the row's bytes
// and the last of them a packet may start at (where 128 bytes can still be written).
struct Fixed {
  const std::uint8_t* end;
  std::uintptr_t beyond;
  std::uint8_t* out;
  std::size_t last;
};

// Per header byte h, the bytes its packet decodes to (low byte) and the bytes it takes (high
// byte): a run of 257 − h copies takes two, a literal of h + 1 bytes h + 2, and the header 128,
// which decodes to nothing, one. Looking them up costs one load, where working them out without a
// branch costs a dozen operations in every step.
constexpr auto kPacketOf = [] {
  std::array<std::uint16_t, 256> t{};
  for (std::size_t h = 0; h < 256; ++h) {
    const std::size_t n = h == 128 ? 0 : h > 128 ? 257 - h : h + 1;
    const std::size_t used = h == 128 ? 1 : h > 128 ? 2 : h + 2;
    t[h] = static_cast<std::uint16_t>(n | used << 8);
  }
  return t;
}();

// The next packet of the lane when it meets what `fast_steps_avx2` asks, else false with nothing
// done. Which kind of packet it is picks its sizes (from the table) and its bytes without a
// branch: the kinds follow each other at random in a photo's rows, and a branch on them is
// mispredicted often.
[[gnu::always_inline]] inline bool take(Local& l, const Fixed& fixed, std::size_t row_length) {
  const std::uint8_t* const in = l.in;
  if ((reinterpret_cast<std::uintptr_t>(in) >= fixed.beyond) | (l.at > fixed.last)) return false;
  const std::uint16_t e = kPacketOf[in[0]];
  const std::size_t n = e & 0xFFu, used = e >> 8;
  if ((used > static_cast<std::size_t>(fixed.end - in)) | (n > row_length - l.at)) return false;
  // The blend takes each byte by the top bit of the header's, which is set for a run (and for
  // 128, whose bytes are not kept).
  const __m256i pick = _mm256_set1_epi8(static_cast<char>(in[0]));
  const __m256i byte = _mm256_set1_epi8(static_cast<char>(in[1]));
  std::uint8_t* const to = fixed.out + l.at;
  const auto put = [&](int k) __attribute__((always_inline)) {
    const __m256i literal = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1 + 32 * k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32 * k),
                        _mm256_blendv_epi8(literal, byte, pick));
  };
  put(0);
  put(1);
  put(2);
  put(3);
  l.in = in + used;
  l.at += n;
  return true;
}

template <std::size_t kN>
unsigned steps(Lane* lanes, std::size_t row_length) {
  Fixed fixed[kN];
  Local local[kN];
  for (std::size_t k = 0; k < kN; ++k) {
    const Lane& l = lanes[k];
    const bool able = l.reach != nullptr && l.room >= 128 && row_length > 0;
    fixed[k] = {l.end, able ? reinterpret_cast<std::uintptr_t>(l.reach) + 1 : 0, l.out,
                able ? std::min(row_length - 1, l.room - 128) : 0};
    local[k] = {l.in, l.at};
  }
  unsigned stopped = 0;
  // Each lane by a constant index, so that its state stays in registers.
  const auto round = [&]<std::size_t... K>(std::index_sequence<K...>)
      __attribute__((always_inline)) {
    ((stopped |= static_cast<unsigned>(!take(local[K], fixed[K], row_length)) << K), ...);
  };
  while (stopped == 0) round(std::make_index_sequence<kN>{});
  for (std::size_t k = 0; k < kN; ++k) {
    lanes[k].in = local[k].in;
    lanes[k].at = local[k].at;
  }
  return stopped;
}

}  // namespace

unsigned fast_steps_avx2(Lane* lanes, std::size_t n, std::size_t row_length) {
  switch (n) {
    case 1: return steps<1>(lanes, row_length);
    case 2: return steps<2>(lanes, row_length);
    case 3: return steps<3>(lanes, row_length);
    case 4: return steps<4>(lanes, row_length);
    default: return 0;
  }
}

}  // namespace corvanthel_psd::packbits::detail
