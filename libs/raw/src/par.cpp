/*
 * Splits a mutable span of samples into consecutive chunks and hands each, with its index, to a
 * body run through pool_for.
 */
#include "corvanthel_raw/par.hpp"

#include <cstdint>

#include "corvanthel_base/pool_for.hpp"

namespace corvanthel_raw::par {

void chunks_mut(std::span<std::uint16_t> data, std::size_t chunk_len,
                const std::function<void(std::size_t, std::span<std::uint16_t>)>& body) {
  const std::size_t len = std::max<std::size_t>(chunk_len, 1);
  // Rounds up: 10 samples in chunks of 4 give 3, the last holding 2.
  const std::size_t chunks = data.size() / len + (data.size() % len != 0);
  corvanthel_base::pool_for(std::size_t{0}, chunks, [&](std::size_t k) {
    const std::size_t begin = k * len;
    body(k, data.subspan(begin, std::min(len, data.size() - begin)));
  });
}

}  // namespace corvanthel_raw::par
