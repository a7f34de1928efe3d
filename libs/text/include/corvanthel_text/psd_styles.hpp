// Character and paragraph attributes of PSD type data: EngineData style dictionaries turned
// into the document's character and paragraph styles. Pure functions that never fail; missing
// attributes and attributes of an unexpected kind take their defaults.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_text/engine_data.hpp"

namespace corvanthel_text::psd {

// The style of a "StyleSheetData" dictionary: keys of `own` first, then of `inherited` (may be
// null). `fonts` are the PostScript names of the document's "FontSet"; `scale` is 72 divided by
// the resolution and turns EngineData pixel sizes into points.
[[nodiscard]] corvanthel_doc::text::CharStyle char_style(const engine_data::Value* inherited,
                                                         const engine_data::Value& own,
                                                         std::span<const std::string> fonts,
                                                         float scale);

// The style of a paragraph "Properties" dictionary, looked up as `char_style` does.
[[nodiscard]] corvanthel_doc::text::ParagraphStyle para_style(const engine_data::Value* inherited,
                                                              const engine_data::Value& own,
                                                              float scale);

// The "StyleSheetData" of a character style with the font at `font_index`; lengths are divided
// by `scale` (72 / resolution) to give document pixels.
[[nodiscard]] engine_data::Value style_sheet_data(const corvanthel_doc::text::CharStyle& style,
                                                  std::int64_t font_index, float scale);

// The "Properties" of a paragraph style, lengths divided by `scale`.
[[nodiscard]] engine_data::Value paragraph_properties(const corvanthel_doc::text::ParagraphStyle& style,
                                                      float scale);

// One "FontSet" element.
[[nodiscard]] engine_data::Value font_entry(std::string_view postscript_name);

// The style's PostScript name, or one made from its family, weight and slant
// ("HelveticaNeue-BoldItalic"; "Inter" for an empty family).
[[nodiscard]] std::string postscript_for(const corvanthel_doc::text::CharStyle& style);

// Manual kerning as written: rounded half away from zero, clamped to -10000..10000, 0 when not
// finite.
[[nodiscard]] std::int64_t kerning_units(float kern);

// The eight OpenType feature keys with their tags, in the order they are written.
struct FeatureKey {
  std::string_view key;
  std::string_view tag;
};
extern const std::array<FeatureKey, 8> kFeatureKeys;

}  // namespace corvanthel_text::psd
