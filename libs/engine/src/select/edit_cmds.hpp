// The Edit menu's pixel commands and the routines they share: the session's pixel clipboard with
// Cut, Copy, Copy Merged, Paste, Paste in Place, New from Clipboard and Layer via Copy or Cut,
// clearing an area of a layer, Merge Visible, the automatic tone and colour corrections, Toggle
// Last State and the guide commands.
//
// Everything runs on the session's thread; edits go through `Session::edit`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/tool_state.hpp"

namespace corvanthel_engine::edit_cmds {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// Pixels lifted out of a surface: their content bounds and the surface that holds them at their
// document coordinates (all-zero default pixel).
struct Lifted {
  Rect bounds;
  Surface surface;
};

// The pixels of `source` inside `canvas` (within the mask's content bounds when a mask is given,
// else the source's own), in the source's mode and sample type with alpha, each pixel's alpha
// multiplied by the mask's first channel. Whole tiles that no mask weighs are shared with the
// source. Empty bounds (all zero) when nothing is left.
[[nodiscard]] Lifted lift(const Surface& source, const std::optional<Surface>& mask, const Rect& canvas);

// Clears `rect` of a pixel layer through the optional selection mask, or paints it with
// `background` (alpha kept) when the layer is the Background layer (bottom of the top level,
// transparency and position locked, not clipped). Fails with the no-such-layer error or "the
// active layer has no pixels".
[[nodiscard]] Result<void> clear_area(corvanthel_doc::Document& doc, LayerId layer, const Rect& rect,
                                      const std::optional<Surface>& mask, const Rgba& background);
// `clear_area` over the selection within the canvas, or over the whole canvas without one.
[[nodiscard]] Result<void> clear_selected(corvanthel_doc::Document& doc, LayerId layer, const Rgba& background);

// The active layer of the active document: no document, or "no active layer".
[[nodiscard]] Result<LayerId> active_id(const Session& session);

// Copy (the active layer's pixels) or Copy Merged (the composite) through the selection into
// the clipboard; answers {"bounds": [x, y, width, height]}.
[[nodiscard]] Result<json::Value> copy(Session& session, bool merged);
// Where Paste, Paste Into and Paste Outside put the clipboard's centre.
inline constexpr params::Decl kPasteCenter = params::typed("center", "[x,y]").opt();
// Paste ({"center"} moves the pixels to a point) or Paste in Place as a new layer above the
// active one; answers {"layer", "offset"}. Without a document: New from Clipboard.
[[nodiscard]] Result<json::Value> paste(Session& session, const json::Value& params, const RunCtx& run,
                                        bool in_place);
// A new document the size of the clipboard holding it as "Layer 1"; {"document", "height", "width"}.
[[nodiscard]] Result<json::Value> new_from_clipboard(Session& session);
// Layer via Copy or Layer via Cut; answers {"layer"}.
[[nodiscard]] Result<json::Value> layer_via(Session& session, const RunCtx& run, bool cut);

// Merge Visible: the visible top-level layers become one pixel layer in the lowest one's place.
[[nodiscard]] Result<json::Value> merge_visible(Session& session, const RunCtx& run);
// Auto Tone ("tone"), Auto Contrast ("contrast") or Auto Color ("color") on the active layer.
[[nodiscard]] Result<json::Value> auto_adjust(Session& session, const RunCtx& run, std::string_view mode);
// Counts of one channel's 8-bit levels.
using Histogram = std::array<std::uint64_t, 256>;
// The step of the square sampling grid over a region of `area` pixels: the integer square root
// of ⌊area ÷ 4,000,000⌋, at least 1.
[[nodiscard]] std::int32_t sample_step(std::uint64_t area);
// The black and white points (0..1) of a histogram, clipping 0.1 % of its counts at each end.
[[nodiscard]] std::pair<float, float> black_white(const Histogram& histogram);
// The Levels of an automatic correction from the red, green and blue histograms: "contrast"
// stretches the three alike, "color" adds gammas that bring their medians together, any other
// word stretches each on its own.
[[nodiscard]] corvanthel_doc::adjust::Adjustment::Levels auto_levels(const std::array<Histogram, 3>& histograms,
                                                                     std::string_view mode);

// The parameters that repeat the newest "edit.transform" of the session's journal on the active
// layer: its interpolation (default "bicubic") with its "matrix" alone, or with "rect" the
// layer's transform bounds now and "quad" their corners through the projective map that took
// the old rectangle onto the old quad. Fails with "there is no transform to repeat", "the last
// transform can't be repeated", "no active layer", "nothing to transform" or no document.
[[nodiscard]] Result<json::Value> transform_again_params(const Session& session);

// One guide command: "new", "move", "delete" or "clear".
[[nodiscard]] Result<json::Value> guide_cmd(Session& session, const json::Value& params, const RunCtx& run,
                                            std::string_view action);

// Enabled rules of the Edit-menu records.
// A pixel layer; "the smart object is not directly editable"; "the active layer has no pixels".
std::optional<std::string> has_pixels(const Session& session);
// A layer with pixels of its own (a raster layer, or rendered text, shape or smart-object
// pixels); "the active layer has no pixels".
std::optional<std::string> has_layer_pixels(const Session& session);
// "the clipboard is empty"; needs no document.
std::optional<std::string> has_clip_only(const Session& session);
// "no document open", then "the clipboard is empty".
std::optional<std::string> has_clip(const Session& session);

// The module's records in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::edit_cmds
