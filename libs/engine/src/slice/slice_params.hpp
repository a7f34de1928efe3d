// The parameters of the slice commands, declared once: the command table writes their grammar
// texts from these lists and the run functions read their keys through them.
#pragma once

#include <string_view>

#include "core/param_decl.hpp"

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

// "slice.fromGuides" and "view.clearSlices" take no keys.
inline constexpr std::string_view kFromGuidesNote =
    "{} (replaces every slice by the grid of the canvas guides) \u2192 {slices}";
inline constexpr std::string_view kClearNote =
    "{} (deletes every user and layer-based slice) \u2192 {cleared}";

}  // namespace corvanthel_engine::slice_cmds::decls
