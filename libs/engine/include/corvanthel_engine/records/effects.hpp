// Record JSON of layer effects: one effect as a single-key object {"Kind": record} over the ten
// effect kinds, and an effect list as an array of effects in list order.
//
// Shadows, glows, the stroke, satin and bevel carry records that read from an object or an
// array of their fields in order; the colour, gradient and pattern overlays carry their fields
// as an object only. Every field is required except a bevel's "contour" and "texture" (absent
// or null: none) and a pattern overlay's "angle" (0), "link" (true) and "phase" ([0, 0]).
// Writers give every key, with null for a bevel's absent sub-effects. Pure functions, safe from
// any thread.
#pragma once

#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_doc/effects.hpp"

namespace corvanthel_engine::records {

namespace json = corvanthel_base::json;

[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::effects::Effect& out);
// An array of effects; the first failing element fails the list.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     std::vector<corvanthel_doc::effects::Effect>& out);

[[nodiscard]] json::Result<corvanthel_doc::effects::Effect> read_effect(const json::Value& v);
[[nodiscard]] json::Result<std::vector<corvanthel_doc::effects::Effect>> read_effect_list(const json::Value& v);

json::Value to_json(const corvanthel_doc::effects::Effect& effect);
json::Value to_json(const std::vector<corvanthel_doc::effects::Effect>& effects);

}  // namespace corvanthel_engine::records
