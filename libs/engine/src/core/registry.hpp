// Internals of the command table, for tests: how many times the table was built.
#pragma once

#include <atomic>
#include <cstddef>

namespace corvanthel_engine::commands::detail {
std::size_t build_count();
}
