// The extra layer commands' table and the enabled rules that they share with other families:
// the active layer, its pixels and mask, the Background layer, the clipboards and the selection
// that Reselect brings back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvanthel_engine/commands.hpp"

namespace corvanthel_engine::extra_cmds {

// The reason of `active_layer_of`: "no document open" or "no active layer".
std::optional<std::string> has_layer(const Session& session);
// `has_layer`, then "the active layer has no layer mask".
std::optional<std::string> has_mask(const Session& session);
// "no document open", then "the document has no Background layer".
std::optional<std::string> has_background(const Session& session);
// "no document open", "the clipboard is empty", then "Paste Into needs a selection".
std::optional<std::string> has_clip_and_selection(const Session& session);
// "no document open", then "there is no selection to restore".
std::optional<std::string> can_reselect(const Session& session);
// `has_layer`, then "no layer style has been copied".
std::optional<std::string> has_copied_style(const Session& session);
// `has_layer`, then "the active layer is not a group".
std::optional<std::string> has_group(const Session& session);

// True when the document has a Background layer: its lowest top-level layer is a pixel layer,
// locked for transparency and position, and not clipped (whatever its name).
[[nodiscard]] bool has_background_layer(const corvanthel_doc::Document& doc);

// The selection that Reselect restores: none without an active document or while it has a
// selection; else a copy of the selection of the newest undo state whose snapshot has one.
[[nodiscard]] std::optional<corvanthel_raster::Surface> reselect_target(const Session& session);

// The module's records in table order; each row joins the table when its command is built.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::extra_cmds
