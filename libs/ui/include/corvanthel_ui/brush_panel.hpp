// The Brush Settings window: the Brush Settings tab with its section list and pages, and the
// Brushes tab. What every brush-editing surface shares is the brush picker's. Interface thread.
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


}  // namespace corvanthel_ui::brush_panel
