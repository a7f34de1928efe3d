// Composite commands run other commands by id: through the full dispatch, waiting for the job
// that one may start.
#pragma once

#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {

class Session;

namespace commands {

// Runs a command by id through the dispatch and waits for the job it may start; its result.
[[nodiscard]] Result<corvanthel_base::json::Value> run_and_wait(Session& session, std::string_view id,
                                                                const corvanthel_base::json::Value& params);

}  // namespace commands

}  // namespace corvanthel_engine
