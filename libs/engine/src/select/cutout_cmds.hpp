// Remove Background: a background job that finds the picture's subject, refines its edge and
// hides everything else with a layer mask; a Background layer becomes a normal layer first.
#pragma once

#include <optional>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
}  // namespace corvanthel_engine

namespace corvanthel_engine::cutout_cmds {

// Whether Remove Background may change `layer`: a pixel layer that is not locked for pixels;
// the reason otherwise. A layer not in the tree passes (the run reports it).
std::optional<std::string> check(const corvanthel_doc::Document& document,
                                 corvanthel_doc::LayerId layer);
// The parameter declarations of "layer.removeBackground".
params::Form form();
// The enabled rule: an active document with an active layer that passes `check`.
std::optional<std::string> enabled(const Session& session);
// The run function of "layer.removeBackground": {"job": id} in the background, else
// {"bounds": [x, y, w, h], "layer": id}.
[[nodiscard]] Result<corvanthel_base::json::Value> run(Session& session,
                                                       const corvanthel_base::json::Value& params,
                                                       const RunCtx& ctx);

}  // namespace corvanthel_engine::cutout_cmds
