// The brush preset picker: the body of the pop-up that the options bar's brush chip and the
// canvas's brush picker show (size, hardness, search, the presets by group), what its picks do,
// and the options bar's button that shows and hides the Brush Settings window. Interface thread.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
class Response;
}  // namespace corvanthel_uikit

namespace corvanthel_paint::brush {
struct BrushSettings;
struct BrushPreset;
}  // namespace corvanthel_paint::brush

namespace corvanthel_ui::brush_picker {

// Make the preset of this name the brush.
struct Preset {
  std::string name;
  friend bool operator==(const Preset&, const Preset&) = default;
};
// Show the Brush Settings tab of the Brush Settings window.
struct OpenSettings {
  friend bool operator==(const OpenSettings&, const OpenSettings&) = default;
};
// Save the current brush as a new preset.
struct SaveNew {
  friend bool operator==(const SaveNew&, const SaveNew&) = default;
};
using Pick = std::variant<Preset, OpenSettings, SaveNew>;

// What the picker remembers between frames and openings, shared by every surface that shows
// it: the search text as typed and the groups whose tiles are hidden.
struct View {
  std::string query;
  std::set<std::string> collapsed;
};
[[nodiscard]] View view(corvanthel_uikit::Context& ctx);
void set_view(corvanthel_uikit::Context& ctx, View v);

// The body: edits the size and hardness of `brush` in place; the pick of this frame.
[[nodiscard]] std::optional<Pick> body(corvanthel_uikit::Ui& ui,
                                       corvanthel_paint::brush::BrushSettings& brush,
                                       std::span<const corvanthel_paint::brush::BrushPreset> presets);
// Runs what the pick asks; a failure goes to the status line.
void apply(const ToolMenuContext& c, corvanthel_uikit::Context& ctx,
           const std::optional<Pick>& pick);
// The canvas's brush picker pop-up, shown where a secondary click of a painting tool opened it
// until Escape, a primary press outside it or a picked preset closes it.
void canvas_popup(const ToolMenuContext& c, corvanthel_uikit::Context& ctx);
// The options bar's button that shows and hides the Brush Settings window.
void settings_toggle(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);
// The response announced to accessibility as a button named `name`.
corvanthel_uikit::Response named(const corvanthel_uikit::Response& r, std::string_view name);

// A search text as filters compare it: white space around it removed, lower-cased.
[[nodiscard]] std::string filter_text(std::string_view query);
// `text` lower-cased by the full Unicode rules.
[[nodiscard]] std::string fold_case(std::string_view text);
// The side of a preset's tip thumbnail for a preset of `size` in a cell of `full` points.
[[nodiscard]] float thumb_side(float size, float full);

}  // namespace corvanthel_ui::brush_picker
