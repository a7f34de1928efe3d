// The parameters of the slice commands, declared once: the command table writes their grammar
// texts from these lists and the run functions read their keys through them.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::slice_cmds::decls {

inline constexpr params::Decl kOn = params::flag("on").opt().noted("(default: toggle)");
inline constexpr params::Decl kLockSlices[] = {kOn};
inline constexpr std::string_view kLockNote = "\u2192 {locked}";

// "slice.list" takes no keys; its text tells the shape of its answer.
inline constexpr std::string_view kListNote =
    "{} \u2192 {slices:[{number,id,origin:auto|layer|user,name,rect:[x,y,w,h],kind,layer,url,"
    "alt,\u2026}], locked}";

// A slice addressed by its id or, failing that, by its number in the resolved list.
inline constexpr params::Decl kSlice = params::typed("slice", "id");
inline constexpr params::Decl kNumber = params::typed("number", "n").or_previous();
inline constexpr params::Decl kSlices = params::typed("slices", "[id\u2026]").or_previous();
inline constexpr params::Decl kPromote[] = {kSlice, kNumber};
inline constexpr std::string_view kPromoteNote =
    "(auto or layer-based \u2192 user slice) \u2192 {slice}";
inline constexpr params::Decl kDelete[] = {kSlice, kNumber, kSlices};
inline constexpr std::string_view kDeleteNote = "\u2192 {deleted}";

// The pieces of "slice.divide" from top to bottom and from left to right.
inline constexpr params::Decl kHorizontal = params::typed("horizontal", "n", 1).noted("(slices down)");
inline constexpr params::Decl kVertical = params::typed("vertical", "n", 1).noted("(slices across)");
inline constexpr params::Decl kDivide[] = {kSlice, kNumber, kHorizontal, kVertical};
inline constexpr std::string_view kDivideNote = "\u2192 {slices}";

// The slice options: what a slice's table cell and image are called, link to and show. "kind"
// is also read under "type".
inline constexpr std::string_view kKindWords[] = {"image", "noImage", "table"};
inline constexpr std::string_view kKindAlias[] = {"type"};
inline constexpr std::string_view kBackgroundWords[] = {"none", "#rrggbb"};
inline constexpr params::Decl kName = params::named("name");
inline constexpr params::Decl kKind = params::choice("kind", kKindWords).also_quietly(kKindAlias);
inline constexpr params::Decl kUrl = params::named("url");
inline constexpr params::Decl kTarget = params::named("target");
inline constexpr params::Decl kMessage = params::named("message");
inline constexpr params::Decl kAlt = params::named("alt");
inline constexpr params::Decl kCellText = params::named("cellText");
inline constexpr params::Decl kCellTextIsHtml = params::named("cellTextIsHtml");
inline constexpr params::Decl kHorizontalAlign = params::number("horizontalAlign", 0, 4);
inline constexpr params::Decl kVerticalAlign = params::number("verticalAlign", 0, 4);
inline constexpr params::Decl kBackground = params::choice("background", kBackgroundWords);
inline constexpr params::Decl kOutsets = params::typed("outsets", "[t,l,b,r]");

// A rectangle as `[x, y, w, h]` under "rect", or as its four keys.
inline constexpr params::Decl kRect = params::typed("rect", "[x,y,w,h]");
inline constexpr params::Decl kX = params::named("x");
inline constexpr params::Decl kY = params::named("y");
inline constexpr params::Decl kWidth = params::named("width");
inline constexpr params::Decl kHeight = params::named("height");

inline constexpr params::Decl kNew[] = {
    kRect, kX.or_previous(), kY, kWidth, kHeight, kName.starts_group("plus Slice Options"),
    kKind, kUrl, kTarget, kMessage, kAlt, kCellText, kCellTextIsHtml, kBackground.ends_group(true)};
inline constexpr std::string_view kNewNote = "\u2192 {slice, number}";

inline constexpr params::Decl kSet[] = {
    kSlice,
    kNumber.noted("(an auto slice is promoted)"),
    kName.opt().after_spaced_comma(),
    kKind.opt(),
    kUrl.opt(),
    kTarget.opt(),
    kMessage.opt(),
    kAlt.opt(),
    kCellText.opt(),
    kCellTextIsHtml.opt(),
    kHorizontalAlign.opt(),
    kVerticalAlign.opt(),
    kBackground.opt(),
    kOutsets.opt().noted("(layer slices)"),
    kRect.opt().noted("(move/resize; a layer slice becomes a user slice)")};
inline constexpr std::string_view kSetNote = "\u2192 the slice";

// "layer.newLayerBasedSlice": the layer (else the active one) and three of the options.
inline constexpr params::Decl kLayer = params::typed("layer", "id").opt();
inline constexpr params::Decl kLayerBased[] = {kLayer, params::typed("name", "str").opt(),
                                               params::typed("url", "str").opt(),
                                               params::typed("alt", "str").opt()};
inline constexpr std::string_view kLayerBasedNote =
    "(follows the layer's bounds with effects) \u2192 {slice, rect}";

// "slice.fromGuides" and "view.clearSlices" take no keys.
inline constexpr std::string_view kFromGuidesNote =
    "{} (replaces every slice by the grid of the canvas guides) \u2192 {slices}";
inline constexpr std::string_view kClearNote =
    "{} (deletes every user and layer-based slice) \u2192 {cleared}";

}  // namespace corvanthel_engine::slice_cmds::decls
