// How many threads a pool of this process should start.
#pragma once

namespace corvanthel_base {

// The number of processors this process may run on: those of its affinity mask (a `taskset`, a
// container's CPU set, a CI runner's cores), not every processor of the machine, which
// `std::thread::hardware_concurrency()` reports. At least 1. Pools and "all threads" figures
// size themselves from it, so that four allowed cores start four workers, not fifteen.
[[nodiscard]] unsigned usable_processors();

}  // namespace corvanthel_base
