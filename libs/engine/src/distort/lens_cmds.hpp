// Parameters of the lens commands: the adaptive wide-angle settings and the camera raw settings
// read from the command's whole parameter object. Failures are the invalid-parameters error of
// the command named by `command`.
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
#include "corvanthel_algo/lensdb.hpp"
#include "corvanthel_algo/wideangle.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine::lens_cmds {

// Reads the settings (keys the record does not declare, such as "layer", are skipped), refuses
// constraint ends that are not finite, then clamps the scale to 50..150 and the crop factor to
// 0.1..10.
[[nodiscard]] Result<corvanthel_algo::wideangle::WideAngle> wide_params(std::string_view command,
                                                                      const corvanthel_base::json::Value& params);

// Reads the camera raw settings (object or array form; the key "layer" of an object is the
// target layer, not a setting), then clamps the four noise-reduction values to 0..100. A reader
// failure gives "bad params: " and the reader's message.
[[nodiscard]] Result<corvanthel_algo::camera_raw::CameraRaw> raw_params(std::string_view command,
                                                                      const corvanthel_base::json::Value& params);

// Supplies the bytes of the lens database file, or nothing when it cannot be read.
using LensDatabaseLoader = std::move_only_function<std::optional<std::vector<std::uint8_t>>()>;

// Installs the loader that `lens_database` runs once when it first finds no database; replaces
// (and drops) any loader installed before.
void set_lens_database_loader(LensDatabaseLoader loader);

// Parses the database text; on success replaces the process-wide database, on failure returns
// "lens profile database: " and the reader's message and keeps the current one.
[[nodiscard]] std::optional<std::string> set_lens_database_json(std::span<const std::uint8_t> bytes);

// The process-wide database, or null when there is none. The first call without one takes the
// loader out of its slot and runs it: a failure (no bytes, or bytes that do not parse) is
// dropped and, the loader being gone, not retried. A call made while another thread is running
// the loader finds the slot empty and gets null.
[[nodiscard]] std::shared_ptr<const corvanthel_algo::lensdb::LensDatabase> lens_database();

}  // namespace corvanthel_engine::lens_cmds
