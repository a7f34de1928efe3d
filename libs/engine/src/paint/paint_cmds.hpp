// The Paint Bucket and the Gradient tool by command: "paint.bucket" fills the region of similar
// colour around a pixel with a colour or a pattern, "paint.gradient" paints a gradient between
// two points over the selection or the canvas; and the colour reader they share.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "paint/brush_cmds.hpp"

namespace corvanthel_engine::paint_cmds {

namespace json = corvanthel_base::json;
using Rgba = std::array<float, 4>;

// The keys of the two commands, which their readers read by.
namespace decls {

using namespace params;

inline constexpr Decl kX = typed("x", "px");
inline constexpr Decl kY = typed("y", "px");
// Read as given: neither the tolerance nor the placement is clamped here.
inline constexpr Decl kTolerance = number("tolerance", 0, 255, 32);
inline constexpr Decl kContiguous = flag("contiguous", true);
inline constexpr Decl kAntiAlias = flag("antiAlias", true);
inline constexpr std::string_view kContentsWords[] = {"foreground", "pattern"};
// "source" is an older name of the key, still read.
inline constexpr std::string_view kContentsAliases[] = {"source"};
inline constexpr Decl kContents =
    choice("contents", kContentsWords, "foreground").also_quietly(kContentsAliases);
inline constexpr Decl kColor = color("color").otherwise("foreground");
inline constexpr Decl kPattern = typed("pattern", "id|name").noted("(contents=pattern)");
inline constexpr Decl kScale = typed("scale", "%", 100);
inline constexpr Decl kAngle = typed("angle", "deg");
// Clamped to 0..100 when read: 0 paints nothing but still records its step.
inline constexpr Decl kOpacity = number("opacity", 1, 100, 100);

inline constexpr Decl kBucket[] = {kX,         kY,        kTolerance, kContiguous,
                                   kAntiAlias, kContents, kColor,     kPattern,
                                   kScale,     kAngle,    kOpacity,   brush_cmds::decls::kTarget};

inline constexpr Decl kFrom = typed("from", "[x,y]");
inline constexpr Decl kTo = typed("to", "[x,y]");
inline constexpr std::string_view kStyleWords[] = {"linear", "radial", "angle", "reflected",
                                                   "diamond"};
inline constexpr Decl kStyle = choice("style", kStyleWords, "linear");
inline constexpr Decl kColors = typed("colors", R"(["#rrggbb",…])").opt().noted("(evenly spaced)");
inline constexpr Decl kGradient = typed("gradient", "preset name").opt();
inline constexpr Decl kStops =
    typed("stops", R"([[t,"#rrggbb"|"foreground"|"background"],…])").opt();
inline constexpr Decl kTransparency =
    typed("transparency", "[[t,0..100],…]")
        .opt()
        .noted("(default: the current gradient, see gradient.presets.select)");
inline constexpr Decl kReverse = flag("reverse", false);
inline constexpr Decl kDither = flag("dither", true);
inline constexpr std::string_view kModeWords[] = {"normal", "multiply", "…"};
inline constexpr Decl kMode = choice("mode", kModeWords, "normal");

inline constexpr Decl kGradientKeys[] = {
    kFrom,         kTo,      kStyle,  kColors,  kGradient, kStops,
    kTransparency, kReverse, kDither, kOpacity, kMode,     brush_cmds::decls::kTarget};

}  // namespace decls

// A colour given as hex text (leading "#"s dropped, alpha from a fourth pair) or as an array of
// three or four numbers used as they are; `fallback` for anything else.
[[nodiscard]] Rgba color(const json::Value* value, const Rgba& fallback);

// "paint.bucket" and "paint.gradient".
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::paint_cmds
