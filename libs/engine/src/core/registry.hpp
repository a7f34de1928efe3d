// Internals of the command table: how many times the table was built (for tests), and the step
// that writes the grammars of records that declare their parameters.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "corvanthel_engine/commands.hpp"

namespace corvanthel_engine::commands::detail {
std::size_t build_count();
}

namespace corvanthel_engine {
// `specs` with the grammar of each record that declares its parameters written from its
// declarations, as the table holds it (a module's own table shows the same grammars).
[[nodiscard]] std::vector<CommandSpec> with_grammars(std::vector<CommandSpec> specs);
}  // namespace corvanthel_engine
