// The adjustment commands: destructive adjustments of layer pixels, masks, alpha channels and
// the quick mask ("image.adjustments.<key>"), new adjustment layers
// ("layer.newAdjustmentLayer.<key>") and "layer.setAdjustment", all derived from the adjustment
// table.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
}

namespace corvanthel_engine::commands {

using corvanthel_doc::adjust::Adjustment;

// Applies `adjustment` to the surface the parameters target (layer pixels within the selection,
// the layer mask, an alpha channel or the quick mask) as one undo step labelled `label`. JSON null.
[[nodiscard]] Result<json::Value> destructive_adjust(Session& session, const RunCtx& run, std::string_view label,
                                                     Adjustment adjustment,
                                                     const json::Value& params);
// The adjustment of `kind` from `params` (RGB): the kind's defaults when they do not read, Invert
// for a kind that is not known.
[[nodiscard]] Adjustment adjustment_from_params(std::string_view kind, const json::Value& params);
// The key of adjustment kind `index` (0 "brightnessContrast" … 15 "selectiveColor"); "invert"
// above 15.
[[nodiscard]] std::string_view adjustment_kind(std::uint8_t index);
// The user label of the adjustment's kind ("Levels", "Hue/Saturation", … "Adjustment").
[[nodiscard]] std::string_view adjustment_label(const Adjustment& adjustment);
// The Hue/Saturation adjustment of "Desaturate": saturation −100, the six ranges unchanged.
[[nodiscard]] Adjustment desaturate_adjustment();

// Run functions.
[[nodiscard]] Result<json::Value> apply_adjustment_cmd(Session& session, const json::Value& params, const RunCtx&);
[[nodiscard]] Result<json::Value> new_adjustment_layer(Session& session, const json::Value& params, const RunCtx&);
[[nodiscard]] Result<json::Value> set_adjustment(Session& session, const json::Value& params, const RunCtx&);

// Appends the two records of each adjustment table entry, new-layer command first.
void append_adjustment_specs(std::vector<CommandSpec>& specs);

}  // namespace corvanthel_engine::commands
