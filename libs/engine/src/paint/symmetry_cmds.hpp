// Painting symmetry from a path: "paint.symmetryFromPath" copies a path of the active document
// into the document's mirror axis, "paint.symmetryDisable" removes the axis.
#pragma once

#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine {

class Session;
struct RunCtx;

namespace symmetry_cmds {

namespace json = corvanthel_base::json;

namespace decls {
using namespace params;
inline constexpr Decl kSource =
    typed("name", R"("work"|"layer"|savedPathName)").otherwise(R"("work")");
inline constexpr Decl kFromPath[] = {kSource};
}  // namespace decls

// Sets the active document's axis from the work path, the active layer's path or a saved path.
[[nodiscard]] Result<json::Value> enable(Session& session, const json::Value& params,
                                         const RunCtx& run);
// Removes the active document's axis.
[[nodiscard]] Result<json::Value> disable(Session& session, const json::Value& params,
                                          const RunCtx& run);

// The two records, as the command table lists them.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace symmetry_cmds

}  // namespace corvanthel_engine
