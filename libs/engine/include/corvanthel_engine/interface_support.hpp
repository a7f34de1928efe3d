// What the interface asks of the engine beside the session and the commands: the surface a
// transform moves alone and the split of its moving pixels, the inspection
// objects of the session and of one document, the firing of script events and the work after a
// save, the commands whose writes follow the Channels panel and the mask view of a document.
// Same threading as the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_geom/warp.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine {
class Session;
struct DocState;
}  // namespace corvanthel_engine

namespace corvanthel_engine::transform_cmds {
// What an edit with these parameters moves alone: an unlinked layer mask ("target": "mask"), an
// alpha channel or the Quick Mask; null when the layer moves (its pixels, or a linked mask with
// them). Errors: "no active layer", no such layer, "layer has no mask", "no alpha channel {}
// (document has {})", "not in Quick Mask mode".
[[nodiscard]] Result<const corvanthel_raster::Surface*> lone_target(
    const corvanthel_doc::Document& doc, bool has_layer, corvanthel_doc::LayerId id,
    const corvanthel_base::json::Value& params);
// The same decision on a document the caller may change: the writable surface that
// `channel_cmds::target_surface` gives for that target, or null when the layer moves; the errors
// of both are passed on.
[[nodiscard]] Result<corvanthel_raster::Surface*> lone_target_mut(
    corvanthel_doc::Document& doc, bool has_layer, corvanthel_doc::LayerId id,
    const corvanthel_base::json::Value& params);

// The selected part of a pixel surface and the rest: the moving surface (the mode and sample
// type with alpha, transparent default) takes alpha × s, the remaining one (converted to alpha)
// alpha × (1 − s), colours unchanged; tile by tile over the surface's content.
struct Split {
  corvanthel_raster::Surface moving;
  corvanthel_raster::Surface remaining;
};
[[nodiscard]] Split split_selected(const corvanthel_raster::Surface& surface,
                                   const corvanthel_raster::Surface& selection);
// The same for a single-channel surface without alpha (none for any other): the moving value
// with alpha s, the remaining value d·s + (1 − s)·v with d the default value; over the
// selection's content, tile by tile.
[[nodiscard]] std::optional<Split> split_gray_selected(const corvanthel_raster::Surface& surface,
                                                       const corvanthel_raster::Surface& selection);

}  // namespace corvanthel_engine::transform_cmds

namespace corvanthel_engine::warp_cmds {
// The warp a smart object stores, in document coordinates: as stored when its placement is the
// identity, else its mesh (a preset as one patch) carried through the placement, with the box
// around the carried corners as bounds. None for other layers and an unwarped smart object.
[[nodiscard]] std::optional<corvanthel_geom::warp::Warp> smart_warp_doc_space(
    const corvanthel_doc::Layer& layer);
}  // namespace corvanthel_engine::warp_cmds

namespace corvanthel_engine::inspect {
// {"active", "background", "documents", "foreground"}.
[[nodiscard]] corvanthel_base::json::Value session(const Session& session);
// The document of `state` with its whole layer tree, history, channels and side records.
[[nodiscard]] corvanthel_base::json::Value document(const DocState& state);
}  // namespace corvanthel_engine::inspect

namespace corvanthel_engine::automate_cmds {
// Runs the script-event bindings of `event`; the number of bindings run.
std::size_t fire_event(Session& session, std::string_view event);
// After a save of document `index` into its file: fires "saveDocument", then regenerates the
// document's image assets when they are on; the summary {"dir", "files", "errors"}, or none.
std::optional<corvanthel_base::json::Value> document_saved(Session& session, std::size_t index);
}  // namespace corvanthel_engine::automate_cmds

namespace corvanthel_engine::channel_cmds {
// True for the ids whose writes follow the Channels panel (and so may go to a layer mask).
bool routed(std::string_view id);
}  // namespace corvanthel_engine::channel_cmds

namespace corvanthel_engine::mask_view_cmds {
// {"layer": id, "mode": "gray" or "overlay"} while a layer mask is shown, else null.
corvanthel_base::json::Value view_json(const DocState& state);
}  // namespace corvanthel_engine::mask_view_cmds

namespace corvanthel_doc {
struct Document;
struct Pattern;
}  // namespace corvanthel_doc

namespace corvanthel_engine::edit_menu_cmds {
// Whether some brush preset of the session belongs to the group named `group` (exactly).
[[nodiscard]] bool has_brush_group(const Session& session, std::string_view group);
// The session's brush presets in list order, for the interface to draw; valid until the next
// command.
[[nodiscard]] std::span<const corvanthel_paint::brush::BrushPreset> brush_presets(
    const Session& session);
// The session's pattern library, which the pattern groups arrange.
[[nodiscard]] std::span<const corvanthel_doc::Pattern> library_patterns(const Session& session);
}  // namespace corvanthel_engine::edit_menu_cmds

namespace corvanthel_engine::pattern_cmds {
// Merges `patterns` into the library (a pattern whose id the library holds replaces it in its
// place) and lists their ids as the group `group`, at the end of the groups, in place of any
// group of that name.
void attach_group(Session& session, const std::string& group,
                  std::vector<corvanthel_doc::Pattern> patterns);
}  // namespace corvanthel_engine::pattern_cmds

