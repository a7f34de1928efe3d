// How a character style becomes the style properties of the layout engine: the font stack, size,
// weight and slant, OpenType feature and variation settings, letter spacing (tracking and faux
// bold), decorations, the run tag and the language. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_doc/text.hpp"

namespace corvanthel_text::layout {

// The tag carried by every property range: the character run's index in the layout's style list
// and its vertical class (0 sideways, 1 upright, 2 upright with vertical forms; 0 for horizontal
// text).
struct RunBrush {
  std::uint32_t run = 0;
  std::uint8_t cls = 0;
  friend bool operator==(const RunBrush&, const RunBrush&) = default;
};

// One OpenType feature setting: a four-letter tag and its value.
using FeatureEntry = std::pair<std::string, std::uint32_t>;

// The properties of one run, in the engine's order.
struct StyleProps {
  std::string font_stack;      // quoted families joined by ", ", ending in sans-serif
  float font_size = 12.0f;     // pixels, at least 0.01
  float font_weight = 400.0f;  // 1..1000
  bool italic = false;
  std::string features;         // settings text: "kern" 0, "liga" 0, ...
  std::string variations;       // settings text: "wght" 650, ...
  float letter_spacing = 0.0f;  // pixels
  bool underline = false;
  bool strikethrough = false;
  RunBrush brush;
  std::optional<std::string> locale;  // the canonical language tag
  friend bool operator==(const StyleProps&, const StyleProps&) = default;
};

// `name` in double quotes, with its double quotes and backslashes removed.
[[nodiscard]] std::string quote(std::string_view name);
// The feature entries of a style: kerning off, ligatures off, discretionary ligatures, small
// capitals, then the style's own features with well-formed tags.
[[nodiscard]] std::vector<FeatureEntry> feature_list(const corvanthel_doc::text::CharStyle& style);
// Settings text of feature entries: "tag" value, joined by ", ".
[[nodiscard]] std::string settings_text(std::span<const FeatureEntry> entries);
// The properties of `style` for run `run` that shaping reads, at `scale` pixels per point: size,
// weight, slant, letter spacing, decorations, brush and locale; the settings texts and the font
// stack stay empty. Layout builds one per item, and the texts would be built only to be dropped.
[[nodiscard]] StyleProps shaping_props(const corvanthel_doc::text::CharStyle& style, std::uint32_t run,
                                       float scale);
// The properties of `style` for run `run`, with `families` after its own family in the stack and
// `scale` pixels per point.
[[nodiscard]] StyleProps style_props(const corvanthel_doc::text::CharStyle& style,
                                     std::span<const std::string> families, std::uint32_t run,
                                     float scale);

}  // namespace corvanthel_text::layout
