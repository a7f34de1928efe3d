// Layer comps by command: recording how the layers are shown (visibility, position, appearance)
// under a name, putting a recorded state back, stepping through the list, the Last Document State
// from before the first comp of a run of applies, and the warnings about layers that are gone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/comps.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_engine::comps_cmds {

// The invalid-parameters error of command `id` with `message`.
[[nodiscard]] EngineError bad(std::string_view id, std::string message);

// The comp a command works on: "comp" as an id (a whole number below 2^32 as written) or an
// exact name; without it the last applied comp while it exists, else the first. Errors are
// invalid parameters of command `id`.
[[nodiscard]] Result<std::uint32_t> comp_param(const corvanthel_doc::Document& document,
                                               const corvanthel_base::json::Value& params,
                                               std::string_view id);

// Puts the states of `comp` back on the layers of `document` that still have one, in walk order:
// the position by whole pixels, the visibility and the appearance, each when the comp's flag (or
// `all_aspects`) says so and the state recorded it.
[[nodiscard]] Result<void> apply_comp(corvanthel_doc::Document& document,
                                      const corvanthel_doc::comps::LayerComp& comp,
                                      bool all_aspects);

// Applies comp `id` to the active document as one undo step, first recording the Last Document
// State when no existing comp was applied last. {"comp": id, "missingLayers": n}.
[[nodiscard]] Result<corvanthel_base::json::Value> apply(Session& session, const RunCtx& run,
                                                         std::uint32_t id);

// Writes one file per chosen comp into "dir" ("output" without it), each the document with
// that comp applied, named prefix_NNNN_name.ext by the comp's place in the list. {"files": [...]};
// the document and its history are left as they were.
[[nodiscard]] Result<corvanthel_base::json::Value> comps_to_files(
    Session& session, const corvanthel_base::json::Value& params, const RunCtx& run);

// The enabled rules: a document with comps; a document with a Last Document State.
std::optional<std::string> has_comps(const Session& session);
std::optional<std::string> has_last_state(const Session& session);

// The records of the layer-comp commands, in the table's order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::comps_cmds
