// Data for the Glyphs panel: the categories that filter a font's characters, and the coverage
// image of one character in a style.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "corvanthel_doc/text.hpp"

namespace corvanthel_text {
struct TextEngine;
}

namespace corvanthel_text::glyphs {

struct GlyphPreview {
  std::uint32_t side = 0;
  std::vector<std::uint8_t> alpha;  // side × side coverage bytes, rows from the top
};

// Whether a character belongs to a panel category ("Basic Latin", "Currency", ...); any other
// name takes every character.
[[nodiscard]] bool in_category(char32_t c, std::string_view category);

// The character in the style's font, in a square of `size` pixels (4 to 512), centred across
// with its baseline at 78 % of the side. Uses the engine: hold its lock.
[[nodiscard]] GlyphPreview preview(TextEngine& engine, const corvanthel_doc::text::CharStyle& style,
                                   char32_t c, std::uint32_t size);

}  // namespace corvanthel_text::glyphs
