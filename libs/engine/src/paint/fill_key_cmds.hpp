// The four fill keys: the foreground or background colour laid over the target through
// "edit.fill", with or without the target's transparency kept, without a dialog.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "paint/fill_cmds.hpp"

namespace corvanthel_engine::fill_key_cmds {

namespace json = corvanthel_base::json;

// The keys the fill keys read themselves; the rest passes through to the fill.
namespace decls {

using namespace params;

inline constexpr Decl kLayer = typed("layer", "id").opt();
inline constexpr Decl kKeys[] = {kLayer, fill_cmds::decls::kTarget};

}  // namespace decls

// The run of "edit.fill" with `params` (null read as {}) rewritten: the session's foreground colour, or
// its background colour, opaque, at 100 %, keeping transparency when asked. Parameters of
// another shape are refused under `id`.
[[nodiscard]] Result<json::Value> fill(Session& session, const json::Value& params,
                                       const RunCtx& run, std::string_view id,
                                       bool use_background, bool keep_transparency);
// The enabled rule of "edit.fill"; "Fill is unavailable" without that command.
[[nodiscard]] std::optional<std::string> enabled(const Session& session);

// "edit.fillForeground", "edit.fillBackground", "edit.fillForegroundPreserve" and
// "edit.fillBackgroundPreserve", in this order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::fill_key_cmds
