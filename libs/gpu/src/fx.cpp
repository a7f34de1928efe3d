// Effect passes of the plan: a layer with enabled effects composited by a chain of effect passes.
#include "planner.hpp"

namespace corvanthel_gpu::plan {

Slot Planner::effects(const Layer& layer, std::span<const Layer* const>, std::uint32_t, bool) {
  return std::unexpected(
      Unsupported{"layer effects of `" + layer.name + "` (composited on the CPU)"});
}

}  // namespace corvanthel_gpu::plan
