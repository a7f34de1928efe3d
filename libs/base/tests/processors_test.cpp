#include "corvanthel_base/processors.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace corvanthel_base {
namespace {

// The count follows the calling thread's affinity mask, not the machine: a thread narrowed to
// one, then two, of the processors it was allowed sees one, then two.
TEST(UsableProcessors, FollowsTheAffinityMask) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(usable_processors(), unsigned(CPU_COUNT(&allowed)));
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);

  for (std::size_t n = 1; n <= cpus.size(); ++n) {
    unsigned seen = 0;
    // On a thread of its own, so that the test's thread keeps its mask.
    std::thread([&] {
      cpu_set_t narrow;
      CPU_ZERO(&narrow);
      for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &narrow);
      if (::sched_setaffinity(0, sizeof narrow, &narrow) == 0) seen = usable_processors();
    }).join();
    EXPECT_EQ(seen, n);
  }
}

}  // namespace
}  // namespace corvanthel_base
