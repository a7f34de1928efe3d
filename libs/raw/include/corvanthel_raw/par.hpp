// Row bands of sample buffers on the shared data-parallel pool.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "corvanthel_base/huge_pages.hpp"

namespace corvanthel_raw::par {

// Cuts `data` into consecutive chunks of `chunk_len` samples (below 1 counts as 1; the last may
// be shorter) and runs body(index, chunk) for every chunk on the shared pool, returning when
// all have run. Each body writes only its own chunk.
void chunks_mut(std::span<std::uint16_t> data, std::size_t chunk_len,
                const std::function<void(std::size_t, std::span<std::uint16_t>)>& body);

// The rows of one band of an image `width` pixels wide: about 65,536 samples, at most 256 rows,
// and 1 when a row is wider than that.
[[nodiscard]] constexpr std::size_t band_rows(std::uint64_t width) {
  if (width > 65536) return 1;
  return std::min<std::size_t>(65536 / std::max<std::uint64_t>(width, 1), 256);
}

// `n` zero values. A large buffer's memory is advised for huge pages before it is first
// written, so that its first touch takes a fault per 2 MiB rather than per 4 KiB page: for the
// planes of a raw image those faults cost more than filling them.
template <class T>
[[nodiscard]] std::vector<T> zeroed(std::size_t n) {
  std::vector<T> v;
  corvanthel_base::resize_on_huge_pages(v, n);
  return v;
}

}  // namespace corvanthel_raw::par
