// Script events: the bindings of the preferences run as nested commands when an event happens.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_engine::automate_cmds {

// Runs, in order, every binding whose event is `event` or "everything" when the switch is on
// and no event is already firing; each binding's steps stop at the first failure, which never
// reaches the caller. Logs each run (32 newest kept). Returns the number of bindings run.
std::size_t fire_event(Session& session, std::string_view event);

}  // namespace corvanthel_engine::automate_cmds
