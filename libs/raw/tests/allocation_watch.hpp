// The size of the largest single allocation made through `operator new` between a start and a
// stop of the watch, so that a test can tell that a decoder refused a file before it allocated
// anything of the size the file declares.
#pragma once

#include <cstddef>

namespace raw_test {

void start_allocation_watch();
// The largest allocation since the start, in bytes.
std::size_t stop_allocation_watch();

}  // namespace raw_test
