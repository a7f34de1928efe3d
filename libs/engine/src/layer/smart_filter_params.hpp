// The parameters of the smart-filter commands, declared once: the command table writes their
// grammar texts from these lists and the run functions read their keys through them.
#pragma once

#include <string_view>

#include "core/common_params.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::smart_cmds {

inline constexpr std::string_view kMoveId = "layer.smartFilter.move";
inline constexpr std::string_view kSetParamsId = "layer.smartFilter.setParams";
inline constexpr std::string_view kBlendingId = "layer.smartFilter.blendingOptions";
// The command of a filter read from a PSD file that this program cannot run.
inline constexpr std::string_view kUnsupportedFilter = "psd.unsupportedFilter";

namespace filter_decls {

using params::common::kLayer;
inline constexpr params::Decl kIndex = params::typed("index", "u32").opt();

inline constexpr params::Decl kLayerOnly[] = {kLayer};
inline constexpr params::Decl kToggleEnabled[] = {
    kLayer, params::flag("enabled").opt().noted("(default: toggle)")};
inline constexpr params::Decl kIndexed[] = {kLayer, kIndex};
inline constexpr params::Decl kSetVisible[] = {
    kLayer, kIndex, params::flag("visible").opt().noted("(default: toggle)")};
inline constexpr params::Decl kSetParams[] = {
    kLayer, kIndex, params::typed("params", "{\u2026}").noted("(merged)")};
inline constexpr params::Decl kMove[] = {kLayer, kIndex, params::typed("to", "u32")};
inline constexpr params::Decl kBlending[] = {
    kLayer, kIndex.noted("(0 = bottom; default top)"), params::typed("blend", "str").opt(),
    params::number("opacity", 0, 1).opt()};

}  // namespace filter_decls

}  // namespace corvanthel_engine::smart_cmds
