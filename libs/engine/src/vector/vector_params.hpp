// The parameters of the path, vector-mask and shape commands, and the path and stroke objects
// they take, declared once: the command table writes their grammar texts from these lists and
// the run functions and the path and stroke readers read their keys through them.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_read.hpp"
#include "select/selection_cmds.hpp"

namespace corvanthel_engine::vector_cmds::decls {

inline constexpr params::Decl kLayer = params::typed("layer", "id").opt();
// A document path by name: a saved path's name or "work"; "layer" names the active layer's.
inline constexpr params::Decl kPathName =
    params::typed("name", R"(str|"work"|"layer")").otherwise(R"("work")");
// A saved path's name or "work".
inline constexpr params::Decl kSavedName =
    params::typed("name", R"(str|"work")").otherwise(R"("work")");
// For the commands that turn a path into a selection or a fill. `kMaskFeather` has the same key
// but no default, so the two cannot stand in for each other.
inline constexpr params::Decl kFeather = params::typed("feather", "px", 0).slider(0, 250);
inline constexpr params::Decl kAntiAlias = params::flag("antiAlias", true);

inline constexpr params::Decl kLayerOnly[] = {kLayer};

// ---- the path and stroke objects ----

inline constexpr std::string_view kOps[] = {"combine", "subtract", "intersect", "exclude"};
// The two spellings that `path_json` writes. `parse_path` also takes "even-odd" and "even_odd", in
// any letter case.
inline constexpr std::string_view kFillRules[] = {"nonzero", "evenodd"};
inline constexpr std::string_view kFillRuleAlias[] = {"fill_rule"};
// The order is that of `StrokeAlign`, as the reader casts the index to the enum and the writer
// does the reverse. `index_of` also relies on "center" being at index 1.
inline constexpr std::string_view kAligns[] = {"inside", "center", "outside"};
// In the order of `LineCap`. `stroke_json` may index up to 2, so this list and the two beside it
// must keep at least three names.
inline constexpr std::string_view kCaps[] = {"butt", "round", "square"};
// In the order of `LineJoin`; moving a name would change the meaning of strokes read from JSON
// without any error.
inline constexpr std::string_view kJoins[] = {"miter", "round", "bevel"};
// Needed to read back what `stroke_json` writes, since it puts the paint under this key.
inline constexpr std::string_view kPaintAlias[] = {"fill"};

// A subpath: a knot is a corner point or an anchor with its two control points.
inline constexpr params::Decl kClosed = params::flag("closed", true);
// `op_from` does the reading and takes more than the names listed, such as "add", "minus" and
// "xor".
inline constexpr params::Decl kSubpathOp = params::choice("op", kOps);
// Tried in this order by `parse_path` after the main key "in", until one holds a point.
inline constexpr std::string_view kInAliases[] = {"inCtrl", "in_ctrl"};
inline constexpr std::string_view kOutAliases[] = {"outCtrl", "out_ctrl"};
// A point written as an object.
inline constexpr params::Decl kPointX = params::typed("x", "px");
// The object form of a point needs both keys; `pt` does not assume 0 for one left out.
inline constexpr params::Decl kPointY = params::typed("y", "px");
// Read through `pt`, so an object with `x` and `y` is accepted as well as the array.
inline constexpr params::Decl kAnchor = params::typed("anchor", "[x,y]");
// May be left out: the control point then lies on the anchor.
inline constexpr params::Decl kInControl = params::typed("in", "[x,y]").also_quietly(kInAliases);
inline constexpr params::Decl kOutControl = params::typed("out", "[x,y]").also_quietly(kOutAliases);
inline constexpr params::Decl kSmooth = params::flag("smooth");
inline constexpr params::Decl kKnot[] = {kAnchor, kInControl, kOutControl, kSmooth};
// The added text stands for the short knot form, a bare point, which the reader turns into a
// corner.
inline constexpr params::Decl kKnots =
    params::records("knots", kKnot).items_preceded_by("[x,y] | ");
inline constexpr params::Decl kSubpath[] = {kClosed, kSubpathOp, kKnots};
// `parse_path` requires this array, though it may be empty.
inline constexpr params::Decl kSubpaths = params::records("subpaths", kSubpath);
inline constexpr params::Decl kPathFillRule =
    params::choice("fillRule", kFillRules).also_quietly(kFillRuleAlias);
// The flag that Hide All and the `invert` parameter of the mask commands flip.
inline constexpr params::Decl kInverted = params::flag("inverted");
// The grammar of a whole path object, as `parse_path` reads it and `path_json` writes it.
inline constexpr params::Decl kPath[] = {kSubpaths, kPathFillRule, kInverted};
// A stroke: its paint is a fill, under "color" or "fill".
inline constexpr params::Decl kStrokeWidth = params::typed("width", "px");
// Takes whatever `parse_fill` accepts except null; a stroke is removed by giving null for the
// whole stroke.
inline constexpr params::Decl kStrokePaint =
    params::typed("color", R"("#rrggbb"|fill)").also_quietly(kPaintAlias);
// Per cent in JSON, while `ShapeStroke` holds 0..1; the reader and the writer convert.
inline constexpr params::Decl kStrokeOpacity = params::number("opacity", 0, 100);
// `parse_stroke` compares addresses to tell this declaration and the next two apart, so it must be
// handed these objects and not copies.
inline constexpr params::Decl kStrokeAlign = params::choice("align", kAligns);
inline constexpr params::Decl kStrokeCap = params::choice("cap", kCaps);
inline constexpr params::Decl kStrokeJoin = params::choice("join", kJoins);
// The reader raises anything below 1 to 1.
inline constexpr params::Decl kMiterLimit = params::typed("miterLimit", "n");
// Lengths scale with the stroke: at a width of 4 pixels `[2, 1]` means lengths of 8 and 4 pixels.
inline constexpr params::Decl kDashes = params::typed("dashes", "[multiples of width]");
inline constexpr params::Decl kDashOffset = params::typed("dashOffset", "n");
inline constexpr params::Decl kStrokeFields[] = {kStrokeWidth, kStrokePaint, kStrokeOpacity,
                                                 kStrokeAlign, kStrokeCap,   kStrokeJoin,
                                                 kMiterLimit,  kDashes,      kDashOffset};
// Null takes the stroke away; `parse_stroke` treats false the same way.
inline constexpr params::Decl kStroke = params::record("stroke", kStrokeFields).or_value("null");
// A gradient fill: the stops as [position, colour] pairs, the angle in degrees, the scale in per
// cent; the styles in the order of `GradientStyle`.
inline constexpr std::string_view kGradientStyles[] = {"linear", "radial", "angle", "reflected",
                                                       "diamond"};
// A pair that does not read is skipped. Without this key the gradient runs from black to white.
inline constexpr params::Decl kStops = params::typed("stops", R"([[t,"#hex"]])");
// 90 if left out, as set in `gradient_from`.
inline constexpr params::Decl kGradientAngle = params::typed("angle", "deg");
// Belongs inside the gradient object, where 100 is the default. `kPatternScale` uses the same key
// but stands beside the pattern's name.
inline constexpr params::Decl kGradientScale = params::typed("scale", "%");
// The reader ignores an unknown style, unlike an unknown cap, join or alignment of a stroke.
inline constexpr params::Decl kGradientStyle = params::choice("style", kGradientStyles);
inline constexpr params::Decl kReverse = params::flag("reverse");
inline constexpr params::Decl kGradientFields[] = {kStops, kGradientAngle, kGradientScale,
                                                   kGradientStyle, kReverse};
// An array of one, as `kFillParam` takes its record as a list of declarations; `parse_fill` finds
// the key through the first element.
inline constexpr params::Decl kGradient[] = {params::record("gradient", kGradientFields)};
// A fill: a colour, a gradient, a pattern by name or none.
inline constexpr params::Decl kPatternName = params::typed("pattern", "name");
// The pattern's scale in per cent of its own size.
inline constexpr params::Decl kPatternScale = params::typed("scale", "%");
inline constexpr params::Decl kPattern[] = {kPatternName};
// The forms follow the order in which `parse_fill` tries them, colour, gradient, pattern, except
// that null is tested first there.
inline constexpr params::Decl kFillParam = params::record("fill", kGradient)
                                               .preceded_by(R"("#rrggbb"|[r,g,b,a]|)")
                                               .or_record(kPattern)
                                               .or_value("null (no fill)");
// The text is kept short here; the object's fields are those listed in `kPath`.
inline constexpr params::Decl kPathParam = params::typed("path", "{…}");

// ---- the commands that take a path, a shape's geometry or its paint ----

inline constexpr std::string_view kKinds[] = {"rect", "roundedRect", "ellipse", "polygon",
                                              "star", "line",        "path"};
// The keys of a live shape, as New Shape Layer writes them.
inline constexpr params::Decl kKind = params::choice("kind", kKinds, "rect");
inline constexpr params::Decl kRect = params::typed("rect", "[x,y,w,h]");
// One number serves all four corners; an array must hold four numbers. `radii` takes precedence
// over `kRadius`.
inline constexpr params::Decl kRadii = params::typed("radii", "[tl,tr,br,bl]|r");
// Read but not written: a single radius for all four corners.
inline constexpr params::Decl kRadius = params::typed("radius", "r");
// From 3, the fewest sides that enclose an area, up to 100, with 5 as the default.
inline constexpr params::Decl kSides = params::number("sides", 3, 100, 5);
inline constexpr params::Decl kStarRatio = params::number("starRatio", 0, 1);
inline constexpr params::Decl kFrom = params::typed("from", "[x,y]");
inline constexpr params::Decl kTo = params::typed("to", "[x,y]");
inline constexpr params::Decl kWeight = params::typed("weight", "px", 1);
// The same key and names as `kSubpathOp`, but a parameter of a command and not a field of a
// subpath.
inline constexpr params::Decl kOp = params::choice("op", kOps);
inline constexpr params::Decl kFillRule = params::choice("fillRule", kFillRules);
inline constexpr params::Decl kShapeName = params::typed("name", "str").opt();
inline constexpr params::Decl kSubpathIndex = params::typed("subpath", "index").opt();
inline constexpr params::Decl kMove = params::typed("move", "[dx,dy]").opt();
inline constexpr params::Decl kTransform = params::typed("transform", "[a,b,c,d,e,f]").opt();
inline constexpr params::Decl kAddTo = params::typed("addTo", "layerId").opt();

// Where a default depends on the kind, as with the radii or the star ratio, it is given in a note
// and not in the shared declaration.
inline constexpr params::Decl kShapeCreate[] = {
    kKind,
    kRect.noted("(rect/roundedRect/ellipse/polygon/star)"),
    kRadii.noted("(roundedRect=10)"),
    kSides,
    kStarRatio.noted("(star=0.5)"),
    kFrom,
    kTo,
    kWeight.noted("(line)"),
    kPathParam.noted("(kind path)"),
    kFillParam.otherwise("foreground"),
    kStroke.otherwise("none"),
    kShapeName,
    kAddTo,
    kOp.with_previous().noted("(append to an existing shape layer)")};
// Reuses the declarations of shape creation. The modifiers give changed copies, so marking a key
// optional here leaves the entry for creating a shape as it is.
inline constexpr params::Decl kShapeEdit[] = {
    kLayer,
    kPathParam.opt().noted("(replaces; drops live shape)"),
    kKind.shown_as("str").opt(),
    kRect.opt(),
    kRadii.opt(),
    kSides.shown_as("n").opt(),
    kStarRatio.shown_as("r").opt(),
    kFrom.opt(),
    kTo.opt(),
    kWeight.shown_as("px").opt().noted("(live-shape params regenerate the path)"),
    kMove,
    kTransform,
    kOp.shown_as(R"("combine|…")").opt(),
    kSubpathIndex.with_previous().noted("(default all but the first)"),
    kFillRule.opt(),
    kFillParam.opt(),
    kStroke.opt().noted("(merged into the current stroke)"),
    kShapeName};
inline constexpr params::Decl kPathSetOp =
    kOp.opt().noted("(append to the existing path with this op instead of replacing)");
// Takes `kSavedName` and not `kPathName`, so its grammar offers no "layer" target.
inline constexpr params::Decl kPathSet[] = {kSavedName, kPathParam, kPathSetOp};
inline constexpr params::Decl kMatrix = params::typed("matrix", "[a,b,c,d,e,f]");
// In place of a matrix: a move, scales and a turn about the centre of the path's bounds; a key
// left out moves, scales or turns nothing.
inline constexpr params::Decl kNumericTransform[] = {
    params::typed("translateX", "px").opt().slider(-30000, 30000),
    params::typed("translateY", "px").opt().slider(-30000, 30000),
    params::typed("scaleX", "factor").opt().with_fallback(1).slider(0.01f, 100),
    params::typed("scaleY", "factor").opt().with_fallback(1).slider(0.01f, 100),
    params::typed("angle", "degrees").opt().slider(-360, 360)};
// The five numeric entries are named one by one, so a key added to `kNumericTransform` must be
// added here too. The first is marked as the alternative to the matrix.
inline constexpr params::Decl kPathTransform[] = {kPathName,
                                                  kLayer.noted("(with layer target)"),
                                                  kMatrix,
                                                  kNumericTransform[0].or_previous(),
                                                  kNumericTransform[1],
                                                  kNumericTransform[2],
                                                  kNumericTransform[3],
                                                  kNumericTransform[4]};
inline constexpr std::string_view kPathTransformNote =
    "(numeric transforms pivot on path bounds center)";
// Marked as the alternative to `path`; if both are given, `vector_mask_add` uses `path` and does
// not look up the name.
inline constexpr params::Decl kMaskPathName =
    params::typed("name", R"(str|"work")").opt().or_previous().noted("(copy a document path)");
// False leaves the path as given, while true flips its inversion.
inline constexpr params::Decl kHide = params::flag("hide", false);
inline constexpr params::Decl kMaskAdd[] = {kLayer, kPathParam.opt(), kMaskPathName,
                                            kHide.noted("(Hide All = inverted)")};
// The escape at the start is a rightwards arrow, which the result texts below use too.
inline constexpr std::string_view kMaskAddNote =
    "\u2192 vector mask info. Without a path the mask reveals all.";
inline constexpr std::string_view kPasteFillNote = "(pastes copied fill onto active shape layer)";
inline constexpr std::string_view kPasteStrokeNote =
    "(pastes copied stroke onto active shape layer)";
inline constexpr std::string_view kRasterizeMaskNote = "(multiplied into the layer mask)";
inline constexpr std::string_view kShapeInfoResult =
    "\u2192 {layer,name,kind,path,fill,stroke,live,bounds:[x,y,w,h]}";
// The keys that `info_of` writes for a layer with a vector mask. Without one the answer holds only
// `layer` and a null `vectorMask`.
inline constexpr std::string_view kMaskInfoResult =
    "\u2192 {layer,path,enabled,linked,density,feather}";
inline constexpr std::string_view kPathListResult =
    "\u2192 {paths:[{name,knots,subpaths}],workPath,clippingPath,layerPath (active layer's shape "
    "path / vector "
    "mask)}";
inline constexpr std::string_view kNamePathResult = "\u2192 {name,path}";

// Accepts "layer" as a name, while deleting and renaming below take only a saved path or the work
// path.
inline constexpr params::Decl kPathInfo[] = {kPathName};
inline constexpr params::Decl kPathDelete[] = {kSavedName};
inline constexpr params::Decl kPathRename[] = {kSavedName, params::typed("to", "str")};
inline constexpr std::string_view kPathRenameNote = "(renaming the work path saves it)";
inline constexpr params::Decl kClippingPath[] = {params::typed("name", "savedPathName"),
                                                 params::number("flatness", 0, 100, 0)};
inline constexpr std::string_view kClippingPathNote = "(PSD export clipping path)";
// The combining mode is borrowed from the selection commands, so both share one declaration.
inline constexpr params::Decl kToSelection[] = {kPathName, kFeather, kAntiAlias,
                                                selection_cmds::kModeDecl};
// The tracing tolerance of the selection's outline, clamped to 0.5..10 pixels.
inline constexpr params::Decl kToWorkPath[] = {
    params::typed("tolerance", "0.5..10 px", 2).clamped(0.5f, 10)};
inline constexpr std::string_view kToWorkPathResult = "\u2192 {subpaths,knots}";
// Despite the similar name this is the parameter list of filling a path with pixels, not the fill
// object, which is `kFillParam`.
inline constexpr params::Decl kFill[] = {
    kPathName,
    kLayer.noted("(pixel layer, default active)"),
    params::color("color").otherwise("foreground"),
    params::number("opacity", 0, 100, 100),
    params::typed("mode", R"("normal|multiply|…")").otherwise(R"("normal")"),
    kFeather,
    kAntiAlias};
inline constexpr std::string_view kStrokePathTools[] = {"brush", "pencil", "eraser"};
// The brush keys default to the current brush's values; the numbers are taken as given.
inline constexpr params::Decl kStrokePath[] = {
    kPathName,
    kLayer.noted("(pixel layer)"),
    params::choice("tool", kStrokePathTools, "brush"),
    params::typed("size", "0.5..5000 px").opt(),
    params::number("hardness", 0, 1).unclamped().opt(),
    params::number("opacity", 0, 100).unclamped().opt(),
    params::color("color").otherwise("foreground")};
inline constexpr std::string_view kStrokePathNote = "(current brush settings otherwise)";
// Has no default on purpose: `vector_mask_edit` leaves the flag alone when the key is missing, and
// `toggle_vector_mask` flips it.
inline constexpr params::Decl kEnabled = params::flag("enabled").opt();
inline constexpr params::Decl kLinked = params::flag("linked").opt();
// Per cent here, a factor of 0..1 in the mask.
inline constexpr params::Decl kDensity = params::number("density", 0, 100).opt();
// Optional without a default, so editing a mask without this key keeps its feather and does not
// reset it to 0.
inline constexpr params::Decl kMaskFeather = params::typed("feather", "px").opt();
// Shown as "true" because false has no effect: the key asks for a flip and does not state the
// wanted result.
inline constexpr params::Decl kInvert = params::typed("invert", "true").opt();
inline constexpr params::Decl kMaskFromPath[] = {kLayer, kSavedName};
// `toggle_vector_mask` passes the key on to `vector_mask_edit`, so this list and `kMaskEdit` must
// use the same declaration.
inline constexpr params::Decl kMaskEnabled[] = {kLayer, kEnabled.noted("(default: toggle)")};
inline constexpr params::Decl kMaskLinked[] = {kLayer, kLinked.noted("(default: toggle)")};
// The keys may be combined in one call, which makes a single step.
inline constexpr params::Decl kMaskEdit[] = {kLayer,   kPathParam.opt(), kEnabled, kLinked,
                                             kDensity, kMaskFeather,     kInvert};
inline constexpr params::Decl kCombine[] = {kLayer, params::typed("subpath", "index").opt()};
inline constexpr params::Decl kUnite[] = {
    kLayer, params::typed("subpath", "index").opt().noted("(default all but the first)")};
// The default of 0.1 pixel is much finer than the 2 pixels used when tracing a work path or
// converting to a shape.
inline constexpr params::Decl kMergeComponents[] = {kLayer, params::typed("tolerance", "px", 0.1f)};
inline constexpr std::string_view kMergeComponentsNote =
    "(bakes the path operations into plain combined outlines, traced from the exact coverage)";
// The tolerance has the same default and limits as in `kToWorkPath`.
inline constexpr params::Decl kConvertToShape[] = {
    params::typed("tolerance", "px", 2).clamped(0.5f, 10),
    params::color("fill").otherwise("foreground"), params::typed("name", "str").opt()};
inline constexpr std::string_view kShapeInfo = "\u2192 shape.info";

}  // namespace corvanthel_engine::vector_cmds::decls
