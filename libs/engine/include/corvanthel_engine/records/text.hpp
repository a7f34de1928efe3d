// Record JSON of text: the character and paragraph styles (every key optional, defaults for
// absent keys; the document model's own style form) and the written form of a text warp.
// Pure functions, safe from any thread.
#pragma once

#include <optional>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_doc/text.hpp"

namespace corvanthel_engine::records {

namespace json = corvanthel_base::json;

[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::text::CharStyle& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_doc::text::ParagraphStyle& out);
json::Value to_json(const corvanthel_doc::text::CharStyle& style);
json::Value to_json(const corvanthel_doc::text::ParagraphStyle& style);

// null for no warp, else {"style", "value", "horizontal_distortion", "vertical_distortion",
// "horizontal"} with the stored style text unchanged.
json::Value to_json(const std::optional<corvanthel_doc::text::TextWarp>& warp);

}  // namespace corvanthel_engine::records
