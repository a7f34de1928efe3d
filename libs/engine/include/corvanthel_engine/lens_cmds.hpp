// Parameters of the lens commands: the adaptive wide-angle settings read from the command's
// whole parameter object. Failures are the message of the command's invalid-parameters error.
#pragma once

#include <expected>
#include <string>

#include "corvanthel_algo/wideangle.hpp"
#include "corvanthel_base/json.hpp"

namespace corvanthel_engine::lens_cmds {

// Reads the settings (keys the record does not declare, such as "layer", are skipped), refuses
// constraint ends that are not finite, then clamps the scale to 50..150 and the crop factor to
// 0.1..10.
[[nodiscard]] std::expected<corvanthel_algo::wideangle::WideAngle, std::string> wide_params(
    const corvanthel_base::json::Value& params);

}  // namespace corvanthel_engine::lens_cmds
