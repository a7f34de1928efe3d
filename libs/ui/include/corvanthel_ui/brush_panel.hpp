// The Brush Settings window and what every brush-editing surface shares: the commit of a
// frame's edit as "tools.setBrush" under the key of its pointer gesture, whether a preset is the
// brush in use, the presets by group and the name of a new preset. Interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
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


namespace corvanthel_ui::brush_panel {

// The Brush Settings window (drawn while its panel flag is set): the Brush Settings tab with the
// section list, the page of the selected section and the stroke preview, or the Brushes tab,
// whose import button calls `open_file`.
void window(const EditContext& c, corvanthel_uikit::Context& ctx,
            const std::function<void()>& open_file);
// The Brush Settings tab: edits `after` (a copy of the current brush) and the selected section.
void settings_tab(const EditContext& c, corvanthel_uikit::Ui& ui,
                  corvanthel_paint::brush::BrushSettings& after);
// The thirteen section rows: their enable boxes and locks edit `brush`; a click on a row selects
// its section in `selected`.
void section_list(corvanthel_uikit::Ui& ui, std::uint64_t& selected,
                  corvanthel_paint::brush::BrushSettings& brush);
// The title of section `i` (English), and its enable flag and lock in `brush` (none for the
// sections without).
[[nodiscard]] std::string_view section_title(std::size_t i);
[[nodiscard]] bool* section_enable(corvanthel_paint::brush::BrushSettings& brush, std::size_t i);
[[nodiscard]] bool* section_lock(corvanthel_paint::brush::BrushSettings& brush, std::size_t i);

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

}  // namespace corvanthel_ui::brush_panel
