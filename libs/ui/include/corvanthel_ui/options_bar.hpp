// The options bar under the title bar: the strip, the row every tool starts with, and the small
// widgets the tools' own options are built from (selection mode buttons, percent field, labels,
// hints, separators, the crop ratio list). Interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_ui/brush_picker.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_paint::brush {
struct BrushSettings;
struct BrushPreset;
}  // namespace corvanthel_paint::brush

namespace corvanthel_color::blend {
enum class BlendMode : std::uint8_t;
}  // namespace corvanthel_color::blend

namespace corvanthel_ui::panels {

inline constexpr float kOptionsBarHeight = 36.0f;

// Draws the strip under the title bar with the current tool's options in it.
void options_bar(const ToolMenuContext& c, corvanthel_uikit::Context& ctx);
// The row inside the strip: the tool chip and then the current tool's own controls.
void options_bar_body(const ToolMenuContext& c, corvanthel_uikit::Ui& row);

// One icon button of a row of choices and its tooltip.
struct IconChoice {
  std::string_view icon;
  std::string tip;
};
// The choices as 24-point icon buttons side by side, `selected` showing selected; a click sets it
// at once.
void icon_choices(corvanthel_uikit::Ui& ui, std::span<const IconChoice> choices,
                  std::size_t& selected);
// The drop-down `id`, 96 wide, of every blend mode but Pass Through by its label; true when the
// user picked another mode.
bool blend_mode_dropdown(corvanthel_uikit::Ui& ui, std::string_view id,
                         corvanthel_color::blend::BlendMode& mode);
// The brush preset chip: the tip's hardness and size, 44 × 30 points, opening the brush preset
// picker beside it; the picker's answer this frame. It changes nothing itself.
[[nodiscard]] std::optional<brush_picker::Pick> brush_preset_chip(
    corvanthel_uikit::Ui& ui, corvanthel_paint::brush::BrushSettings& brush,
    std::span<const corvanthel_paint::brush::BrushPreset> presets);

// The four selection mode buttons (new, add, subtract, intersect) on `mode`; a click sets it at
// once.
void selection_mode_buttons(corvanthel_uikit::Ui& ui, std::uint8_t& mode);
// A label and `fraction` × 100 in a value field with a "%" suffix; an edit stores value ÷ 100.
void percent_field(corvanthel_uikit::Ui& ui, std::string_view label, float& fraction,
                   std::array<float, 2> range, float width);
// The brush's smoothing amount in whole percent in a value field of `width` (no label: callers
// put "Smoothing" before it); an edit stores value ÷ 100 limited to 0..1.
void smoothing_field(corvanthel_uikit::Ui& ui, corvanthel_paint::brush::BrushSettings& brush,
                     float width);
// `text` with ":" appended unless it ends with one.
[[nodiscard]] std::string opt_label_text(std::string_view text);
// The translated `opt_label_text` in the secondary text colour.
void opt_label(corvanthel_uikit::Ui& ui, std::string_view text);
// A dim hint, drawn as given (callers translate it): the brush sections' dim caption.
void hint(corvanthel_uikit::Ui& ui, std::string_view text);
// A panel's message that it has nothing to show, 6 points of space either side.
void empty(corvanthel_uikit::Ui& ui, std::string_view text);
// A 9 × 22 area with a 1-point vertical line through it.
void separator(corvanthel_uikit::Ui& ui);

// The crop ratio presets: (stored value, English label).
[[nodiscard]] std::vector<std::pair<std::string, std::string_view>> crop_ratios();

}  // namespace corvanthel_ui::panels
