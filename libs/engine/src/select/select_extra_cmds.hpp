// Select Sky, Transform Selection and Isolate Layers, with the Layers panel's row filter while an
// isolation is active.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "select/smartselect_cmds.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
}  // namespace corvanthel_engine

namespace corvanthel_engine::select_extra_cmds {

namespace json = corvanthel_base::json;

// The composite sampler of the automatic selectors; one type under two names.
using CompositeSampler = smartselect_cmds::CompositeSampler;

// [x, y, w, h] of the active document's selection content, or null without one.
json::Value bounds_json(const Session& session);
// Whether the Layers panel lists `layer` while `isolated` limits it: every layer without an
// isolation, the isolated layers and the groups that hold one of them.
bool isolation_shows(const corvanthel_doc::Document& document,
                     const std::vector<corvanthel_doc::LayerId>& isolated,
                     corvanthel_doc::LayerId layer);
// The parameter declarations of "select.sky", "select.isolateLayers" and
// "select.transformSelection".
params::Form sky_form();
params::Form isolate_form();
params::Form transform_form();
// The invalid-parameters error of "select.transformSelection".
EngineError bad(std::string text);

extern const RunFn select_sky;
extern const RunFn isolate_layers;
[[nodiscard]] Result<json::Value> transform_selection(Session& session, const json::Value& params,
                                                      const RunCtx& run);

}  // namespace corvanthel_engine::select_extra_cmds
