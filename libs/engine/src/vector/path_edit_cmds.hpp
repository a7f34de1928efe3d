// The path-editing commands of the pen and direct selection tools: each edits one knot or handle
// of one path (the work path, a saved path, a shape layer's outline or a layer's vector mask) as
// one undo step and answers the whole edited path.
#pragma once

#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
}  // namespace corvanthel_engine

namespace corvanthel_engine::path_edit_cmds {

namespace json = corvanthel_base::json;

// "path.moveAnchors": listed anchors move with their handles by "move".
[[nodiscard]] Result<json::Value> move_anchors(Session& session, const json::Value& params,
                                               const RunCtx& run);
// "path.moveHandle": one handle to an absolute point; a smooth knot keeps its handles collinear.
[[nodiscard]] Result<json::Value> move_handle(Session& session, const json::Value& params,
                                              const RunCtx& run);
// "path.bendSegment": a curve reshaped through its dragged point, a straight segment moved.
[[nodiscard]] Result<json::Value> bend_segment(Session& session, const json::Value& params,
                                               const RunCtx& run);
// "path.addAnchor": a segment split at "t" without changing the curve.
[[nodiscard]] Result<json::Value> add_anchor(Session& session, const json::Value& params,
                                             const RunCtx& run);
// "path.deleteAnchor": a knot removed, its neighbours joined.
[[nodiscard]] Result<json::Value> delete_anchor(Session& session, const json::Value& params,
                                                const RunCtx& run);
// "path.pen": the path replaced by the pen tool's whole path; makes the work path when there is
// none.
[[nodiscard]] Result<json::Value> pen(Session& session, const json::Value& params,
                                      const RunCtx& run);
// "path.convertPoint": a knot made a corner, or smooth with a given out handle.
[[nodiscard]] Result<json::Value> convert_point(Session& session, const json::Value& params,
                                                const RunCtx& run);

// Appends the seven records in their fixed order, each grammar written from the command's
// declared parameters.
void append_specs(std::vector<CommandSpec>& specs);

}  // namespace corvanthel_engine::path_edit_cmds
