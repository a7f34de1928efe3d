// The parameters of the path, vector-mask and shape commands whose grammars are plain key lists,
// declared once: the command table writes their grammar texts from these lists and the run
// functions read their keys through them.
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
