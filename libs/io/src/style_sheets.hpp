// PSD style-sheet mapping: the member writers of the character style's JSON object form that
// the style-sheet import uses, and the filter step of its style differences.
// Pure functions, safe from several threads.
#pragma once

#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/text.hpp"

namespace corvanthel_io::style_sheets {

namespace json = corvanthel_base::json;
namespace text = corvanthel_doc::text;

// Each sets its member in `object` as the style's object form writes it: `features` as
// {"tag", "value"} objects and `variations` as {"axis", "value"} objects in list order, the
// enumerations as their variant names.
void write_features(json::Object& object, const std::vector<text::FontFeature>& features);
void write_variations(json::Object& object, const std::vector<text::FontVariation>& variations);
void write_direction(json::Object& object, text::TextDirection direction);
void write_position(json::Object& object, text::BaselinePosition position);
void write_caps(json::Object& object, text::Caps caps);
void write_kerning(json::Object& object, text::Kerning kerning);

// The filter step of a character style difference: keeps the member (`key`, `value`) when
// `base` lacks the key or holds another JSON value under it.
[[nodiscard]] bool keep_differing(std::string_view key, const json::Value& value,
                                  const json::Object& base);

}  // namespace corvanthel_io::style_sheets
