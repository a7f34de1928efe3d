// The parameters of the Channels panel's commands and of Save and Load Selection, declared once:
// the command table writes their grammar texts from these lists and the run functions read their
// keys through them.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::channel_cmds::decls {

// A channel written as an object: a colour channel or an alpha channel by its index.
inline constexpr params::Decl kRefColor = params::typed("color", "index");
inline constexpr params::Decl kRefAlpha = params::typed("alpha", "index");
// A channel targeted by its index (`"target":{"channel":n}`).
inline constexpr params::Decl kTargetChannel = params::typed("channel", "index");
// The source of Apply Image and Calculations: an open document, a layer of it, a channel of that
// and whether it is inverted.
inline constexpr params::Decl kSourceDocument = params::typed("document", "index");
inline constexpr params::Decl kSourceLayer = params::typed("layer", "id");
inline constexpr params::Decl kSourceChannel = params::json("channel");
inline constexpr params::Decl kSourceInvert = params::flag("invert");

// The name a command gives the channel it makes or renames.
inline constexpr params::Decl kName = params::typed("name", "str").opt();
// The open document a command writes into, the active one when absent.
inline constexpr params::Decl kDocument = params::typed("document", "index").opt();
// An existing alpha channel, by index or name.
inline constexpr params::Decl kAlphaChannel = params::typed("channel", "index|name");
// An alpha channel, the targeted one when absent.
inline constexpr params::Decl kTargetedChannel = kAlphaChannel.opt().otherwise("targeted");

// How a saved or loaded selection combines with what is there.
inline constexpr std::string_view kOperations[] = {"new", "replace", "add", "subtract",
                                                   "intersect"};
// Load Selection lists no "replace"; it takes the word as "new".
inline constexpr std::string_view kLoadOperations[] = {"new", "add", "subtract", "intersect"};

inline constexpr params::Decl kSaveSelection[] = {
    kName, params::typed("channel", R"("new"|index|name)").otherwise(R"("new")"), kDocument,
    params::choice("operation", kOperations, "new")};
inline constexpr params::Decl kLoadSelection[] = {
    params::typed(
        "channel",
        R"(index|name|"composite"|"red|green|blue|…"|"transparency"|"mask"|"vectorMask"|"quickMask"|"selection")"),
    params::typed("layer", "id").opt(), kDocument, params::flag("invert", false),
    params::choice("operation", kLoadOperations, "new")};
inline constexpr params::Decl kQuickMask[] = {params::flag("on").opt().otherwise("toggle")};

inline constexpr std::string_view kFills[] = {"black", "white", "selection"};
inline constexpr std::string_view kIndicates[] = {"masked", "selected"};
inline constexpr std::string_view kOptionIndicates[] = {"masked", "selected", "spot"};
// The ink of a new channel: red.
inline constexpr params::Decl kInk = params::color("color").otherwise(R"("#ff0000")");

inline constexpr params::Decl kNewChannel[] = {kName, params::choice("fill", kFills, "black"), kInk,
                                               params::number("opacity", 0, 100, 50),
                                               params::choice("indicates", kIndicates, "masked")};
inline constexpr params::Decl kNewSpot[] = {kName, kInk, params::number("solidity", 0, 100, 0),
                                            params::flag("fromSelection", true)};
inline constexpr params::Decl kDuplicate[] = {
    params::typed("channel", R"(index|name|"red|…"|"composite"|"quickMask")"), kName,
    params::typed("document", R"(index|"new")").opt().otherwise("active"),
    params::flag("invert", false)};
inline constexpr params::Decl kDelete[] = {kTargetedChannel};
inline constexpr params::Decl kRename[] = {kAlphaChannel, params::typed("name", "str")};
inline constexpr params::Decl kMove[] = {kAlphaChannel, params::typed("to", "index")};
inline constexpr params::Decl kTarget[] = {
    params::typed("channel", R"("composite"|"red|green|blue|…"|index|name)")
        .otherwise(R"("composite")")};
inline constexpr params::Decl kSetVisible[] = {
    params::typed("channel", R"("composite"|"red|…"|index|name|"quickMask")"),
    params::flag("visible").opt().otherwise("toggle")};
inline constexpr params::Decl kOptions[] = {params::typed("channel", R"(index|name|"quickMask")"),
                                            kName,
                                            params::choice("indicates", kOptionIndicates).opt(),
                                            params::color("color").opt(),
                                            params::number("opacity", 0, 100).opt(),
                                            params::number("solidity", 0, 100).opt()};
inline constexpr params::Decl kMergeSpot[] = {
    kAlphaChannel.opt().otherwise("targeted or first spot")};
inline constexpr params::Decl kSplit[] = {params::flag("closeOriginal", true)};
inline constexpr std::string_view kMergeModes[] = {"rgb", "cmyk", "lab"};
inline constexpr params::Decl kMerge[] = {params::choice("mode", kMergeModes, "rgb"),
                                          params::typed("documents", "[index,…]")
                                              .opt()
                                              .otherwise("open grayscale docs of the active size"),
                                          kName};

// Apply Image and Calculations: the blend of a source onto the target, with its opacity, and the
// scale and offset of the Add and Subtract blendings.
inline constexpr params::Decl kOpacity = params::number("opacity", 0, 100, 100);
inline constexpr params::Decl kScale = params::number("scale", 1, 2, 1);
inline constexpr params::Decl kOffset = params::number("offset", -255, 255, 0);
inline constexpr std::string_view kApplyBlendings[] = {
    "normal",     "multiply",    "screen", "overlay",  "softLight",  "hardLight",
    "colorDodge", "colorBurn",   "darken", "lighten",  "difference", "exclusion",
    "linearBurn", "linearDodge", "add",    "subtract", "…"};
inline constexpr std::string_view kCalcBlendings[] = {"multiply", "…"};
// A source of pixels: the document (the active one when left out), its layer or the merged
// image, and the channel of it, inverted or not.
inline constexpr params::Decl kSourceFields[] = {
    params::typed("document", "index").opt(),
    params::typed("layer", "id")
        .set(&params::Decl::or_word, R"("merged")")
        .otherwise(R"("merged")"),
    params::typed("channel", "index")
        .set(&params::Decl::before_word, R"("composite"|"red|…"|)")
        .set(&params::Decl::or_word, R"("selection"|"transparency"|"mask")")
        .otherwise(R"("composite")"),
    params::flag("invert", false)};
// The same keys, named only.
inline constexpr params::Decl kSourceKeys[] = {params::named("document"), params::named("layer"),
                                               params::named("channel"), params::named("invert")};
inline constexpr params::Decl kApplyImage[] = {
    params::record("source", kSourceFields),
    params::choice("blending", kApplyBlendings, "multiply"), kOpacity, kScale, kOffset,
    params::flag("preserveTransparency", false),
    params::record("mask", kSourceKeys).opt(),
    // The flat keys, listed as one entry.
    params::typed("sourceChannel|sourceDocument|sourceLayer|sourceInvert|maskChannel|…",
                  "flat form of source/mask")
        .opt()};
inline constexpr std::string_view kResults[] = {"newChannel", "newDocument", "selection"};
inline constexpr params::Decl kCalculations[] = {
    params::record("source1", kSourceKeys),
    params::typed("source2", "{…}"),
    params::choice("blending", kCalcBlendings, "multiply"),
    kOpacity,
    kScale,
    kOffset,
    params::typed("mask", "{…}").opt(),
    params::choice("result", kResults, "newChannel"),
    kName};

}  // namespace corvanthel_engine::channel_cmds::decls
