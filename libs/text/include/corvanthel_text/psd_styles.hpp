// Character and paragraph attributes of PSD type data: EngineData style dictionaries turned
// into the document's character and paragraph styles. Pure functions that never fail; missing
// attributes and attributes of an unexpected kind take their defaults.
#pragma once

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

}  // namespace corvanthel_text::psd
