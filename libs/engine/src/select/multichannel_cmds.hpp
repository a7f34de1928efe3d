// Multichannel conversion: the flattened image split into one spot channel per ink, leaving a
// document without layers.
#pragma once

#include <optional>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
}  // namespace corvanthel_engine

namespace corvanthel_engine::multichannel_cmds {

// Enabled for Grayscale, Rgb, Cmyk, Lab and Duotone documents.
std::optional<std::string> enabled(const Session& session);
// {"mode": "multichannel", "channels": [the names of the new channels]}; parameters are ignored.
[[nodiscard]] Result<corvanthel_base::json::Value> to_multichannel(
    Session& session, const corvanthel_base::json::Value& params, const RunCtx& run);

}  // namespace corvanthel_engine::multichannel_cmds
