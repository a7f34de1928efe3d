// The extra layer commands' table and the enabled rules that they share with other families:
// the active layer, its pixels and mask, the Background layer, the clipboards and the selection
// that Reselect brings back.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/common_params.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine {

// The layer-style clipboard: a layer's whole style with its blend mode and fill opacity.
struct CopiedStyle {
  corvanthel_doc::effects::Effects effects;
  corvanthel_color::blend::BlendMode blend = corvanthel_color::blend::BlendMode::Normal;
  float fill_opacity = 1.0f;
};

}  // namespace corvanthel_engine

namespace corvanthel_engine::extra_cmds {

// The keys of the extra layer commands.
namespace decls {

using namespace params;

inline constexpr std::string_view kStrokeLocations[] = {"inside", "center", "outside"};
inline constexpr Decl kStroke[] = {
    number("width", 1, 250, 1), typed("color", R"("#rrggbb|[r,g,b,a]"=foreground)"),
    choice("location", kStrokeLocations, "center"), number("opacity", 0, 100, 100)};
inline constexpr Decl kLayerOnly[] = {common::kLayer};
// The mask toggles: the flag given, or the other state.
inline constexpr Decl kMaskEnabled = flag("enabled").opt().noted("(default: toggle)");
inline constexpr Decl kMaskLinked = flag("linked").opt().noted("(default: toggle)");
inline constexpr Decl kEnabled[] = {common::kLayer, kMaskEnabled};
inline constexpr Decl kLinked[] = {common::kLayer, kMaskLinked};
inline constexpr std::string_view kShowOnlyNote =
    "→ {shownAlone} (⌥-click a layer's eye; again restores the other layers' visibility)";

}  // namespace decls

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

// Drops what Show Only This Layer remembers of a document that closed.
void forget_show_only(corvanthel_doc::DocId doc);

// The selection that Reselect restores: none without an active document or while it has a
// selection; else a copy of the selection of the newest undo state whose snapshot has one.
[[nodiscard]] std::optional<corvanthel_raster::Surface> reselect_target(const Session& session);

// The new RGBA values of the pixels of `region` (rows from the top) from their old values and
// the selection's coverage of each (1 everywhere without a selection), written into `out`: one
// place a pixel, not initialised, every one of which is to be written.
using PixelMap = std::function<void(
    const corvanthel_geom::Rect& region, std::span<const corvanthel_raster::Rgba> old,
    std::span<const float> weights, std::span<corvanthel_raster::Rgba> out)>;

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
// True when the layer at `path` is shown alone: it and every group above it are visible and
// every other layer is hidden, its own descendants not looked at.
[[nodiscard]] bool shown_alone(const corvanthel_doc::Document& doc,
                               const std::vector<std::size_t>& path);
// True for a layer that shows nothing and carries nothing: a group of empty layers (or none), or
// a pixel layer without pixels, mask or effects. Other kinds are never empty.
[[nodiscard]] bool is_empty_layer(const corvanthel_doc::Layer& layer);

// ---- commands ----

// "edit.stroke": a band along the selection's edge, or the layer's own edge.
[[nodiscard]] Result<json::Value> stroke(Session& session, const json::Value& params,
                                         const RunCtx& run);
// "edit.pasteSpecial.pasteInto" and "edit.pasteSpecial.pasteOutside": the clipboard pasted as a
// layer masked by the selection or its inverse, in one undo step.
[[nodiscard]] Result<json::Value> paste_into(Session& session, const json::Value& params,
                                             const RunCtx& run, bool outside);
// "select.reselect": brings back the newest selection of the undo history.
[[nodiscard]] Result<json::Value> reselect(Session& session, const json::Value& params,
                                           const RunCtx& run);
// "edit.transform.rotate180", "rotate90Cw", "rotate90Ccw", "flipHorizontal" and "flipVertical":
// Free Transform of the active layer by the matrix of `operation` (any other name flips
// vertically) about its transform rectangle, with nearest-neighbour sampling.
[[nodiscard]] Result<json::Value> transform_preset(Session& session, std::string_view operation);
// "image.revealAll": grows the canvas over every layer's pixels through "image.crop".
[[nodiscard]] Result<json::Value> reveal_all(Session& session, const json::Value& params,
                                             const RunCtx& run);

// "layer.hideLayers" and "layer.showLayers": the named layer, else the whole layer selection.
[[nodiscard]] Result<json::Value> set_visible(Session& session, const json::Value& params,
                                              const RunCtx& run, bool visible);
// "layer.showOnly": shows one layer alone, or brings back the visibility from before.
[[nodiscard]] Result<json::Value> show_only(Session& session, const json::Value& params,
                                            const RunCtx& run);
// Removes every layer that `rule` picks, at every depth, in one step; {"deleted": n}.
[[nodiscard]] Result<json::Value> delete_where(Session& session, const RunCtx& run,
                                               std::string_view label,
                                               bool (*rule)(const corvanthel_doc::Layer&));
// "layer.ungroupLayers": puts a group's children in its place.
[[nodiscard]] Result<json::Value> ungroup(Session& session, const json::Value& params,
                                          const RunCtx& run);
// "layer.layerMask.enabled" and "layer.layerMask.linked": sets the flag `given` declares (a JSON
// boolean) or toggles it.
[[nodiscard]] Result<json::Value> toggle_mask(Session& session, const json::Value& params,
                                              const RunCtx& run, const params::Decl& given);
// "layer.new.layerFromBackground".
[[nodiscard]] Result<json::Value> layer_from_background(Session& session, const json::Value& params,
                                                        const RunCtx& run);
// "layer.layerStyle.copyLayerStyle" and "layer.layerStyle.pasteLayerStyle".
[[nodiscard]] Result<json::Value> copy_style(Session& session, const json::Value& params,
                                             const RunCtx& run);
[[nodiscard]] Result<json::Value> paste_style(Session& session, const json::Value& params,
                                              const RunCtx& run);
// "layer.layerStyle.hideAllEffects" and "layer.layerStyle.showAllEffects".
[[nodiscard]] Result<json::Value> set_all_effects(Session& session, const RunCtx& run,
                                                  bool enabled);

// Rasterizes one layer, unless `filter` names another kind ("fill", "type", "shape", "smart"):
// text and shapes through "type.rasterize" and "layer.rasterize.shape", fills and smart objects
// rendered in place (labels "Rasterize Fill Content", "Rasterize Smart Object"), every step under
// the merge key `key`. False when there is nothing to do (no document, no such layer, another
// kind or nothing to rasterize).
[[nodiscard]] Result<bool> rasterize_one(Session& session, const RunCtx& run, LayerId id,
                                         std::optional<std::string_view> filter,
                                         const std::string& key);
// "layer.rasterize.layer" (no filter) and the single-kind Rasterize commands: {"layer": id}, or
// "the layer is not a {} layer" / "the layer has nothing to rasterize".
[[nodiscard]] Result<json::Value> rasterize(Session& session, const json::Value& params,
                                            const RunCtx& run,
                                            std::optional<std::string_view> filter);
// "layer.rasterize.allLayers": every layer in walk order, one undo step; {"rasterized": n}.
[[nodiscard]] Result<json::Value> rasterize_all(Session& session, const json::Value& params,
                                                const RunCtx& run);

// The module's records in table order; each row joins the table when its command is built.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::extra_cmds
