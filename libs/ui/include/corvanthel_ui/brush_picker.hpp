// The brush preset picker: the body of the pop-up that the options bar's brush chip and the
// canvas's brush picker show (size, hardness, search, the presets by group), what its picks do,
// and the options bar's button that shows and hides the Brush Settings window, and what every
// brush-editing surface shares: the commit of a frame's edit as "tools.setBrush" under the key of
// its pointer gesture, whether a preset is the brush in use, the presets by group and the name of
// a new preset. Interface thread.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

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

// Commits one frame's edit of `after` against `before` (the current brush): nothing when they
// are equal or their patch is empty, else one "tools.setBrush" with the patch under a "coalesce"
// key that stays the same while one pointer gesture lasts (a new press starts a new key, and a
// change sent with no button held ends the gesture). A failure goes to the status line.
void commit_gesture(const EditContext& c, corvanthel_uikit::Context& ctx,
                    const corvanthel_paint::brush::BrushSettings& before,
                    const corvanthel_paint::brush::BrushSettings& after);
// Whether the preset brush `candidate` is `current` apart from the size, the colours, the
// smoothing and the locks.
[[nodiscard]] bool is_current(const corvanthel_paint::brush::BrushSettings& candidate,
                              const corvanthel_paint::brush::BrushSettings& current);
// The presets by group in order of first appearance ("My Brushes" for the ungrouped), each with
// its indices in list order.
[[nodiscard]] std::vector<std::pair<std::string, std::vector<std::size_t>>> grouped_presets(
    std::span<const corvanthel_paint::brush::BrushPreset> presets);
// "Brush N" for the least N whose name no preset has (ignoring ASCII case).
[[nodiscard]] std::string new_preset_name(
    std::span<const corvanthel_paint::brush::BrushPreset> presets);
// The session's brush presets.
[[nodiscard]] std::span<const corvanthel_paint::brush::BrushPreset> presets_of(
    const EditContext& c);

}  // namespace corvanthel_ui::brush_picker
