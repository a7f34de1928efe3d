// Character and paragraph attributes of PSD type data: EngineData style dictionaries turned
// into the document's character and paragraph styles. Pure functions that never fail; missing
// attributes and attributes of an unexpected kind take their defaults.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_text/engine_data.hpp"

namespace corvanthel_doc::text_styles {
struct TextStyles;
}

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

// ---- Style sheets of type-tool blocks -----------------------------------------------------------

// The sheets of one block: the normal character and paragraph sheets, every named sheet with its
// position in its set, and the sheets the runs refer to.
struct PsdStyleSheets {
  struct Character {
    std::size_t index = 0;
    std::string name;
    corvanthel_doc::text::CharStyle style;
  };
  struct Paragraph {
    std::size_t index = 0;
    std::string name;
    corvanthel_doc::text::ParagraphStyle style;
    std::optional<corvanthel_doc::text::CharStyle> default_char;  // of its default character sheet
  };
  corvanthel_doc::text::CharStyle basic_char;
  corvanthel_doc::text::ParagraphStyle basic_para;
  std::vector<Character> chars;
  std::vector<Paragraph> paras;
  std::vector<std::optional<std::size_t>> char_refs;  // one per style run: its named sheet
  std::vector<std::size_t> char_lengths;              // one per style run, in UTF-8 bytes
  std::vector<std::optional<std::size_t>> para_refs;  // one per paragraph run: its named sheet
};

// The sheets of a block's EngineData, sizes in points by 72 / `resolution` (1 when it is not a
// positive finite number). None when the block or its EngineData does not read or it has no
// resources.
[[nodiscard]] std::optional<PsdStyleSheets> read_style_sheets(std::span<const std::uint8_t> block, float resolution);

// Whether the block's "ResourceDict" holds a character or paragraph sheet besides the normal one.
[[nodiscard]] bool has_named_sheets(std::span<const std::uint8_t> block);

// The block with the document's named styles as its sheets, behind its normal sheets, and its
// runs pointing at them and filled with the layer's styles where they lack attributes.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> write_style_sheets(
    std::span<const std::uint8_t> block, const corvanthel_doc::text::TextLayer& layer,
    const corvanthel_doc::text_styles::TextStyles& styles, float resolution);

// The "Name" texts of the dictionaries of an array, empty for other elements; empty for a value
// that is no array.
[[nodiscard]] std::vector<std::string> names(const engine_data::Value* value);

// The named sheet a run's "StyleSheet" or "ParagraphSheet" refers to, by "Parent" when that is
// an index, else by "Name"; never the normal sheet.
[[nodiscard]] std::optional<std::size_t> reference(const engine_data::Value* ref, std::span<const std::string> names,
                                                   std::size_t normal);

// Adds the entries of `source` that `dict`'s dictionary under `key` lacks, creating it when absent.
void fill_missing(engine_data::Value& dict, std::string_view key, engine_data::Value source);

// Removes every entry of `key` from a dictionary.
void remove_key(engine_data::Value& dict, std::string_view key);

}  // namespace corvanthel_text::psd
