/*
 * Feeds 32-bit values to the hash lowest byte first on any host, floats by their exact bits.
 */
#include "corvanthel_compose/siphash.hpp"

#include <bit>

namespace corvanthel_compose {

void SipHasher13::write_u32(std::uint32_t v) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  write(b);
}

void SipHasher13::write_f32(float v) { write_u32(std::bit_cast<std::uint32_t>(v)); }

}  // namespace corvanthel_compose
