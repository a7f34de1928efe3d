// A hint for large buffers about to be written: back them with huge pages, so that the first
// write takes one page fault per 2 MiB rather than one per 4 KiB (page faults dominate the first
// pass over fresh memory). Only a hint: where the kernel declines, nothing changes, and the bytes
// are the same either way.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace corvanthel_base {

// The size of one huge page on the platforms that have them.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Asks for huge pages under the whole huge pages inside [data, data + length); the bytes around
// them are left alone. Does nothing where the platform has no such hint.
void advise_huge_pages(const void* data, std::size_t length);

// Has the kernel map the whole pages inside [data, data + length) for writing now, their clearing
// included, so that the first write to them takes no fault. Called on separate slices of one
// fresh buffer from several threads, it spreads that clearing over them. Only a hint: where the
// kernel declines (false; older kernels have no such request), the first write faults the pages
// in as usual. An empty range answers true.
bool populate_for_write(const void* data, std::size_t length);

// The whole pages inside [data, data + length) cut into slices for `populate_for_write` on
// several threads: the cuts fall on huge-page boundaries at least max(`slice`, one huge page)
// apart, so that no huge page is shared by two slices. Each slice is (offset from data, length).
std::vector<std::pair<std::size_t, std::size_t>> huge_page_slices(const void* data,
                                                                 std::size_t length,
                                                                 std::size_t slice);

// Resizes `out` to n elements (new ones value-initialised), asking for huge pages under its
// storage before the first write to it.
template <class T>
void resize_on_huge_pages(std::vector<T>& out, std::size_t n) {
  out.reserve(n);
  advise_huge_pages(out.data(), n * sizeof(T));
  out.resize(n);
}

}  // namespace corvanthel_base
