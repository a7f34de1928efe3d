// The brush preset group commands: renaming and moving one preset, and moving, renaming and
// deleting a whole group. A group is the `group` text its presets carry (empty: ungrouped); the
// commands change the session's preset list and its revision, and no document.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_paint/brush.hpp"

namespace corvanthel_engine {

class Session;
struct RunCtx;

namespace brush_preset_cmds {

namespace json = corvanthel_base::json;
using corvanthel_paint::brush::BrushPreset;

// Names and groups are at most this many characters long.
inline constexpr std::size_t kMaxNameChars = 255;

namespace decls {

using namespace params;

inline constexpr Decl kName = typed("name", "string");
inline constexpr Decl kNewName = typed("newName", "string");
inline constexpr Decl kGroup = typed("group", "string");
inline constexpr Decl kTargetGroup = kGroup.opt().otherwise(R"(its group ("" = ungrouped))");
inline constexpr Decl kBefore = typed("before", "name").opt().noted("(preset to land before)");
inline constexpr Decl kIndex =
    typed("index", "n").opt().noted("(position in the group)=end").or_previous();
inline constexpr Decl kBeforeGroup = typed("before", "group").opt();
inline constexpr Decl kGroupIndex =
    typed("index", "n").opt().noted("(group position)=end").or_previous();

inline constexpr Decl kRename[] = {kName, kNewName};
inline constexpr Decl kMove[] = {kName, kTargetGroup, kBefore, kIndex};
inline constexpr Decl kMoveGroup[] = {kGroup, kBeforeGroup, kGroupIndex};
inline constexpr Decl kRenameGroup[] = {kGroup, kNewName};
inline constexpr Decl kDeleteGroup[] = {kGroup};

}  // namespace decls

// The invalid-parameters errors of "brush.presets.renameGroup" and of `command`.
[[nodiscard]] EngineError bad(std::string_view message);
[[nodiscard]] EngineError bad(std::string_view command, std::string_view message);

// Succeeds when some preset carries exactly `group`.
[[nodiscard]] Result<void> group_block(std::span<const BrushPreset> presets, std::string_view group,
                                       std::string_view command);
// The distinct groups in the order their first presets stand in.
[[nodiscard]] std::vector<std::string> group_order(std::span<const BrushPreset> presets);

[[nodiscard]] Result<json::Value> rename(Session& session, const json::Value& params,
                                         const RunCtx& run);
[[nodiscard]] Result<json::Value> move(Session& session, const json::Value& params,
                                       const RunCtx& run);
[[nodiscard]] Result<json::Value> move_group(Session& session, const json::Value& params,
                                             const RunCtx& run);
[[nodiscard]] Result<json::Value> rename_group(Session& session, const json::Value& params,
                                               const RunCtx& run);
[[nodiscard]] Result<json::Value> delete_group(Session& session, const json::Value& params,
                                               const RunCtx& run);

// The module's records.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace brush_preset_cmds

}  // namespace corvanthel_engine
