// Record JSON codecs of engine commands: the JSON forms of the text style records that type
// commands report and accept, and the filter step of style differences.
// Pure functions, safe from several threads.
#pragma once

#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_doc/text.hpp"

namespace corvanthel_engine::codecs {

namespace json = corvanthel_base::json;

// The object form of a style: one member per field, an absent `style_sheet` left out.
json::Value to_json(const corvanthel_doc::text::ParagraphStyle& style);
json::Value to_json(const corvanthel_doc::text::CharStyle& style);

// Reads a style from its object or array form; absent keys take their defaults.
[[nodiscard]] json::Status from_json(const json::Value& value, corvanthel_doc::text::ParagraphStyle& out);
[[nodiscard]] json::Status from_json(const json::Value& value, corvanthel_doc::text::CharStyle& out);

// The filter step of a style difference: keeps the member (`key`, `value`) when `base` lacks
// the key or holds another JSON value under it.
bool keep_differing(std::string_view key, const json::Value& value, const json::Object& base);

}  // namespace corvanthel_engine::codecs
