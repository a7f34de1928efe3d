// The state of the floating type windows: the Glyphs panel's font, category, recent glyphs and
// cell size, the open Check Spelling dialog, the sheet whose Style Options editor is open and
// which windows are shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"

namespace corvanthel_ui::type_panels_ui {

// The open Check Spelling dialog.
struct SpellDialog {
  // The "misspellings" of the last list request, in the engine's order.
  std::vector<corvanthel_base::json::Value> misspellings;
  // Words of "Ignore All", sent as "ignore" with every list request.
  std::vector<std::string> ignored;
  std::string change_to;
  std::size_t index = 0;
  bool all_layers = true;

  // The misspelling at `index`, if any.
  [[nodiscard]] const corvanthel_base::json::Value* current() const;
  // The current misspelling's "word" when it is a text; empty otherwise.
  [[nodiscard]] std::string word() const;
  // The first suggestion of the current misspelling when it is a text.
  [[nodiscard]] std::optional<std::string> first_suggestion() const;
  friend bool operator==(const SpellDialog&, const SpellDialog&) = default;
};

enum class StyleKind : std::uint8_t { Character, Paragraph };

struct TypePanelsUi {
  // The Glyphs panel's font; an empty family follows the edited or active type layer.
  std::string glyph_family;
  std::string glyph_style;
  // Empty shows "Entire Font".
  std::string glyph_category;
  // Newest first, no duplicates, at most 12.
  std::vector<std::string> recent_glyphs;
  std::optional<std::string> selected_glyph;
  std::optional<SpellDialog> spell;
  // The sheet whose Style Options editor is open.
  std::optional<std::pair<StyleKind, std::uint32_t>> style_options;
  bool paragraph_styles = false;
  // Edge of a Glyphs cell in points; 0 or less reads as 32.
  float glyph_cell = 0.0f;
  bool styles_open = false;
  bool glyphs_open = false;
  friend bool operator==(const TypePanelsUi&, const TypePanelsUi&) = default;
};

// The largest number of recent glyphs kept.
inline constexpr std::size_t kRecentGlyphs = 12;

}  // namespace corvanthel_ui::type_panels_ui
