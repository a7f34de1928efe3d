// Filter > Render: Tree, Flame and Picture Frame draw the primitives of their generators into a
// pixel layer of the active document (the targeted one, or a new layer above the active one),
// under the selection, as one undo step. They run on the thread that dispatches them.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/common_params.hpp"
#include "corvanthel_algo/render2.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::render_cmds {

namespace json = corvanthel_base::json;

// The names of the frame styles, index 1 first.
inline constexpr std::string_view kFrameNames[] = {
    "vineWithFlowers", "vineWithLeaves", "ivy",   "roses",     "daisies",    "berries",
    "bamboo",          "waves",          "zigzag", "dots",     "rope",       "scallops",
    "doubleLine",      "snowflakes",     "stars", "hearts"};

namespace decls {

using namespace params;

inline constexpr Decl kNewLayer = flag("newLayer");
inline constexpr Decl kSeed = typed("seed", "u32", 0);

inline constexpr std::string_view kFlameTypes[] = {
    "oneFlameAlongPath",           "multipleFlamesAlongPath", "multipleFlamesPathDirections",
    "multipleFlamesVariousLength", "candleLight",             "multipleFlamesOneDirection"};
inline constexpr std::string_view kFlameStyles[] = {"normal", "violent", "flat"};
inline constexpr std::string_view kFlameShapes[] = {"parallel", "toCenter", "spread", "oval",
                                                    "pointed"};
inline constexpr std::string_view kQualities[] = {"draft", "low", "medium", "high", "fine"};
// The keys the commands prepare before their options are read.
inline constexpr Decl kPath = text("path");
inline constexpr Decl kUseCustomColor = flag("useCustomColor");
inline constexpr Decl kFlameColor = typed("color", "color");
inline constexpr Decl kQuality = choice("quality", kQualities);
inline constexpr Decl kVineColor = typed("vineColor", "color");
inline constexpr Decl kFlowerColor = typed("flowerColor", "color");
inline constexpr Decl kLeafColor = typed("leafColor", "color");
inline constexpr Decl kFrameName = choice("frame", kFrameNames);
inline constexpr Decl kBaseTreeType = number("baseTreeType", 1, 34, 1);
inline constexpr Decl kDefaultLeaves = flag("defaultLeaves", true);
inline constexpr Decl kLeavesColor = typed("leavesColor", "color");
inline constexpr Decl kCustomBranchColor = flag("customBranchColor");
inline constexpr Decl kBranchesColor = typed("branchesColor", "color");

inline constexpr Decl kFlame[] = {choice("flameType", kFlameTypes),
                                  number("length", 1, 1000, 150),
                                  flag("randomizeLength"),
                                  number("width", 1, 1000, 40),
                                  number("angle", -180, 180, 0),
                                  number("interval", 1, 1000, 60),
                                  flag("adjustIntervalForLoops", true),
                                  kUseCustomColor,
                                  kFlameColor,
                                  number("turbulent", 0, 100, 25),
                                  number("jag", 0, 100, 25),
                                  number("opacity", 0, 100, 75),
                                  number("flameLines", 1, 100, 20),
                                  number("flameBottomAlignment", 0, 100, 20),
                                  choice("flameStyle", kFlameStyles),
                                  choice("flameShape", kFlameShapes),
                                  flag("randomizeShapes"),
                                  kSeed,
                                  kQuality,
                                  kPath,
                                  kNewLayer};
inline constexpr std::string_view kFlameNote = "→ {layer,newLayer,bounds,primitives,usedPath}";

inline constexpr Decl kFrame[] = {kFrameName,
                                  number("margin", 0, 30, 4),
                                  number("size", 1, 100, 50),
                                  number("arrangement", 1, 100, 50),
                                  number("lines", 1, 5, 1),
                                  number("thickness", 1, 100, 30),
                                  number("fade", 0, 100, 0),
                                  kVineColor,
                                  kFlowerColor,
                                  kLeafColor,
                                  kSeed,
                                  kNewLayer};
inline constexpr std::string_view kFrameNote = "→ {layer,newLayer,bounds,primitives,frame}";

inline constexpr Decl kTree[] = {kBaseTreeType,
                                 number("lightDirection", 1, 5, 3),
                                 number("leavesAmount", 0, 100, 50),
                                 number("leavesSize", 0, 200, 100),
                                 number("branchesHeight", 50, 300, 100),
                                 number("branchesThickness", 50, 200, 100),
                                 kDefaultLeaves,
                                 kLeavesColor,
                                 kCustomBranchColor,
                                 kBranchesColor,
                                 flag("flatShading"),
                                 kSeed,
                                 number("x", 0, 1, 0.5f),
                                 number("y", 0, 1, 0.95f),
                                 number("size", 0.05f, 2, 0.8f),
                                 kNewLayer};
inline constexpr std::string_view kTreeNote = "→ {layer,newLayer,bounds,primitives,treeType}";

}  // namespace decls

// The parameters as the generator's record reads them: "layer", "newLayer" and "path" removed,
// each of `color_keys` made a four-number array [r, g, b, a] when it reads as one ([r, g, b] or
// [r, g, b, a], an item that is no number reading 0 and a missing alpha 1; or "#rrggbb"), else
// dropped.
[[nodiscard]] json::Object normalized(const json::Value& params,
                                      std::span<const std::string_view> color_keys);
// A name under `key` becomes its 1-based index among `names` (compared in lower case without
// spaces, hyphens and underscores; 1 when none is equal); any other value stays.
void index_param(json::Object& prepared, std::string_view key,
                 std::span<const std::string_view> names);
// Draws `prims` into the target layer under the selection and commits one step labelled
// `label`: {layer, newLayer, bounds, primitives} and the entries of `extra`.
[[nodiscard]] Result<json::Value> draw(Session& session, const RunCtx& run, std::string_view label,
                                       const json::Value& params,
                                       const std::vector<corvanthel_algo::render2::Prim>& prims,
                                       json::Object extra);

[[nodiscard]] Result<json::Value> run_tree(Session& session, const json::Value& params,
                                           const RunCtx& run);
[[nodiscard]] Result<json::Value> run_flame(Session& session, const json::Value& params,
                                            const RunCtx& run);
[[nodiscard]] Result<json::Value> run_frame(Session& session, const json::Value& params,
                                            const RunCtx& run);

// Flame, Picture Frame and Tree, in this order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::render_cmds
