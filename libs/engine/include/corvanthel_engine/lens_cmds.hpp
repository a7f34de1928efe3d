// Parameters of the lens commands: the adaptive wide-angle settings read from the command's
// whole parameter object. Failures are the invalid-parameters error of the command named by `command`.
#pragma once

#include <string_view>

#include "corvanthel_algo/wideangle.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine::lens_cmds {

// Reads the settings (keys the record does not declare, such as "layer", are skipped), refuses
// constraint ends that are not finite, then clamps the scale to 50..150 and the crop factor to
// 0.1..10.
[[nodiscard]] Result<corvanthel_algo::wideangle::WideAngle> wide_params(std::string_view command,
                                                                      const corvanthel_base::json::Value& params);

}  // namespace corvanthel_engine::lens_cmds
