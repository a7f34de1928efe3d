#include "corvanthel_raw/par.hpp"

#include <tbb/parallel_for.h>

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace corvanthel_raw::par {

void chunks_mut(std::span<std::uint16_t> data, std::size_t chunk_len,
                const std::function<void(std::size_t, std::span<std::uint16_t>)>& body) {
  const std::size_t len = std::max<std::size_t>(chunk_len, 1);
  const std::size_t chunks = data.size() / len + (data.size() % len != 0);
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t k) {
    const std::size_t begin = k * len;
    body(k, data.subspan(begin, std::min(len, data.size() - begin)));
  });
}

void advise_huge_pages(const void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1), end = begin + bytes;
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data, (void)bytes;
#endif
}

}  // namespace corvanthel_raw::par
