// Rows of PackBits packets decoded side by side with AVX2: the packets of one row follow each
// other, so that a row alone waits on each packet's header before it can read the next, while the
// rows of a batch do not wait on each other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvanthel_psd/packbits.hpp"

namespace corvanthel_psd::packbits::detail {

// Whether the processor runs `fast_steps_avx2`.
[[nodiscard]] bool packbits_has_avx2();

// The rows decoded together, at most.
inline constexpr std::size_t kLanes = kRowsSideBySide;
// The bytes a step reads from a packet's header on, whatever the packet.
inline constexpr std::size_t kReach = 129;

// A row being decoded: its next packet at `in`, its packets ending at `end`; `reach`, the last
// place from which `kReach` bytes may be read (null when there is none), and its decoded bytes so
// far, `at` of the `room` that may be written from `out`.
struct Lane {
  const std::uint8_t* in;
  const std::uint8_t* end;
  const std::uint8_t* reach;
  std::uint8_t* out;
  std::size_t at;
  std::size_t room;
};

// Takes the next packet of each of the `n` rows together, again and again, as long as every row's
// next packet lies whole before its end, fits the row of `row_length` bytes and can be read and
// written whole at its place: each packet is its 128 bytes read and a run's byte repeated, the
// packet's own picked without a branch and stored whole, its bytes past the packet to be
// overwritten by the ones after. Stops after a round in which a row's next packet does not meet
// these, and gives those rows as bits (row k as bit k); the caller takes their packets with
// every check. The packets taken are those the checked step would take, their bytes the same.
unsigned fast_steps_avx2(Lane* lanes, std::size_t n, std::size_t row_length);

}  // namespace corvanthel_psd::packbits::detail
