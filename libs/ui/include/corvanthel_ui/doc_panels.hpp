// The panels that read the active document without editing its layers: History (the undo
// states, stepped through by undo and redo), Navigator (the whole document with the visible part
// outlined, moving and zooming the view) and Info (the colour, position and selection size under
// the pointer). Interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_engine/prefs.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ops {
class History;
}  // namespace corvanthel_ops

namespace corvanthel_ui::panels {

// ---- History ----

// The icon of a history row, by the untranslated label.
[[nodiscard]] std::string_view history_icon(std::string_view label);

// The states a history lists: the past labels oldest first with the current state last, then
// the undone ones, the next redo first. `current` is the index of the current state.
struct HistoryStates {
  std::size_t past = 0;  // past labels, the current state included
  std::size_t count = 0;
  [[nodiscard]] std::size_t current() const { return past - 1; }
};
[[nodiscard]] HistoryStates history_states(const corvanthel_ops::History& history);
// The untranslated label of state `index` of `history_states(history)`.
[[nodiscard]] std::string_view history_label(const corvanthel_ops::History& history,
                                             std::size_t index);

struct HistoryColors {
  corvanthel_uikit::Color32 text, weak, icon, hover, current;
};
inline constexpr float kHistoryRowHeight = 24.0f;
// The rows of the list, 24 points each, only those in view painted; the clicked row's index
// minus the current index.
[[nodiscard]] std::optional<std::int64_t> history_list(
    corvanthel_uikit::Ui& ui, HistoryStates states,
    const std::function<std::string_view(std::size_t)>& label, const HistoryColors& colors);

// The History tab: the snapshot row, the list and the footer, then the undo or redo steps a
// click asked for.
void history_panel(const PanelContext& c, corvanthel_uikit::Ui& ui);

// ---- Navigator ----

inline constexpr float kNavigatorWellHeight = 150.0f;
// The picture's size in a well `width` wide for a `w` × `h` document.
[[nodiscard]] corvanthel_uikit::Vec2 navigator_picture(float width, std::uint32_t w,
                                                       std::uint32_t h);
// The zoom row's pills, right to left: label and the zoom it sets (none: fit).
struct ZoomPill {
  std::string_view label;
  std::optional<float> zoom;
};
[[nodiscard]] std::span<const ZoomPill> zoom_pills();
// The Navigator tab.
void navigator_panel(const DockContext& c, corvanthel_uikit::Ui& ui);

// ---- Info ----

// A length of `v` pixels in the rulers unit: resolution `ppi`, points per inch `point`, the
// axis length for percent; written with the unit's decimals and no suffix.
struct UnitAxis {
  corvanthel_engine::prefs::Unit unit = corvanthel_engine::prefs::Unit::Pixels;
  double ppi = 72.0;
  double point = 72.0;
  double length = 1.0;
};
[[nodiscard]] std::string unit_text(double v, const UnitAxis& axis);
// The decimals shown for each unit.
[[nodiscard]] int unit_decimals(corvanthel_engine::prefs::Unit unit);
// R, G and B as whole numbers of 255 (each limited to 0..1 first).
[[nodiscard]] std::array<int, 3> rgb_255(const std::array<float, 4>& rgba);
// C, M, Y and K in whole percent from the unlimited sample.
[[nodiscard]] std::array<int, 4> cmyk_percent(const std::array<float, 4>& rgba);
// The Info tab.
void info_panel(const DocumentsContext& c, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::panels
