// The brush as the options bar edits it: the edited copy kept while a gesture on a control
// lasts, the one "tools.setBrush" that commits it when the gesture ends, and the brush preset
// picker's answer and how it is applied. Interface thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_paint::brush {
struct BrushSettings;
struct BrushPreset;
}  // namespace corvanthel_paint::brush

namespace corvanthel_ui::brush_picker {

// A preset chosen in the picker, by name.
struct ChosePreset {
  std::string name;
  friend bool operator==(const ChosePreset&, const ChosePreset&) = default;
};
// The request to keep the current brush as a new preset of this name.
struct SaveCurrent {
  std::string name;
  friend bool operator==(const SaveCurrent&, const SaveCurrent&) = default;
};
using Pick = std::variant<ChosePreset, SaveCurrent>;

// The picker's body inside its pop-up: its answer for this frame. It draws nothing yet: the
// picker's sliders and preset list come with the brush panels.
[[nodiscard]] std::optional<Pick> body(
    corvanthel_uikit::Ui& ui, std::span<const corvanthel_paint::brush::BrushPreset> presets,
    const corvanthel_paint::brush::BrushSettings& brush);
// Runs what the pick asks: "tools.setBrush" with the preset, or "brush.presets.save" under the
// name; a failure goes to the status line.
void apply(const EditContext& c, const Pick& pick);
// The options bar's button that shows and hides the Brush Settings panel; it draws nothing until
// that panel exists.
void settings_toggle(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::brush_picker

namespace corvanthel_ui::brush_panel {

// The brush the controls edit this frame: the edit of a gesture still going on, else `current`.
[[nodiscard]] corvanthel_paint::brush::BrushSettings editing(
    corvanthel_uikit::Context& ctx, const corvanthel_paint::brush::BrushSettings& current);
// Commits `after` against `before` (the current brush): nothing when they are equal; while a
// pointer button is held (a drag on a field) the edit is kept for `editing`; once it is released,
// one "tools.setBrush" with the changed keys. A failure goes to the status line.
void commit_gesture(const EditContext& c, corvanthel_uikit::Context& ctx,
                    const corvanthel_paint::brush::BrushSettings& before,
                    const corvanthel_paint::brush::BrushSettings& after);

}  // namespace corvanthel_ui::brush_panel
