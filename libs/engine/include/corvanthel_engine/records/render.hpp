// Records of the Filter > Render generators: the Tree, Flame and Picture Frame options read from
// an object of camelCase keys, every key optional with the generator's default. Colours are
// four-number arrays [r, g, b, a] (a tree's colours keep their first three numbers); a flame's
// "color" given means its custom colour is used; its "quality" is a whole number 0..4. A value
// of the wrong kind fails with the reader's message. Pure functions, safe from any thread.
#pragma once

#include "corvanthel_algo/render2.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"

namespace corvanthel_engine::records {

namespace json = corvanthel_base::json;

[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::render2::TreeOptions& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::render2::FlameOptions& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::render2::FrameOptions& out);

}  // namespace corvanthel_engine::records
