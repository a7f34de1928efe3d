// The extra layer commands' table and the enabled rules that they share with other families:
// the active layer, its pixels and mask, the Background layer, the clipboards and the selection
// that Reselect brings back.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"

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

// The new RGBA values of the pixels of `region` (rows from the top) from their old values and
// the selection's coverage of each (1 everywhere without a selection): one value a pixel.
using PixelMap = std::function<void(
    const corvanthel_geom::Rect& region, std::span<const corvanthel_raster::Rgba> old,
    std::span<const float> weights, std::vector<corvanthel_raster::Rgba>& out)>;

// The frame of the pixel commands: the pixel layer named by "layer" (else the active layer),
// its pixels within the selection's bounds on the canvas (the whole canvas without one), new
// values from `compute` blended back by coverage (alpha kept under a transparency lock), as one
// undo step `label`. Refuses a layer locked for pixels or entirely, and one that is not a pixel
// layer; an empty region still records the step. Null.
[[nodiscard]] Result<json::Value> map_pixels(Session& session, const json::Value& params,
                                             const RunCtx& run, std::string_view label,
                                             const PixelMap& compute);

// Clouds (or, with `difference`, Difference Clouds) of the foreground and background colours,
// tied to canvas positions and seeded by the low 32 bits of "seed".
[[nodiscard]] Result<json::Value> clouds(Session& session, const json::Value& params,
                                         const RunCtx& run, bool difference);

// The records of Equalize, Average, Clouds and Difference Clouds, in table order.
[[nodiscard]] std::vector<CommandSpec> pixel_specs();

// The module's records in table order; each row joins the table when its command is built.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::extra_cmds
