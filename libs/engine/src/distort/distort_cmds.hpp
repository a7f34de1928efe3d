// Parameters of the distortion commands: Zuruvov strokes, puppet pins and perspective planes
// read from the commands' JSON parameters and checked before use, and the planes of a
// perspective result. Failures are the invalid-parameters error of the command named by `command`.
#pragma once

#include <string_view>
#include <vector>

#include "corvanthel_algo/perspective.hpp"
#include "corvanthel_algo/puppet.hpp"
#include "corvanthel_algo/zuruvov.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine::distort_cmds {

// "strokes" (absent or null: none); each stroke then passes `ZuruvovStroke::validate`.
[[nodiscard]] Result<std::vector<corvanthel_algo::zuruvov::ZuruvovStroke>> zuruvov_params(
    std::string_view command, const corvanthel_base::json::Value& params);
// "pins" (absent or null: none); every source, destination and given rotation finite.
[[nodiscard]] Result<std::vector<corvanthel_algo::puppet::PuppetPin>> puppet_params(
    std::string_view command, const corvanthel_base::json::Value& params);
// "planes": at least one, corners finite, each corner set a proper quadrilateral.
[[nodiscard]] Result<std::vector<corvanthel_algo::perspective::Plane>> perspective_params(
    std::string_view command, const corvanthel_base::json::Value& params);

// The "planes" list of a perspective result.
corvanthel_base::json::Value planes_result(const std::vector<corvanthel_algo::perspective::Plane>& planes);

}  // namespace corvanthel_engine::distort_cmds
