// The compositing program is written in two units; this names the second one's text.
#pragma once

#include <string_view>

namespace corvanthel_gpu::shader {

// The layer-effect part of the compositing program, which follows the rest of it.
[[nodiscard]] std::string_view compose_effect_source();

}  // namespace corvanthel_gpu::shader
