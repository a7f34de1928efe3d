// What the interface's Lens Correction preview shares with the command: the reader of its
// parameters and the process-wide lens-profile database. Safe to call from any thread.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_algo/exif.hpp"
#include "corvanthel_algo/lens.hpp"
#include "corvanthel_algo/lensdb.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_engine::lens_cmds {

// The Lens Correction settings of `params` for an image of `frame` (used by "autoScale"), the
// automatic profile taken from `camera` and the lens database when given.
[[nodiscard]] Result<corvanthel_algo::lens::LensCorrection> lens_params(
    std::string_view command, const corvanthel_base::json::Value& params, const corvanthel_geom::Rect& frame,
    const std::optional<corvanthel_algo::exif::CameraInfo>& camera);

// Parses the database text; on success replaces the process-wide database, on failure returns
// "lens profile database: " and the reader's message and keeps the current one.
[[nodiscard]] std::optional<std::string> set_lens_database_json(std::span<const std::uint8_t> bytes);

// The process-wide database, or null when there is none. The first call without one takes the
// loader out of its slot and runs it: a failure (no bytes, or bytes that do not parse) is
// dropped and, the loader being gone, not retried. A call made while another thread is running
// the loader finds the slot empty and gets null.
[[nodiscard]] std::shared_ptr<const corvanthel_algo::lensdb::LensDatabase> lens_database();

}  // namespace corvanthel_engine::lens_cmds
