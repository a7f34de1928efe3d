// The adjustment kinds in the order of the adjustment table.
#include "adjust/adjust_kinds.hpp"

#include "adjust/adjust_params.hpp"
#include "corvanthel_engine/commands.hpp"

namespace corvanthel_engine {

namespace adjust_kinds {

constexpr std::array<Kind, 16> kKinds = {{
    {"brightnessContrast", "Brightness/Contrast…", "Brightness/Contrast",
     alternative<Adjustment::BrightnessContrast>()},
    {"levels", "Levels…", "Levels",
     alternative<Adjustment::Levels>()},
    {"curves", "Curves…", "Curves",
     alternative<Adjustment::Curves>()},
    {"exposure", "Exposure…", "Exposure",
     alternative<Adjustment::Exposure>()},
    {"vibrance", "Vibrance…", "Vibrance",
     alternative<Adjustment::Vibrance>()},
    {"hueSaturation", "Hue/Saturation…", "Hue/Saturation",
     alternative<Adjustment::HueSaturation>()},
    {"colorBalance", "Color Balance…", "Color Balance",
     alternative<Adjustment::ColorBalance>()},
    {"blackWhite", "Black & White…", "Black & White",
     alternative<Adjustment::BlackWhite>()},
    {"photoFilter", "Photo Filter…", "Photo Filter",
     alternative<Adjustment::PhotoFilter>()},
    {"channelMixer", "Channel Mixer…", "Channel Mixer",
     alternative<Adjustment::ChannelMixer>()},
    {"invert", "Invert", "Invert",
     alternative<Adjustment::Invert>()},
    {"posterize", "Posterize…", "Posterize",
     alternative<Adjustment::Posterize>()},
    {"threshold", "Threshold…", "Threshold",
     alternative<Adjustment::Threshold>()},
    {"gradientMap", "Gradient Map…", "Gradient Map",
     alternative<Adjustment::GradientMap>()},
    {"selectiveColor", "Selective Color…", "Selective Color",
     alternative<Adjustment::SelectiveColor>()},
    {"colorLookup", "Color Lookup…", "Color Lookup",
     alternative<Adjustment::ColorLookup>()},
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
