// Pattern presets: the groups that arrange the session's pattern library, each a name and a
// list of pattern ids, kept in step with the library. On the session's thread only.
#pragma once

#include <string>
#include <vector>

#include "corvanthel_engine/presets/state.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_engine::presets::patterns {

// The groups a session starts with: "Geometric" and "Textures" over the built-in patterns.
[[nodiscard]] std::vector<Group<std::string>> builtin_groups();

// Drops the ids whose pattern left the library from every group and files the library patterns
// no group holds under "Patterns" (made at the end when missing). Groups are never removed and
// no counter moves; when the groups already follow the library nothing changes.
void sync(Session& session);

}  // namespace corvanthel_engine::presets::patterns
