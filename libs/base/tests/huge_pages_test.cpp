// The slices a fresh buffer is populated in: together exactly its whole pages, in order, cut only
// on huge-page boundaries at least the asked length apart, whatever the buffer's alignment.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "corvanthel_base/huge_pages.hpp"

namespace {

using corvanthel_base::huge_page_slices;
using corvanthel_base::kHugePageBytes;

TEST(HugePageSlices, CoverTheWholePagesCutOnHugeBoundaries) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::uintptr_t kHuge = kHugePageBytes;
  // Addresses only: the function never touches the memory.
  struct Case {
    std::uintptr_t start;
    std::size_t length, slice;
  };
  const Case cases[] = {
      {64 * kHuge, 10 * kHuge, 0},            // aligned, one huge page a slice
      {64 * kHuge + 100, 10 * kHuge, 0},      // unaligned start and end
      {64 * kHuge - 3 * page, 5 * kHuge, 3 * kHuge + 1},  // slices rounded up to 4 huge pages
      {64 * kHuge + 5, page, 0},              // no whole page
      {64 * kHuge + 5, 3 * page, kHuge},      // pages, no huge boundary
      {64 * kHuge, 0, 0},
  };
  for (const Case& c : cases) {
    const void* data = reinterpret_cast<const void*>(c.start);
    const auto slices = huge_page_slices(data, c.length, c.slice);
    const std::uintptr_t begin = (c.start + page - 1) / page * page;
    const std::uintptr_t end = (c.start + c.length) / page * page;
    if (end <= begin) {
      EXPECT_TRUE(slices.empty()) << c.start << " " << c.length;
      continue;
    }
    const std::uintptr_t step =
        std::max<std::uintptr_t>(kHuge, (c.slice + kHuge - 1) / kHuge * kHuge);
    ASSERT_FALSE(slices.empty());
    std::uintptr_t at = begin;
    for (std::size_t i = 0; i < slices.size(); ++i) {
      const std::uintptr_t from = c.start + slices[i].first, to = from + slices[i].second;
      EXPECT_EQ(from, at) << "slice " << i;
      EXPECT_GT(to, from) << "slice " << i;
      if (i + 1 < slices.size()) {
        EXPECT_EQ(to % kHuge, 0u) << "slice " << i;
        if (i > 0) {
          EXPECT_EQ(to - from, step) << "slice " << i;
        }
      }
      at = to;
    }
    EXPECT_EQ(at, end);
  }
}

}  // namespace
