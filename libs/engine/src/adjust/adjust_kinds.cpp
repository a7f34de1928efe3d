// The adjustment kinds in the order of the adjustment table.
#include "adjust/adjust_kinds.hpp"

#include "adjust/adjust_params.hpp"
#include "corvanthel_engine/commands.hpp"

namespace corvanthel_engine {

namespace adjust_kinds {

namespace {

// The row of kind `T` with its menu label; its key, name and alternative come from the table of
// the kinds.
template <typename T>
constexpr Kind row(std::string_view label) {
  const corvanthel_doc::adjust::KindRow& r = corvanthel_doc::adjust::row_of<T>();
  return {r.key, label, r.name, alternative<T>()};
}

}  // namespace

constexpr std::array<Kind, 16> kKinds = {{
    row<Adjustment::BrightnessContrast>("Brightness/Contrast…"),
    row<Adjustment::Levels>("Levels…"),
    row<Adjustment::Curves>("Curves…"),
    row<Adjustment::Exposure>("Exposure…"),
    row<Adjustment::Vibrance>("Vibrance…"),
    row<Adjustment::HueSaturation>("Hue/Saturation…"),
    row<Adjustment::ColorBalance>("Color Balance…"),
    row<Adjustment::BlackWhite>("Black & White…"),
    row<Adjustment::PhotoFilter>("Photo Filter…"),
    row<Adjustment::ChannelMixer>("Channel Mixer…"),
    row<Adjustment::Invert>("Invert"),
    row<Adjustment::Posterize>("Posterize…"),
    row<Adjustment::Threshold>("Threshold…"),
    row<Adjustment::GradientMap>("Gradient Map…"),
    row<Adjustment::SelectiveColor>("Selective Color…"),
    row<Adjustment::ColorLookup>("Color Lookup…"),
}};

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

// The table of the command records, read from the kinds and their parameter declarations.
const std::array<AdjustmentCommand, 16> ADJUSTMENT_COMMANDS = [] {
  std::array<AdjustmentCommand, 16> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const adjust_kinds::Kind& kind = adjust_kinds::kKinds[i];
    out[i] = {kind.key, kind.label, adjust_params::grammar(kind.key)};
  }
  return out;
}();

}  // namespace corvanthel_engine
