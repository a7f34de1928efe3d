#include "corvanthel_compose/adjust.hpp"

#include "corvanthel_doc/adjust.hpp"

namespace corvanthel_compose {

void apply_adjustment(const corvanthel_doc::adjust::Adjustment& /*adjustment*/, Buffer& /*buffer*/,
                      const Ctx& /*ctx*/) {
  // The adjustment kernels are not built yet: every kind leaves the pixels as they are.
}

}  // namespace corvanthel_compose
