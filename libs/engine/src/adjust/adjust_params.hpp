// The adjustment parameter form: turns a kind key and a JSON parameter object (the grammar of the
// "image.adjustments." and "layer.newAdjustmentLayer." commands) into an `Adjustment`, starting
// from the adjustment being edited when there is one. Pure functions, safe from any thread
// (except that a Color Lookup "file" is read from disk).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine::adjust_params {

namespace json = corvanthel_base::json;
using corvanthel_doc::adjust::Adjustment;

// The adjustment of kind `kind` read from `params` (null or an object). Keys left out keep the
// base's values when `base` is of that kind, else the kind's defaults. `mode` chooses the default
// tone space of Levels and Curves. Errors are invalid parameters naming the key.
[[nodiscard]] Result<Adjustment> from_params(std::string_view kind, const json::Value& params,
                                             const Adjustment* base,
                                             corvanthel_color::ColorMode mode);

// `adjustment` as the parameter object its reader reads back, in the units of the grammar:
// Levels' levels and Curves' points times 255 (two decimals, gamma three), densities and mixes
// times 100 (one decimal), colours "#rrggbb"; keys in ascending order. Always an object.
[[nodiscard]] json::Value to_params(const Adjustment& adjustment);
// One Levels channel as {"gamma","inBlack","inWhite","outBlack","outWhite"}.
[[nodiscard]] json::Value levels_obj(const corvanthel_doc::adjust::LevelsChannel& channel);
// One curve as [[input, output], …] in 0..255; [[0, 0], [255, 255]] for fewer than two points.
[[nodiscard]] json::Value curve_arr(std::span<const corvanthel_doc::adjust::CurvePoint> curve);

// The entries of `params` other than "layer", "channel", "coalesce", "targetChannel" and keys that
// begin with "__"; an empty object for anything that is not an object.
[[nodiscard]] json::Object user_keys(const json::Value& params);
// The parameter grammar of adjustment kind `kind`, written from the declarations its reader
// reads by; empty for a kind that is not one.
[[nodiscard]] std::string_view grammar(std::string_view kind);

// The declarations the reader of kind `kind` reads by, in grammar order, and the note that
// follows them in its grammar; none for a kind without parameters or that is not one.
[[nodiscard]] params::Form declared_form(std::string_view kind);

}  // namespace corvanthel_engine::adjust_params
