// The adjustment kinds in the order of the adjustment table.
#include "adjust/adjust_kinds.hpp"

#include "corvanthel_engine/commands.hpp"

namespace corvanthel_engine {

namespace adjust_kinds {

constexpr std::array<Kind, 16> kKinds = {{
    {"brightnessContrast", "Brightness/Contrast…", "Brightness/Contrast",
     R"({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})",
     alternative<Adjustment::BrightnessContrast>()},
    {"levels", "Levels…", "Levels",
     R"({"inBlack":0..253=0,"gamma":0.01..9.99=1,"inWhite":2..255=255,"outBlack":0..255=0,"outWhite":0..255=255,"red":json,"green":json,"blue":json} (top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b))",
     alternative<Adjustment::Levels>()},
    {"curves", "Curves…", "Curves",
     R"({"points":json,"red":json,"green":json,"blue":json} (curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b per channel))",
     alternative<Adjustment::Curves>()},
    {"exposure", "Exposure…", "Exposure",
     R"({"exposure":-20..20=0,"offset":-0.5..0.5=0,"gamma":0.01..9.99=1})",
     alternative<Adjustment::Exposure>()},
    {"vibrance", "Vibrance…", "Vibrance",
     R"({"vibrance":-100..100=0,"saturation":-100..100=0})",
     alternative<Adjustment::Vibrance>()},
    {"hueSaturation", "Hue/Saturation…", "Hue/Saturation",
     R"({"hue":-180..180=0,"saturation":-100..100=0,"lightness":-100..100=0,"colorize":bool=false,"reds":json,"yellows":json,"greens":json,"cyans":json,"blues":json,"magentas":json} (per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))",
     alternative<Adjustment::HueSaturation>()},
    {"colorBalance", "Color Balance…", "Color Balance",
     R"({"shadows":json,"midtones":json,"highlights":json,"preserveLuminosity":bool=true} (each tone [cyan-red, magenta-green, yellow-blue] in -100..100))",
     alternative<Adjustment::ColorBalance>()},
    {"blackWhite", "Black & White…", "Black & White",
     R"({"reds":-200..300=40,"yellows":-200..300=60,"greens":-200..300=40,"cyans":-200..300=60,"blues":-200..300=20,"magentas":-200..300=80,"tint":bool=false,"tintColor":"#rrggbb"})",
     alternative<Adjustment::BlackWhite>()},
    {"photoFilter", "Photo Filter…", "Photo Filter",
     R"({"filter":"warming85|warmingLBA|warming81|cooling80|coolingLBB|cooling82|red|orange|yellow|green|cyan|blue|violet|magenta|sepia|deepRed|deepBlue|deepEmerald|deepYellow|underwater","color":"#rrggbb","density":0..100=25,"preserveLuminosity":bool=true})",
     alternative<Adjustment::PhotoFilter>()},
    {"channelMixer", "Channel Mixer…", "Channel Mixer",
     R"({"red":json,"green":json,"blue":json,"gray":json,"monochrome":bool=false} (per output channel [red %, green %, blue %, constant %] in -200..200; gray = the monochrome mix))",
     alternative<Adjustment::ChannelMixer>()},
    {"invert", "Invert", "Invert",
     "{}",
     alternative<Adjustment::Invert>()},
    {"posterize", "Posterize…", "Posterize",
     R"({"levels":2..255=4})",
     alternative<Adjustment::Posterize>()},
    {"threshold", "Threshold…", "Threshold",
     R"({"level":1..255=128})",
     alternative<Adjustment::Threshold>()},
    {"gradientMap", "Gradient Map…", "Gradient Map",
     R"({"stops":json,"reverse":bool=false,"dither":bool=false} (stops [[location 0..1, "#rrggbb"], …], 2..64))",
     alternative<Adjustment::GradientMap>()},
    {"selectiveColor", "Selective Color…", "Selective Color",
     R"({"method":"relative|absolute"="relative","colors":"reds|yellows|greens|cyans|blues|magentas|whites|neutrals|blacks"="reds","cyan":-100..100=0,"magenta":-100..100=0,"yellow":-100..100=0,"black":-100..100=0,"reds":json} (per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals blacks))",
     alternative<Adjustment::SelectiveColor>()},
    {"colorLookup", "Color Lookup…", "Color Lookup",
     R"({"lut":"none|warm|cool|tealOrange|bleachBypass|fadedFilm|dayForNight|monoContrast|crossProcess"="none","file":text,"interpolation":"trilinear|tetrahedral"="trilinear","dither":bool=false,"data":json} (file: .cube/.3dl/.look path; data: file text + "fileName"))",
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

// The table of the command records, read from the kinds.
constinit const std::array<AdjustmentCommand, 16> ADJUSTMENT_COMMANDS = []() consteval {
  std::array<AdjustmentCommand, 16> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = {adjust_kinds::kKinds[i].key, adjust_kinds::kKinds[i].label, adjust_kinds::kKinds[i].params};
  return out;
}();

}  // namespace corvanthel_engine
