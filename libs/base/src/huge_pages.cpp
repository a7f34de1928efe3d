/*
 * Passes paging advice on a memory range to the Linux kernel and cuts ranges into slices that meet
 * at huge-page boundaries. Ranges are first shrunk inward to whole pages, so neighbouring memory
 * on a shared page is not touched. Elsewhere than on Linux the advice does nothing, while the
 * slicing still works.
 */
#include "corvanthel_base/huge_pages.hpp"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace corvanthel_base {

void advise_huge_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t length) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = kHugePageBytes;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + length) & ~(kHuge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

namespace {

// The whole pages inside [data, data + length), as addresses.
std::pair<std::uintptr_t, std::uintptr_t> whole_pages(const void* data, std::size_t length) {
#if defined(__linux__)
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
#else
  const std::uintptr_t page = 4096;
#endif
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // With 4096-byte pages, start 5000 and length 10000 give begin 8192 and end 12288. The masks
  // need a power-of-two page size.
  const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + length) & ~(page - 1);
  // A range inside one page rounds to an end below its begin; `max` turns that into an empty
  // range, so `end - begin` cannot wrap.
  return {begin, std::max(begin, end)};
}

}  // namespace

bool populate_for_write([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t length) {
  const auto [begin, end] = whole_pages(data, length);
  if (end == begin) return true;
#if defined(__linux__)
#if defined(MADV_POPULATE_WRITE)
  constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
  constexpr int kPopulateWrite = 23;  // Linux 5.14; older kernels refuse it, which is harmless
#endif
  return ::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite) == 0;
#else
  return false;
#endif
}

std::vector<std::pair<std::size_t, std::size_t>> huge_page_slices(const void* data,
                                                                 std::size_t length,
                                                                 std::size_t slice) {
  const auto [begin, end] = whole_pages(data, length);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (end == begin) return out;
  constexpr std::uintptr_t kHuge = kHugePageBytes;
  // The step is `slice` rounded up to whole huge pages, and at least one, so a slice of 0 still
  // makes the loop advance.
  const std::uintptr_t step =
      std::max<std::uintptr_t>(kHuge, (std::uintptr_t(slice) + kHuge - 1) & ~(kHuge - 1));
  const auto origin = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t from = begin;
  for (std::uintptr_t cut = (begin + kHuge - 1) & ~(kHuge - 1); cut < end; cut += step) {
    // When `begin` lies on a huge-page boundary the first cut equals it and would give an empty
    // slice.
    if (cut == from) continue;
    out.emplace_back(from - origin, cut - from);
    from = cut;
  }
  // Each cut is below `end`, so this last slice is not empty.
  out.emplace_back(from - origin, end - from);
  return out;
}

}  // namespace corvanthel_base
