// The Magic Eraser by command: "paint.magicEraser" erases the region of similar colour around one
// pixel of the active layer, found on that layer or on the composite, and the rules it shares
// with the other erasers (a pixel layer active, its pixels unlocked, the damage result).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine::eraser_cmds {

namespace json = corvanthel_base::json;

// The keys of the magic eraser, which its reader reads by.
namespace decls {

using namespace params;

inline constexpr Decl kX = typed("x", "px");
inline constexpr Decl kY = typed("y", "px");
inline constexpr Decl kTolerance = number("tolerance", 0, 255, 32);
inline constexpr Decl kAntiAlias = flag("antiAlias", true);
inline constexpr Decl kContiguous = flag("contiguous", true);
inline constexpr Decl kSampleAllLayers = flag("sampleAllLayers", false);
inline constexpr Decl kOpacity = number("opacity", 1, 100, 100);
inline constexpr Decl kMagic[] = {
    kX, kY, kTolerance, kAntiAlias, kContiguous, kSampleAllLayers, kOpacity};

// The background eraser: a stroke of the brush engine and the colour test it erases by.
inline constexpr Decl kPoints = typed("points", "[[x,y,pressure?],…]");
inline constexpr Decl kSize = typed("size", "px").opt();
inline constexpr Decl kHardness = number("hardness", 0, 1).opt();
inline constexpr Decl kBrush = typed("brush", "{…}").opt();
inline constexpr Decl kPreset = typed("preset", "name").opt();
inline constexpr std::string_view kSamplingWords[] = {"continuous", "once", "backgroundSwatch"};
inline constexpr Decl kSampling = choice("sampling", kSamplingWords, "continuous");
inline constexpr std::string_view kLimitWords[] = {"discontiguous", "contiguous", "findEdges"};
inline constexpr Decl kLimits = choice("limits", kLimitWords, "contiguous");
inline constexpr Decl kBgTolerance = number("tolerance", 0, 100, 50);
inline constexpr Decl kProtect = flag("protectForegroundColor", false);
inline constexpr Decl kSeed = typed("seed", "u64").opt();
inline constexpr Decl kBackground[] = {kPoints,  kSize,   kHardness,    kBrush,
                                       kPreset,  kSampling, kLimits,    kBgTolerance,
                                       kProtect, kSeed};

}  // namespace decls

// The enabled rule of the erasers: a document whose active layer is a pixel layer.
[[nodiscard]] std::optional<std::string> has_pixel_layer(const Session& session);

// "paint.magicEraser" and "paint.backgroundEraser".
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::eraser_cmds
