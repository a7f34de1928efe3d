// The toolbar at the window's left edge: the tool slots of the tool table grouped into sections,
// the slot grid with its fly-outs, the colour chips, the quick mask and screen mode buttons.
// Interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/id.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::panels {

// The toolbar's slots in order: the section each stands in (1 to 5) and the tool group of the
// tool table that fills it. The tools of a slot are the table's tools of that group.
struct SlotRow {
  std::uint8_t section;
  std::string_view group;
};
inline constexpr std::array<SlotRow, 20> TOOLBAR_SECTIONS = {{
    {1, "move"},    {2, "marquee"}, {2, "lasso"}, {2, "select"}, {2, "crop"},
    {2, "measure"}, {3, "heal"},    {3, "brush"}, {3, "clone"},  {3, "history"},
    {3, "eraser"},  {3, "fill"},    {3, "focus"}, {3, "tone"},   {4, "pen"},
    {4, "type"},    {4, "path"},    {4, "shape"}, {5, "hand"},   {5, "zoom"},
}};

inline constexpr float kToolbarWidth = 40.0f;
inline constexpr float kSlotSize = 28.0f;
inline constexpr double kLongPressSeconds = 0.35;

using Slot = std::vector<Tool>;
using Section = std::vector<Slot>;

// The sections with the tools the user has not hidden (`hidden` holds tool identifiers, matched
// exactly), in table order; slots and sections left empty are dropped.
[[nodiscard]] std::vector<Section> visible_sections(std::span<const std::string> hidden);
// The number of slots of `sections`.
[[nodiscard]] std::size_t slot_count(std::span<const Section> sections);
// Whether the slot column scrolls: (slots + 1) × 29 + 125 points exceed `available`.
[[nodiscard]] bool toolbar_scrolls(std::size_t slots, float available);
// A slot's tooltip: the tool's translated label, with two spaces and its key in parentheses.
[[nodiscard]] std::string slot_tooltip(Tool tool);
// A float colour in 0..1 as shown: each channel × 255 truncated and limited to 255,
// premultiplied by an alpha that is neither 0 nor 255.
[[nodiscard]] corvanthel_uikit::Color32 display_color(const std::array<float, 4>& rgba);

// What the slot grid draws with: the sections, the layout, the colours of the slot chrome and
// the memory keys of the open fly-out and the long-press marker.
struct SlotGrid {
  std::span<const Section> sections;
  bool two_columns = false;
  float size = kSlotSize;
  corvanthel_uikit::Color32 hover, text, secondary, tertiary, icon;
  corvanthel_uikit::Id flyout_key;
  corvanthel_uikit::Id long_press_key;
};
// The slot grid: one button per slot, numbered from `counter` on in drawing order; a click
// makes the slot's shown tool `current`; a slot of several tools opens its fly-out on a
// secondary click, a long touch or a 0.35-second hold.
void slot_grid(corvanthel_uikit::Ui& ui, const SlotGrid& grid, std::size_t& counter, Tool& current);
// The memory keys the toolbar hands the slot grid.
[[nodiscard]] corvanthel_uikit::Id flyout_key();
[[nodiscard]] corvanthel_uikit::Id long_press_key();
// The id of slot n.
[[nodiscard]] corvanthel_uikit::Id slot_id(std::size_t n);

// Draws the toolbar as the left panel of the window.
void toolbar(const DockContext& c, corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::panels
