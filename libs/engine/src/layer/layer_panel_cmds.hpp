// Commands that follow the Layers panel: stepping through its rows, expanding groups and effect
// lists, stamping, picking the layer under a point and framing the selected layers.
//
// Each family is its own namespace; all run on the thread that owns the session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common_params.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
class LayerList;
}  // namespace corvanthel_doc

namespace corvanthel_engine {

class Session;
struct RunCtx;
struct CommandSpec;
namespace json = corvanthel_base::json;

namespace layer_nav_cmds {

enum class Direction : std::uint8_t { Above, Below, Top, Bottom };

// The rows of the Layers panel from the top down: each sibling list from its top layer, a group
// followed by the rows of its children only while it is expanded.
[[nodiscard]] std::vector<LayerId> panel_rows(const corvanthel_doc::Document& doc);
std::optional<std::string> has_layers(const Session& session);
// Moves the active layer to a neighbouring or end row, or adds that row to the selection;
// {"layer": id, "selected": [ids]}.
[[nodiscard]] Result<json::Value> navigate(Session& session, Direction direction, bool add);
// The six records, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace layer_nav_cmds

// The keys both expansion commands read.
namespace expand_decls {
using namespace params;
inline constexpr Decl kExpanded = flag("expanded").opt();
inline constexpr Decl kAll = flag("all").opt();
inline constexpr Decl kExpand[] = {common::kLayer, kExpanded, kAll};
inline constexpr std::string_view kGroupsNote =
    "(no expanded: toggle; all: every group; not an undo step)";
inline constexpr std::string_view kEffectsNote =
    "(no expanded: toggle; all: every layer with effects; view state, not an undo step)";
}  // namespace expand_decls

namespace group_view_cmds {
std::optional<std::string> has_group(const Session& session);
// "layer.setExpanded": no undo step, no revision.
[[nodiscard]] Result<json::Value> set_expanded(Session& session, const json::Value& params, const RunCtx& run);
}  // namespace group_view_cmds

namespace fx_view_cmds {
std::optional<std::string> has_effects(const Session& session);
// "layer.setEffectsExpanded": the document's collapsed-effects list; not part of the history.
[[nodiscard]] Result<json::Value> set_expanded(Session& session, const json::Value& params, const RunCtx& run);
// Drops the collapsed-effects list of a document that closed.
void forget(corvanthel_doc::DocId doc);
}  // namespace fx_view_cmds

namespace stamp_cmds {
std::optional<std::string> has_doc(const Session& session);
std::optional<std::string> has_layer(const Session& session);
// A new pixel layer named `name` holding `doc`'s composite over its canvas.
[[nodiscard]] corvanthel_doc::Layer stamp_layer(const corvanthel_doc::Document& doc, std::string name);
[[nodiscard]] Result<json::Value> stamp_visible(Session& session, const json::Value& params, const RunCtx& run);
[[nodiscard]] Result<json::Value> stamp_down(Session& session, const json::Value& params, const RunCtx& run);
}  // namespace stamp_cmds

namespace pick_cmds {

namespace decls {
using namespace params;
inline constexpr Decl kX = typed("x", "px");
inline constexpr Decl kY = typed("y", "px");
inline constexpr std::string_view kTargets[] = {"layer", "group"};
inline constexpr Decl kTarget = choice("target", kTargets, "layer");
inline constexpr Decl kSelect = flag("select", true);
inline constexpr std::string_view kModes[] = {"replace", "toggle", "add"};
inline constexpr Decl kMode = choice("mode", kModes, "replace");
inline constexpr Decl kList =
    flag("list", false).noted("(return every layer with pixels there, topmost first)");
inline constexpr Decl kPick[] = {kX, kY, kTarget, kSelect, kMode, kList};
inline constexpr std::string_view kPickResult = "→ {layer} | {layers}";
}  // namespace decls

// The layers with pixels at (x, y), topmost first.
[[nodiscard]] std::vector<LayerId> layers_at(const corvanthel_doc::Document& doc, std::int32_t x, std::int32_t y);
// The top-level layer that holds `id`; `id` itself when it is top-level or not found.
[[nodiscard]] LayerId top_group(const corvanthel_doc::LayerList& layers, LayerId id);
[[nodiscard]] Result<json::Value> pick(Session& session, const json::Value& params, const RunCtx& run);
}  // namespace pick_cmds

namespace frame_cmds {

namespace decls {
// The name of the new group, as "layer.new.groupFromLayers" takes it.
inline constexpr params::Decl kName = params::typed("name", "str").opt();
inline constexpr params::Decl kFrame[] = {kName};
inline constexpr std::string_view kFrameResult =
    "→ {layer, frame:[x,y,w,h]}: groups the selected layers and clips them to a frame rect";
}  // namespace decls

std::optional<std::string> has_layer(const Session& session);
// "layer.new.frameFromLayers": the group and its frame mask as one undo step.
[[nodiscard]] Result<json::Value> frame_from_layers(Session& session, const json::Value& params, const RunCtx& run);
}  // namespace frame_cmds

}  // namespace corvanthel_engine
