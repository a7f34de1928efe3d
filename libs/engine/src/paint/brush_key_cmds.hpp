// The bracket keys: the current brush's size and hardness one step down or up, each sent through
// "tools.setBrush" so that a key press is the same change as one made in the brush panel.
#pragma once

#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {

class Session;

namespace brush_key_cmds {

namespace json = corvanthel_base::json;

enum class Step : unsigned char { Down, Up };

// The size a step gives from `size`: up, round(size × 1.25) and at least one more; down,
// round(size ÷ 1.25); kept within 1..5000.
[[nodiscard]] float stepped_size(float size, Step step);
// The hardness a step gives from `hardness`: the nearest quarter, one quarter down or up, kept
// within 0..1.
[[nodiscard]] float stepped_hardness(float hardness, Step step);

[[nodiscard]] Result<json::Value> size(Session& session, Step step);
[[nodiscard]] Result<json::Value> hardness(Session& session, Step step);

// The module's records.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace brush_key_cmds

}  // namespace corvanthel_engine
