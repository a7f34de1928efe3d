// The preset kinds' command records and the declarations their grammars are written from, and
// the built-in libraries the preset state starts with.
#pragma once

#include <string_view>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_engine/presets/state.hpp"

namespace corvanthel_engine::presets {

namespace decls {
using namespace params;

inline constexpr std::string_view kEditActions[] = {"rename",   "delete",      "move",
                                                    "newGroup", "renameGroup", "deleteGroup"};
// The group editing every grouped kind's edit command offers.
inline constexpr Decl kEditAction = choice("action", kEditActions);
inline constexpr Decl kEditPreset = typed("preset", "name|[names]").noted("(rename/delete/move)");
inline constexpr Decl kEditGroup =
    typed("group", "name")
        .opt()
        .noted("(narrows the lookup; the group for renameGroup/deleteGroup)");
inline constexpr Decl kEditName =
    typed("name", "str").noted("(rename: new name; newGroup/renameGroup: group name)");
inline constexpr Decl kEditTo = typed("to", "group").noted("(move)");
inline constexpr Decl kEditIndex = typed("index", "n").opt().noted("(move)");
inline constexpr Decl kEditGroups[] = {kEditAction, kEditPreset, kEditGroup,
                                       kEditName,   kEditTo,     kEditIndex};

// The stops every command that takes a gradient of its own reads.
inline constexpr Decl kStops =
    typed("stops", R"([[t 0..1,"#rrggbb"|"foreground"|"background"],…])");
inline constexpr Decl kTransparency = typed("transparency", "[[t,opacity 0..100],…]").opt();

inline constexpr Decl kPreset = typed("preset", "name");
inline constexpr Decl kGroup = typed("group", "name").opt();
inline constexpr Decl kApplyToLayer =
    flag("applyToLayer", true).noted("(also recolours a selected Gradient Fill layer)");
inline constexpr Decl kSelectGradient[] = {kPreset, kStops.or_previous_unspaced(), kTransparency,
                                           kGroup, kApplyToLayer};
inline constexpr std::string_view kSelectNote =
    "→ {current,layer?}. The Gradient tool paints with it.";

inline constexpr std::string_view kStyles[] = {"linear", "radial", "angle", "reflected", "diamond"};
inline constexpr Decl kApplyGradient[] = {
    kPreset.opt().otherwise("current"),
    kStops.or_previous_unspaced(),
    kTransparency,
    typed("angle", "deg", 90.0f),
    choice("style", kStyles, "linear"),
    number("scale", 10.0f, 150.0f, 100.0f),
    flag("reverse"),
};

inline constexpr Decl kNewGradient[] = {
    typed("name", "str").otherwise(R"("Custom")"),
    kGroup.otherwise("first"),
    kStops,
    kTransparency.noted("(default: the current gradient)"),
};

inline constexpr Decl kAppendFlag = flag("append", false);
inline constexpr Decl kAppend[] = {kAppendFlag};

inline constexpr std::string_view kShapeOps[] = {"combine", "subtract", "intersect", "exclude"};
inline constexpr Decl kShapeRect =
    typed("rect", "[x,y,w,h]").opt().noted("(default: centred, half the canvas)");
inline constexpr Decl kKeepAspect = flag("keepAspect", true);
inline constexpr Decl kShapeFill = typed("fill", "…").opt().otherwise("foreground");
inline constexpr Decl kShapeStroke = typed("stroke", "…").opt();
inline constexpr Decl kShapeName = typed("name", "str").opt();
inline constexpr Decl kShapeAddTo = typed("addTo", "layerId").opt();
inline constexpr Decl kShapeOp = choice("op", kShapeOps).opt();
inline constexpr Decl kPlaceShape[] = {
    kPreset,      kGroup,     kShapeRect,  kKeepAspect, kShapeFill,
    kShapeStroke, kShapeName, kShapeAddTo, kShapeOp,
};
inline constexpr std::string_view kPlaceShapeNote =
    "→ shape.info (Custom Shape tool / Shapes panel; fill and stroke as in shape.create)";
inline constexpr Decl kCshPath = typed("path", R"(".csh file")");
inline constexpr Decl kCshGroup = typed("group", "string").opt().otherwise("file name");
inline constexpr Decl kCshReplace =
    flag("replace", true).noted("(replace a group of the same name)");
inline constexpr Decl kImportCsh[] = {kCshPath, kCshGroup, kCshReplace};
inline constexpr Decl kNewShapeName = typed("name", "str").otherwise(R"("Shape")");
inline constexpr Decl kNewShapePath =
    typed("path", R"({…path}|"M x y L …" (preset path language)|"work"|saved path name)")
        .opt()
        .noted("(default: work path, active shape layer or vector mask)");
inline constexpr Decl kNewShape[] = {kNewShapeName, kGroup, kNewShapePath};

inline constexpr Decl kToolFilter = typed("tool", "name").opt().noted("(Current Tool Only)");
inline constexpr Decl kListTools[] = {kToolFilter};
inline constexpr Decl kNewToolName = typed("name", "str").opt().otherwise("tool");
inline constexpr Decl kNewToolTool = typed("tool", "name");
inline constexpr Decl kToolOptions =
    typed("options", "{…}")
        .opt()
        .noted(R"((opaque; "brush" defaults to the current brush for painting tools))");
inline constexpr Decl kIncludeColor = flag("includeColor", false);
inline constexpr Decl kNewTool[] = {kNewToolName, kNewToolTool, kToolOptions, kIncludeColor};
inline constexpr Decl kSelectTool[] = {kPreset};
inline constexpr std::string_view kSelectToolNote =
    R"(→ {name,tool,options} (applies "brush" and "foreground"; the shell switches tool and options))";
inline constexpr std::string_view kToolActions[] = {"rename", "delete"};
inline constexpr Decl kToolAction = choice("action", kToolActions);
inline constexpr Decl kToolEditPreset = typed("preset", "name|[names]");
inline constexpr Decl kToolEditName = typed("name", "str").noted("(rename)");
inline constexpr Decl kEditTools[] = {kToolAction, kToolEditPreset, kToolEditName};

inline constexpr Decl kPatternKey = typed("pattern", "id|name");
inline constexpr Decl kSelectPattern[] = {
    kPatternKey, flag("applyToLayer", true).noted("(also changes a selected Pattern Fill layer)")};
inline constexpr std::string_view kSelectPatternNote =
    "(Fill and new Pattern Fill layers default to it)";
inline constexpr Decl kApplyPattern[] = {
    kPatternKey.opt().otherwise("selected"),
    number("scale", 1, 1000, 100),
    typed("angle", "deg", 0),
};
inline constexpr Decl kNewPattern[] = {
    typed("name", "str").opt(),
    typed("group", "name").opt(),
    typed("rect", "[x0,y0,x1,y1]").opt(),
};
inline constexpr std::string_view kNewPatternNote =
    "(Define Pattern from the selection/canvas into a group)";

inline constexpr Decl kApplyStyle[] = {
    kPreset,
    kGroup,
    typed("layers", "[ids]").opt(),
    typed("layer", "id").opt().or_previous_unspaced().noted("(default: the selected layers)"),
    flag("add", false).noted("(⇧-click: add to the existing effects)"),
};
inline constexpr Decl kNewStyle[] = {
    typed("name", "str").otherwise(R"("Style")"),
    kGroup,
    typed("layer", "id").opt(),
    flag("includeEffects", true),
    flag("includeBlending", true),
    typed("effects", "[[kind, params]]")
        .opt()
        .noted("(explicit list, e.g. the Layer Style dialog's pending state; overrides "
               "includeEffects)"),
    typed("blend", "str").opt(),
    number("fillOpacity", 0.0f, 100.0f).opt().noted("(override the layer's blending options)"),
};

inline constexpr Decl kCloneIndex = number("index", 0.0f, 4.0f);
inline constexpr Decl kSlot[] = {kCloneIndex.opt().otherwise("active")};
inline constexpr Decl kSelectClone[] = {kCloneIndex};
inline constexpr Decl kCloneSource =
    typed("source", "[x,y]").opt().noted("(⌥-click; re-pairs with the next stroke)");
inline constexpr Decl kCloneOffset = typed("offset", "[dx,dy]").opt();
inline constexpr Decl kCloneWidth = typed("width", "%").opt();
inline constexpr Decl kCloneHeight = typed("height", "%").opt();
// An item left out of the pair is 100%.
inline constexpr Decl kCloneScale =
    typed("scale", "[w%,h%]").opt().or_previous_unspaced().with_fallback(100);
inline constexpr Decl kCloneRotation = typed("rotation", "deg").opt();
inline constexpr Decl kCloneFlipH = flag("flipH").opt();
inline constexpr Decl kCloneFlipV = flag("flipV").opt();
inline constexpr Decl kCloneLayer = typed("layer", "id").opt();
// The destination point a stroke pairs with its source (read by the strokes, not written in a
// grammar).
inline constexpr Decl kCloneAnchor = typed("anchor", "[x,y]").opt();
inline constexpr Decl kCloneClear = flag("clear").opt();
inline constexpr Decl kCloneSelect = flag("select", true);
inline constexpr Decl kSetClone[] = {
    kSlot[0],       kCloneSource, kCloneOffset, kCloneWidth, kCloneHeight, kCloneScale,
    kCloneRotation, kCloneFlipH,  kCloneFlipV,  kCloneLayer, kCloneClear,  kCloneSelect,
};
inline constexpr std::string_view kOverlayModes[] = {"normal", "darken", "lighten", "difference"};
inline constexpr Decl kOverlayShow = flag("show").opt();
inline constexpr Decl kOverlayOpacity = number("opacity", 0.0f, 100.0f).opt();
inline constexpr Decl kOverlayClipped = flag("clipped").opt();
inline constexpr Decl kOverlayAutoHide = flag("autoHide").opt();
inline constexpr Decl kOverlayInvert = flag("invert").opt();
inline constexpr Decl kOverlayBlend = choice("blend", kOverlayModes).opt();
inline constexpr Decl kOverlaySettings[] = {
    kOverlayShow, kOverlayOpacity, kOverlayClipped, kOverlayAutoHide, kOverlayInvert, kOverlayBlend,
};

}  // namespace decls

namespace gradients {

// The nine built-in groups of 51 presets, built anew on each call.
[[nodiscard]] std::vector<Group<GradientPreset>> builtin();

// The gradient the parameters of `command` mean: the preset "preset" names (in "group" when one
// is named), the gradient "stops" give, or the current gradient.
[[nodiscard]] Result<GradientPreset> preset_param(const Session& session, const json::Value& params,
                                                  std::string_view command);
// The stops "paint.gradient" paints with: none when it gives its own "colors"; else the preset
// "gradient" names, the given "stops" or the current gradient, resolved with the session's
// colours.
[[nodiscard]] Result<std::optional<std::vector<Resolved>>> tool_stops(const Session& session,
                                                                      const json::Value& params);

// The stored form {"name", "stops": [[position, "foreground"|"background"|{"rgb": [r, g, b]}]],
// "opacity": [[position, fraction]]}, and a list of groups {"name", "items"} read from it.
[[nodiscard]] json::Value persisted(const GradientPreset& preset);
[[nodiscard]] json::Result<std::vector<Group<GradientPreset>>> read_gradient_groups(
    const json::Value& v);

// The six records, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace gradients

namespace shapes {

// The five built-in groups of 34 custom shapes, built anew on each call.
[[nodiscard]] std::vector<Group<ShapePreset>> builtin();

// The shape groups, then the session's custom shapes as the group "Custom Shapes" when there
// are any: a copy.
[[nodiscard]] std::vector<Group<ShapePreset>> all_groups(const Session& session);

// The six records, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace shapes

namespace tools {

// The five built-in tool presets, in order.
[[nodiscard]] std::vector<ToolPreset> builtin();

// The five records, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace tools

namespace patterns {

// The pattern the trimmed "pattern" text of `params` names (the active document's patterns,
// then the library; an empty text the selected or first library pattern), or the
// invalid-parameters error of `command`.
[[nodiscard]] Result<corvanthel_doc::Pattern> pattern_key(const Session& session,
                                                          const json::Value& params,
                                                          std::string_view command);

// The five records, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace patterns

namespace styles {

// The three built-in groups of 21 styles, built anew on each call.
[[nodiscard]] std::vector<Group<StylePreset>> builtin();

// The preset "preset" names, in the groups "group" names when it names one.
[[nodiscard]] Result<const StylePreset*> find_style(const Session& session,
                                                    const json::Value& params,
                                                    std::string_view command);

// The document a thumbnail renders: `size` clamped to 8..256 pixels square, one layer "swatch"
// holding a light grey rounded square with the preset's effects, blend mode and fill opacity.
[[nodiscard]] corvanthel_doc::Document thumbnail_document(const Session& session,
                                                          const StylePreset& preset,
                                                          std::uint32_t size);
// `thumbnail` (in the public header) renders this document.

// The five records, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace styles

namespace clone_source {

// The slot "index" names when it is a whole number of no sign, else the active one; the
// invalid-parameters error of `command` beyond the last slot.
[[nodiscard]] Result<std::size_t> index(const json::Value& params, std::size_t active,
                                        std::string_view command);

// The five records, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace clone_source

// Every preset kind's records, in the kinds' order.
[[nodiscard]] std::vector<CommandSpec> specs();

// The state every session reads until it first changes a preset list (`StateRef`): the
// built-in libraries, made once per process and never changed.
[[nodiscard]] const PresetState& shared_initial();

}  // namespace corvanthel_engine::presets
