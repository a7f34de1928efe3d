// The parameters of the path, vector-mask and shape commands, and the path and stroke objects
// they take, declared once: the command table writes their grammar texts from these lists and
// the run functions and the path and stroke readers read their keys through them.
#pragma once

#include <string_view>

#include "core/param_decl.hpp"
#include "select/selection_cmds.hpp"

namespace corvanthel_engine::vector_cmds::decls {

inline constexpr params::Decl kLayer = params::typed("layer", "id").opt();
// A document path by name: a saved path's name or "work"; "layer" names the active layer's.
inline constexpr params::Decl kPathName =
    params::typed("name", R"(str|"work"|"layer")").otherwise(R"("work")");
// A saved path's name or "work".
inline constexpr params::Decl kSavedName =
    params::typed("name", R"(str|"work")").otherwise(R"("work")");
inline constexpr params::Decl kFeather = params::typed("feather", "px", 0);
inline constexpr params::Decl kAntiAlias = params::flag("antiAlias", true);

inline constexpr params::Decl kLayerOnly[] = {kLayer};

// ---- the path and stroke objects ----

inline constexpr std::string_view kOps[] = {"combine", "subtract", "intersect", "exclude"};
inline constexpr std::string_view kFillRules[] = {"nonzero", "evenodd"};
inline constexpr std::string_view kFillRuleAlias[] = {"fill_rule"};
inline constexpr std::string_view kAligns[] = {"inside", "center", "outside"};
inline constexpr std::string_view kCaps[] = {"butt", "round", "square"};
inline constexpr std::string_view kJoins[] = {"miter", "round", "bevel"};
inline constexpr std::string_view kPaintAlias[] = {"fill"};

// A subpath: a knot is a corner point or an anchor with its two control points.
inline constexpr params::Decl kSubpath[] = {
    params::flag("closed", true), params::choice("op", kOps),
    params::typed("knots", R"([[x,y] | {"anchor":[x,y],"in":[x,y],"out":[x,y],"smooth":bool}])")};
inline constexpr params::Decl kPath[] = {params::records("subpaths", kSubpath),
                                         params::choice("fillRule", kFillRules)
                                             .also_quietly(kFillRuleAlias),
                                         params::flag("inverted")};
// A stroke: its paint is a fill, under "color" or "fill".
inline constexpr params::Decl kStrokeFields[] = {
    params::typed("width", "px"),
    params::typed("color", R"("#rrggbb"|fill)").also_quietly(kPaintAlias),
    params::number("opacity", 0, 100),
    params::choice("align", kAligns),
    params::choice("cap", kCaps),
    params::choice("join", kJoins),
    params::typed("miterLimit", "n"),
    params::typed("dashes", "[multiples of width]"),
    params::typed("dashOffset", "n")};
inline constexpr params::Decl kStroke =
    params::record("stroke", kStrokeFields).or_value("null");
inline constexpr params::Decl kFillParam = params::typed(
    "fill",
    R"("#rrggbb"|[r,g,b,a]|{"gradient":{"stops":[[t,"#hex"]],"angle":deg,"scale":%,"style":"linear|radial|angle|reflected|diamond","reverse":bool}}|{"pattern":name}|null (no fill))");
inline constexpr params::Decl kPathParam = params::typed("path", "{…}");

// ---- the commands that take a path, a shape's geometry or its paint ----

inline constexpr std::string_view kKinds[] = {"rect", "roundedRect", "ellipse", "polygon",
                                               "star", "line",        "path"};
inline constexpr params::Decl kShapeCreate[] = {
    params::choice("kind", kKinds, "rect"),
    params::typed("rect", "[x,y,w,h]").noted("(rect/roundedRect/ellipse/polygon/star)"),
    params::typed("radii", "[tl,tr,br,bl]|r").noted("(roundedRect=10)"),
    params::number("sides", 3, 100, 5),
    params::number("starRatio", 0, 1).noted("(star=0.5)"),
    params::typed("from", "[x,y]"),
    params::typed("to", "[x,y]"),
    params::typed("weight", "px", 1).noted("(line)"),
    kPathParam.noted("(kind path)"),
    kFillParam.otherwise("foreground"),
    kStroke.otherwise("none"),
    params::typed("name", "str").opt(),
    params::typed("addTo", "layerId").opt(),
    params::choice("op", kOps).with_previous().noted("(append to an existing shape layer)")};
// Read but not written: a single radius for all four corners.
inline constexpr params::Decl kRadius = params::typed("radius", "r");
inline constexpr params::Decl kShapeEdit[] = {
    kLayer,
    kPathParam.opt().noted("(replaces; drops live shape)"),
    params::typed("kind", "str").opt(),
    params::typed("rect", "[x,y,w,h]").opt(),
    params::typed("radii", "[tl,tr,br,bl]|r").opt(),
    params::typed("sides", "n").opt(),
    params::typed("starRatio", "r").opt(),
    params::typed("from", "[x,y]").opt(),
    params::typed("to", "[x,y]").opt(),
    params::typed("weight", "px").opt().noted("(live-shape params regenerate the path)"),
    params::typed("move", "[dx,dy]").opt(),
    params::typed("transform", "[a,b,c,d,e,f]").opt(),
    params::typed("op", R"("combine|…")").opt(),
    params::typed("subpath", "index").opt().with_previous().noted("(default all but the first)"),
    params::choice("fillRule", kFillRules).opt(),
    kFillParam.opt(),
    kStroke.opt().noted("(merged into the current stroke)"),
    params::typed("name", "str").opt()};
inline constexpr params::Decl kPathSet[] = {
    kSavedName, kPathParam,
    params::choice("op", kOps).opt().noted(
        "(append to the existing path with this op instead of replacing)")};
inline constexpr params::Decl kPathTransform[] = {
    kPathName,
    kLayer.noted("(with layer target)"),
    params::typed("matrix", "[a,b,c,d,e,f]"),
    params::typed("translateX", "px").opt().or_previous(),
    params::typed("translateY", "px").opt(),
    params::typed("scaleX", "factor").opt(),
    params::typed("scaleY", "factor").opt(),
    params::typed("angle", "degrees").opt()};
inline constexpr std::string_view kPathTransformNote =
    "(numeric transforms pivot on path bounds center)";
inline constexpr params::Decl kMaskAdd[] = {
    kLayer, kPathParam.opt(),
    params::typed("name", R"(str|"work")").opt().or_previous().noted("(copy a document path)"),
    params::flag("hide", false).noted("(Hide All = inverted)")};
inline constexpr std::string_view kMaskAddNote =
    "\u2192 vector mask info. Without a path the mask reveals all.";
inline constexpr params::Decl kMaskEdit[] = {kLayer,
                                             kPathParam.opt(),
                                             params::flag("enabled").opt(),
                                             params::flag("linked").opt(),
                                             params::number("density", 0, 100).opt(),
                                             params::typed("feather", "px").opt(),
                                             params::typed("invert", "true").opt()};
inline constexpr std::string_view kPasteFillNote = "(pastes copied fill onto active shape layer)";
inline constexpr std::string_view kPasteStrokeNote =
    "(pastes copied stroke onto active shape layer)";
inline constexpr std::string_view kRasterizeMaskNote = "(multiplied into the layer mask)";
inline constexpr std::string_view kShapeInfoResult =
    "\u2192 {layer,name,kind,path,fill,stroke,live,bounds:[x,y,w,h]}";
inline constexpr std::string_view kMaskInfoResult =
    "\u2192 {layer,path,enabled,linked,density,feather}";
inline constexpr std::string_view kPathListResult =
    "\u2192 {paths:[{name,knots,subpaths}],workPath,clippingPath,layerPath (active layer's shape "
    "path / vector "
    "mask)}";
inline constexpr std::string_view kNamePathResult = "\u2192 {name,path}";

inline constexpr params::Decl kPathInfo[] = {kPathName};
inline constexpr params::Decl kPathDelete[] = {kSavedName};
inline constexpr params::Decl kPathRename[] = {kSavedName, params::typed("to", "str")};
inline constexpr std::string_view kPathRenameNote = "(renaming the work path saves it)";
inline constexpr params::Decl kClippingPath[] = {params::typed("name", "savedPathName"),
                                                 params::number("flatness", 0, 100, 0)};
inline constexpr std::string_view kClippingPathNote = "(PSD export clipping path)";
inline constexpr params::Decl kToSelection[] = {kPathName, kFeather, kAntiAlias,
                                                selection_cmds::kModeDecl};
// The tracing tolerance of the selection's outline, clamped to 0.5..10 pixels.
inline constexpr params::Decl kToWorkPath[] = {
    params::typed("tolerance", "0.5..10 px", 2).clamped(0.5f, 10)};
inline constexpr std::string_view kToWorkPathResult = "\u2192 {subpaths,knots}";
inline constexpr params::Decl kFill[] = {
    kPathName,
    kLayer.noted("(pixel layer, default active)"),
    params::color("color").otherwise("foreground"),
    params::number("opacity", 0, 100, 100),
    params::typed("mode", R"("normal|multiply|…")").otherwise(R"("normal")"),
    kFeather,
    kAntiAlias};
inline constexpr params::Decl kMaskFromPath[] = {kLayer, kSavedName};
inline constexpr params::Decl kMaskEnabled[] = {
    kLayer, params::flag("enabled").opt().noted("(default: toggle)")};
inline constexpr params::Decl kMaskLinked[] = {
    kLayer, params::flag("linked").opt().noted("(default: toggle)")};
inline constexpr params::Decl kCombine[] = {kLayer, params::typed("subpath", "index").opt()};
inline constexpr params::Decl kUnite[] = {
    kLayer, params::typed("subpath", "index").opt().noted("(default all but the first)")};
inline constexpr params::Decl kMergeComponents[] = {kLayer, params::typed("tolerance", "px", 0.1f)};
inline constexpr std::string_view kMergeComponentsNote =
    "(bakes the path operations into plain combined outlines, traced from the exact coverage)";
inline constexpr params::Decl kConvertToShape[] = {
    params::typed("tolerance", "px", 2).clamped(0.5f, 10),
    params::color("fill").otherwise("foreground"), params::typed("name", "str").opt()};
inline constexpr std::string_view kShapeInfo = "\u2192 shape.info";

}  // namespace corvanthel_engine::vector_cmds::decls
