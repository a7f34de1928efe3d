// The largest single allocation made while a watch runs; the global allocation functions of the
// test program are replaced to see it.
#pragma once

#include <cstddef>

namespace psd_test {

void start_allocation_watch();
// Stops the watch; the largest allocation since its start.
std::size_t stop_allocation_watch();

}  // namespace psd_test
