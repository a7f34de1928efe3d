// Free Transform and the helpers of geometric edits that other command families share: which
// surface an edit moves, its default frame (`transform_bounds`, declared with the snapping
// helpers), the split of moving and staying pixels under the selection, straight-alpha
// compositing, single-channel resampling and the re-rendering of derived pixels.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_algo/transform.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
struct CommandSpec;
}

namespace corvanthel_engine::transform_cmds {

// Four [x, y] points (a quad's corners, clockwise from the top left) as x0, y0, … x3, y3; none
// unless `v` holds exactly four points of two numbers each.
[[nodiscard]] std::optional<std::array<double, 8>> corner_points(const corvanthel_base::json::Value& v);

// The widest destination single-channel resampling makes: the ±2^20 reach of `warp_surface`.
inline constexpr corvanthel_geom::Rect kReachRect{-1048577, -1048577, 1048577, 1048577};

// Enabled when the active document has an active layer, else "no active layer".
std::optional<std::string> has_layer(const Session& session);

// The locks of the groups that enclose layer `id` (not its own); all clear at the top level or
// for an id not in the document.
[[nodiscard]] corvanthel_doc::Locks group_locks(const corvanthel_doc::Document& doc,
                                                corvanthel_doc::LayerId id);

// Lays `source` over `destination` (straight alpha, source over) within the source's content
// bounds; alpha-only surfaces combine alpha alone. Nothing when the source is empty.
void composite_over(corvanthel_raster::Surface& destination,
                    const corvanthel_raster::Surface& source);

// The single-channel surface resampled through the projective map `h` (interpolation 0 nearest,
// 1 bilinear, 2 bicubic), with the same format and default value. Only pixels inside `limit` are
// computed: the result is clipped to it, which bounds the work however far `h` throws the content.
[[nodiscard]] corvanthel_raster::Surface warp_gray(const corvanthel_raster::Surface& surface,
                                                   const corvanthel_algo::Homography& h,
                                                   int interpolation,
                                                   const corvanthel_geom::Rect& limit);
// Only the selected part of a single-channel surface moved through `h`, laid over what stays by
// its coverage; the whole surface through `warp_gray` when it is not one channel without alpha.
[[nodiscard]] corvanthel_raster::Surface warp_gray_selected(
    const corvanthel_raster::Surface& surface, const corvanthel_raster::Surface& selection,
    const corvanthel_algo::Homography& h, corvanthel_algo::transform::Interp interp);

// Renders again the pixels a layer derives from its geometry after a transform: text laid out
// again (or its type data rebuilt), shapes drawn again over the canvas, smart objects rendered
// from their contents (an object that cannot be rendered keeps its pixels); groups recurse.
void refresh_text(const corvanthel_doc::Document& doc, corvanthel_doc::Layer& layer);

// Transforms one layer of a working document in place through `h` (`affine` its affine form,
// none for a projective map): pixels resampled (only the selected part with a selection), text,
// shape and smart-object geometry transformed, a linked mask and vector mask carried along.
// "layer "{}" is locked" under a position or all lock of the layer or `inherited`; text and
// shapes refuse a projective map.
[[nodiscard]] Result<void> transform_layer(
    corvanthel_doc::Layer& layer, const std::optional<corvanthel_raster::Surface>& selection,
    const corvanthel_doc::Locks& inherited, const corvanthel_algo::Homography& h,
    const std::optional<corvanthel_geom::Affine>& affine,
    corvanthel_algo::transform::Interp interp);

// The Background rule of geometric edits: when `target` is the bottom-most top-level raster layer
// with transparency and position locks and no clipping, it becomes "Layer 0" without them.
void ordinary_background(corvanthel_doc::Document& doc, corvanthel_doc::LayerId target);

// The invalid-parameters error of "edit.transform".
[[nodiscard]] EngineError bad(std::string message);

// "edit.transform".
Result<corvanthel_base::json::Value> transform(Session& session,
                                               const corvanthel_base::json::Value& params,
                                               const RunCtx& run);
std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::transform_cmds
