// The adjustment kinds in the order of the adjustment table.
#include "adjust/adjust_kinds.hpp"

#include "adjust/adjust_params.hpp"
#include "corvanthel_engine/commands.hpp"

namespace corvanthel_engine {

namespace adjust_kinds {

const Kind* find(std::string_view key) {
  for (const Kind& kind : kKinds)
    if (kind.key == key) return &kind;
  return nullptr;
}

const Kind* of(const Adjustment& adjustment) {
  for (const Kind& kind : kKinds)
    if (kind.alternative == adjustment.kind.index()) return &kind;
  return nullptr;
}

}  // namespace adjust_kinds

namespace {

// The table of the command records, read from the kinds and their parameter declarations.
const std::array<AdjustmentCommand, adjust_kinds::kCount> kAdjustmentCommands = [] {
  std::array<AdjustmentCommand, adjust_kinds::kCount> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const adjust_kinds::Kind& kind = adjust_kinds::kKinds[i];
    out[i] = {kind.key, kind.label, adjust_params::grammar(kind.key)};
  }
  return out;
}();

}  // namespace

constinit const std::span<const AdjustmentCommand> ADJUSTMENT_COMMANDS = kAdjustmentCommands;

}  // namespace corvanthel_engine
