// The Trap command: the inks of a Cmyk document's active pixel layer spread at colour edges.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
}  // namespace corvanthel_engine

namespace corvanthel_engine::trap_cmds {

// The command's parameter declarations.
[[nodiscard]] params::Form form();
// Enabled for a Cmyk document.
std::optional<std::string> enabled(const Session& session);
// {"trapped": true, "width": the trap width used}.
[[nodiscard]] Result<corvanthel_base::json::Value> run(Session& session,
                                                       const corvanthel_base::json::Value& params,
                                                       const RunCtx& ctx);

}  // namespace corvanthel_engine::trap_cmds