namespace corvanthel_engine::select_extra_cmds {
// Whether the Layers panel lists `layer` while `isolated` limits it: every layer without an
// isolation, the isolated layers and the groups that hold one of them.
[[nodiscard]] bool isolation_shows(const corvanthel_doc::Document& document,
                                   const std::vector<corvanthel_doc::LayerId>& isolated,
                                   corvanthel_doc::LayerId layer);
}  // namespace corvanthel_engine::select_extra_cmds

namespace corvanthel_engine::fx_view_cmds {
// The layers of open document `doc` whose effect lists the Layers panel shows collapsed, in the
// order they were collapsed. View state of the session: not part of the document or its history.
[[nodiscard]] std::vector<corvanthel_doc::LayerId> collapsed_effects(corvanthel_doc::DocId doc);
}  // namespace corvanthel_engine::fx_view_cmds

namespace corvanthel_engine::extra_cmds {
// True when the document has a Background layer: its lowest top-level layer is a pixel layer,
// locked for transparency and position, and not clipped (whatever its name).
[[nodiscard]] bool has_background_layer(const corvanthel_doc::Document& doc);
}  // namespace corvanthel_engine::extra_cmds

namespace corvanthel_doc::text {
struct CharStyle;
}

namespace corvanthel_engine::type_extra_cmds {
// Whether an OpenType feature is on in a style: "liga" and "dlig" are flags of their own, every
// other tag an entry of its features with a value other than 0.
[[nodiscard]] bool feature_on(const corvanthel_doc::text::CharStyle& style, std::string_view tag);
}  // namespace corvanthel_engine::type_extra_cmds

namespace corvanthel_engine::file_cmds {
// Places the contents of a file named `name` above the active layer of the active document as
// a smart object, linked to `link` when one is given, in one undo step named for the place
// commands: {"bounds", "layer", "scale"}.
[[nodiscard]] Result<corvanthel_base::json::Value> place_file_bytes(
    Session& session, std::string_view name, std::vector<std::uint8_t> bytes,
    std::optional<std::string> link);
}  // namespace corvanthel_engine::file_cmds

namespace corvanthel_engine::layer_menu_cmds {
// The layer rendered alone (shown, unclipped, Normal or Pass Through) over the canvas and
// cropped to its visible pixels, as a one-layer document; "the layer is empty" without any.
// Layer export writes it, and the interface's Export As of a layer previews and writes it.
[[nodiscard]] Result<corvanthel_doc::Document> layer_document(
    const corvanthel_doc::Document& document, corvanthel_doc::LayerId layer);
}  // namespace corvanthel_engine::layer_menu_cmds

namespace corvanthel_engine::layer_move {
// What "layer.translate" with {"dx", "dy"} and no "layer" makes of the active document (the
// selected layers move, linked layers follow), worked out on a copy by the command's own code:
// the moved copy, and the rectangle (effects' reach included) where its composite can differ
// from the document's, none when it may differ anywhere. The command's refusals are passed on;
// no document changes.
struct Preview {
  corvanthel_doc::Document doc;
  std::optional<corvanthel_geom::Rect> changed;
};
[[nodiscard]] Result<Preview> translated(const Session& session, std::int32_t dx, std::int32_t dy);
}  // namespace corvanthel_engine::layer_move

namespace corvanthel_engine::adjust_params {
// The key of a colour range's four hue degrees in the range's object of the Hue/Saturation
// parameters ({"hue", "saturation", "lightness", "range"} under "reds" … "magentas").
inline constexpr params::Decl kRangeLimits = params::json("range");
// The parameter object of the default adjustment of kind `kind` for a document of `mode`, in the
// units of the kind's grammar: what an adjustment dialog opens with. None for a kind that is
// not one.
[[nodiscard]] std::optional<corvanthel_base::json::Value> default_params(
    std::string_view kind, corvanthel_color::ColorMode mode);
// The adjustment of kind `kind` that `params` describe for an RGB document, as the command
// would apply it; none when the parameters are refused.
[[nodiscard]] std::optional<corvanthel_doc::adjust::Adjustment> adjustment_of(
    std::string_view kind, const corvanthel_base::json::Value& params);
// The adjustment of kind `kind` read from `params` (null or an object) as the adjustment
// commands read it: keys left out keep the values of `base` when it is of that kind, else the
// kind's defaults; `mode` chooses the default tone space of Levels and Curves. Errors are
// invalid parameters naming the key.
[[nodiscard]] Result<corvanthel_doc::adjust::Adjustment> from_params(
    std::string_view kind, const corvanthel_base::json::Value& params,
    const corvanthel_doc::adjust::Adjustment* base, corvanthel_color::ColorMode mode);
// `adjustment` as the parameter object `from_params` reads back (keys in ascending order).
[[nodiscard]] corvanthel_base::json::Value to_params(
    const corvanthel_doc::adjust::Adjustment& adjustment);
}  // namespace corvanthel_engine::adjust_params

namespace corvanthel_engine {
struct ProofSetup;
}

namespace corvanthel_engine::color_cmds {
// One byte per pixel of the document rectangle, row by row: 255 where the composite's colour
// (alpha above 0) moves by more than `threshold` (delta E) on its way through the proof profile
// and back, else 0; with the count of 255 bytes.
[[nodiscard]] Result<std::pair<std::vector<std::uint8_t>, std::size_t>> gamut_mask(
    const corvanthel_doc::Document& doc, const ProofSetup& setup, float threshold);
}  // namespace corvanthel_engine::color_cmds
