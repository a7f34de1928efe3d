// Readers of the small enumerations that reach commands on their own: the flame style, shape
// and type of the Flame render filter ("normal", "toCenter", "candleLight", ...) and the kind of
// a Lighting Effects light ("spot", "point", "infinite"). A name, or a single-key object naming
// it with null; names are exact and case-sensitive. Pure functions, safe from any thread.
#pragma once

#include "corvanthel_algo/params_ext.hpp"
#include "corvanthel_algo/render2.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"

namespace corvanthel_engine::records {

namespace json = corvanthel_base::json;

[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::render2::FlameStyle& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::render2::FlameShape& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::render2::FlameType& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::params_ext::LightKind& out);

json::Value to_json(corvanthel_algo::params_ext::LightKind kind);

}  // namespace corvanthel_engine::records
