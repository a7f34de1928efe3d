// The commands that make or reshape the selection from the picture or a drawn outline: Magic
// Wand, Color Range, the Select › Modify commands, Grow, Similar and Lasso; with the sampling of
// the picture and the commit of a new mask that they share.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::selection_cmds {

using corvanthel_algo::selection::CombineMode;

// The ten records in their table order.
std::vector<CommandSpec> specs();

// The picture the commands sample over the whole canvas: the active layer's own pixels, or the
// composite when all layers are sampled or the active layer keeps no pixels.
[[nodiscard]] Result<std::vector<std::array<std::uint8_t, 4>>> sample_rgba8(const Session& session,
                                                                            bool all_layers);
[[nodiscard]] Result<std::vector<std::array<float, 4>>> sample_pixels(const Session& session,
                                                                      bool all_layers);
// Combines `mask` over `rect` with the selection as one undo step `label`; {"selected": bool}.
[[nodiscard]] Result<json::Value> set_selection(Session& session, const RunCtx& run,
                                                std::string_view label, const Rect& rect,
                                                std::span<const float> mask, CombineMode mode);
// The words of the combine modes, in the order of `CombineMode`.
inline constexpr auto kCombineModes =
    corvanthel_base::enum_names<CombineMode>("replace", "add", "subtract", "intersect");
// "mode": how a new selection combines with the old one.
inline constexpr params::Decl kModeDecl = params::choice("mode", kCombineModes.names, "replace");
// "mode" as `kModeDecl` declares it: "add", "subtract" or "intersect"; anything else replaces.
CombineMode mode_param(const json::Value& params);

// A colour: "#rrggbb" read leniently, or [r, g, b] on the 0..1 scale; else black.
std::array<float, 3> parse_color(const json::Value& value);

extern const RunFn magic_wand;
extern const RunFn lasso;

}  // namespace corvanthel_engine::selection_cmds
