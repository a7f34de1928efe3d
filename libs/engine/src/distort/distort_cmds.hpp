// The distortion commands: Zuruvov (replayed brush strokes through a displacement field), with the
// runner that every distortion ends in (a pixel layer resampled now through the selection, or a
// smart object given a smart filter that is re-applied on every render), the smart-filter entry
// point, and the readers of the distortions' parameters. Failures are the invalid-parameters
// error of the command named by `command`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_algo/perspective.hpp"
#include "corvanthel_algo/puppet.hpp"
#include "corvanthel_algo/zuruvov.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
struct CommandSpec;
}  // namespace corvanthel_engine

namespace corvanthel_engine::distort_cmds {

// The Zuruvov parameters: the strokes in replay order and the field's pixels per node, the
// default chosen by the canvas: 2 up to 4,200,000 pixels, else 4.
struct ZuruvovSetup {
  std::vector<corvanthel_algo::zuruvov::ZuruvovStroke> strokes;
  double mesh_size = 2.0;
};
// "strokes" (absent or null: none; each stroke passes `ZuruvovStroke::validate`) and "meshSize"
// (1..64) read for a canvas of `canvas`.
[[nodiscard]] Result<ZuruvovSetup> zuruvov_params(std::string_view command,
                                                  const corvanthel_base::json::Value& params,
                                                  const corvanthel_geom::Rect& canvas);
// "pins" (absent or null: none; every source, destination and given rotation finite), "mode",
// "density" (texts read ASCII case aside; other values the defaults) and "expansion" (-200..200).
[[nodiscard]] Result<corvanthel_algo::puppet::PuppetParams> puppet_params(
    std::string_view command, const corvanthel_base::json::Value& params);
// The surface bent by the pins over its content bounds; a copy when nothing moves.
[[nodiscard]] corvanthel_raster::Surface puppet_surface(const corvanthel_raster::Surface& surface,
                                                        const corvanthel_algo::puppet::PuppetParams& params,
                                                        corvanthel_algo::transform::Interp interpolation);
// "interpolation": "nearest" or "nearestNeighbor", "bilinear", else bicubic.
[[nodiscard]] corvanthel_algo::transform::Interp interpolation_of(const corvanthel_base::json::Value& params);
// The selection split of the position-sensitive distortions: with a selection only the selected
// part is warped and laid over the rest; without one the whole surface, given alpha first.
[[nodiscard]] Result<corvanthel_raster::Surface> split_and_warp(
    const corvanthel_raster::Surface& surface, const corvanthel_raster::Surface* selection,
    const std::function<Result<corvanthel_raster::Surface>(const corvanthel_raster::Surface&)>& warp);
// "planes": at least one, corners finite, straightened as "straighten" says, each a quad the map
// can be built from.
[[nodiscard]] Result<std::vector<corvanthel_algo::perspective::Plane>> perspective_params(
    std::string_view command, const corvanthel_base::json::Value& params);
// The surface re-projected plane by plane over its content bounds; a copy when nothing moves.
[[nodiscard]] corvanthel_raster::Surface perspective_surface(
    const corvanthel_raster::Surface& surface, const std::vector<corvanthel_algo::perspective::Plane>& planes,
    corvanthel_algo::transform::Interp interpolation);

// The "planes" list of a perspective result.
corvanthel_base::json::Value planes_result(const std::vector<corvanthel_algo::perspective::Plane>& planes);

// The invalid-parameters error of `command` with `message`.
[[nodiscard]] EngineError bad(std::string_view command, std::string message);

// Enabled on a pixel layer or a smart object with rendered pixels: "no document open", "no
// active layer", "needs a pixel layer or smart object (active layer is a {} layer)".
[[nodiscard]] std::optional<std::string> pixel_layer(const Session& session);
// Enabled on a smart object: "no document open", "the active layer is not a smart object".
[[nodiscard]] std::optional<std::string> smart_layer(const Session& session);

// The new pixels of a layer: from its surface, the selection (if any) and the canvas rectangle;
// the engine's memory error when the result would not fit.
using SurfaceFn = std::function<Result<corvanthel_raster::Surface>(
    const corvanthel_raster::Surface&, const corvanthel_raster::Surface*, const corvanthel_geom::Rect&)>;
// The warped replacement of a linked layer mask.
using MaskFn = std::function<Result<corvanthel_raster::Surface>(const corvanthel_raster::Surface&)>;

// One distortion as the runner applies it.
struct Operation {
  std::string_view label;       // the undo step's label
  bool position_sensitive = false;  // promotes the Background layer and honours position locks
  SurfaceFn surface;
  MaskFn mask;  // none: a linked mask stays as it is
};

// The shared end of every distortion: `target` (or the active layer) of the active document
// resampled by `op` (a pixel layer) or given the smart filter `run.id` with `kept` (a smart
// object), as one undo step under the run's coalesce key. {"layer": id, "changed": true}.
[[nodiscard]] Result<corvanthel_base::json::Value> run_on_layer(
    Session& session, const RunCtx& run, std::optional<LayerId> target,
    const corvanthel_base::json::Value& kept, const Operation& op);

// A kept distortion applied to a surface again (smart filters): none for another command or
// parameters that are refused; `bounds` is the canvas that decides the defaults.
[[nodiscard]] std::optional<corvanthel_raster::Surface> apply_to_surface(
    std::string_view command, const corvanthel_base::json::Value& params,
    const corvanthel_raster::Surface& surface, const corvanthel_geom::Rect& bounds);

// The Zuruvov surface callback: the warped surface blended with the original by the selection.
[[nodiscard]] corvanthel_raster::Surface zuruvov_blend(const corvanthel_raster::Surface& surface,
                                                       const corvanthel_raster::Surface& warped,
                                                       const corvanthel_raster::Surface* selection);

// The distortion command records, in menu order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::distort_cmds
