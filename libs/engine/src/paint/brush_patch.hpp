// The structural difference of two JSON values, which the brush panel and the command journal
// use to record only what changed between two brushes.
#pragma once

#include <optional>

#include "corvanthel_base/json.hpp"

namespace corvanthel_engine::brush_patch {

namespace json = corvanthel_base::json;

// What deep-merged into `old_value` gives `new_value`, or none when they are equal. Two objects
// differ key by key (the keys of `new_value` in ascending order, recursing into objects, keeping
// only non-empty differences, never removing a key that `new_value` lacks); any other pair is
// `new_value` whole when unequal (1 and 1.0 are unequal; arrays are replaced whole).
[[nodiscard]] std::optional<json::Value> diff(const json::Value& old_value,
                                              const json::Value& new_value);

}  // namespace corvanthel_engine::brush_patch
