// The photo-correction commands: Lens Correction, Adaptive Wide Angle and the Camera Raw filter
// run on a layer (or kept as smart filters), with their parameter readers and the runner they
// share. Failures of the readers are the invalid-parameters error of the command named by
// `command`.
//
// The process-wide lens-profile database: installed by text, or loaded once, on first use, from
// the bytes that an installed loader supplies. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_algo/camera_raw.hpp"
#include "corvanthel_algo/exif.hpp"
#include "corvanthel_algo/lens.hpp"
#include "corvanthel_algo/lensdb.hpp"
#include "corvanthel_algo/wideangle.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/lens_support.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
struct CommandSpec;
}  // namespace corvanthel_engine

namespace corvanthel_engine::lens_cmds {

// The invalid-parameters error of `command` with `message`.
[[nodiscard]] EngineError bad(std::string_view command, std::string message);

// The enabled rule of the photo filters: a pixel layer, or a smart object with rendered pixels.
[[nodiscard]] std::optional<std::string> filterable(const Session& session);

// A whole-layer transform: the layer's surface and the canvas rectangle to the new surface.
using SurfaceTransform = std::function<corvanthel_raster::Surface(const corvanthel_raster::Surface&,
                                                                   const corvanthel_geom::Rect&)>;

// Runs `transform` on the "layer" parameter's layer (else the active one) as one undo step
// labelled `label`, blended through the selection, or appends the smart filter `command` with
// `params` (without "layer") to a smart object. `transparency`: the transform may leave the
// canvas transparent, so a Background layer becomes an ordinary "Layer 0".
[[nodiscard]] Result<LayerId> run_filter(Session& session, const RunCtx& run, std::string_view label,
                                         const corvanthel_base::json::Value& params, bool transparency,
                                         const SurfaceTransform& transform);

// The measured profile of a calibration: its lens name as the name, no generic terms.
[[nodiscard]] corvanthel_algo::lens::LensProfile measured(const corvanthel_algo::lensdb::Calibration& calibration);

// Reads the settings (keys the record does not declare, such as "layer", are skipped), refuses
// constraint ends that are not finite, then clamps the scale to 50..150 and the crop factor to
// 0.1..10.
// A focal length of 0 or less is taken from `camera` when given: its focal length (with the crop
// factor of its 35 mm equivalent when known), else its 35 mm equivalent at crop factor 1.
[[nodiscard]] Result<corvanthel_algo::wideangle::WideAngle> wide_params(
    std::string_view command, const corvanthel_base::json::Value& params,
    const std::optional<corvanthel_algo::exif::CameraInfo>& camera = std::nullopt);

// Reads the camera raw settings (object or array form; the key "layer" of an object is the
// target layer, not a setting), then clamps the four noise-reduction values to 0..100. A reader
// failure gives "bad params: " and the reader's message.
[[nodiscard]] Result<corvanthel_algo::camera_raw::CameraRaw> raw_params(std::string_view command,
                                                                      const corvanthel_base::json::Value& params);

// `source` developed by `settings` over `rect` (alpha kept); a copy when nothing changes.
[[nodiscard]] corvanthel_raster::Surface camera_raw_surface(const corvanthel_raster::Surface& source,
                                                            const corvanthel_geom::Rect& rect,
                                                            const corvanthel_algo::camera_raw::CameraRaw& settings);

// A kept photo filter applied to a surface again (smart filters): none for another command or
// parameters that are refused. Lens Correction's "auto" profile has no camera here.
[[nodiscard]] std::optional<corvanthel_raster::Surface> apply_to_surface(
    std::string_view command, const corvanthel_base::json::Value& params,
    const corvanthel_raster::Surface& surface, const corvanthel_geom::Rect& canvas);

// The photo-correction command records, in menu order.
[[nodiscard]] std::vector<CommandSpec> specs();

// Supplies the bytes of the lens database file, or nothing when it cannot be read.
using LensDatabaseLoader = std::move_only_function<std::optional<std::vector<std::uint8_t>>()>;

// Installs the loader that `lens_database` runs once when it first finds no database; replaces
// (and drops) any loader installed before.
void set_lens_database_loader(LensDatabaseLoader loader);

}  // namespace corvanthel_engine::lens_cmds
