// The right-hand dock as drawn: the column of docked groups with their header strips, tabs,
// menus, splitters and drag-to-reorder, the icon rail beside it, the popped-out group windows,
// and the one table that maps a group and tab to its panel body. Interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_ui/dock.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::dock {

inline constexpr float kStripHeight = 26.0f;
inline constexpr float kHeaderHeight = 28.0f;

// One change the column queues while it draws and applies after its last group.
struct MoveBefore {
  Group group;
  std::optional<Group> before;
};
struct ToggleCollapsed {
  Group group;
};
struct CloseGroup {
  Group group;
};
using Action = std::variant<MoveBefore, ToggleCollapsed, CloseGroup>;

// The English labels of a group's tabs, tab 0 first.
[[nodiscard]] std::span<const std::string_view> tab_labels(Group g);
// The English title of a group's window.
[[nodiscard]] std::string_view title(Group g);
// Where a group dragged to height `y` goes, given the groups shown and their vertical centres:
// before the first group whose centre lies below `y`, `dragged` itself when that changes
// nothing, none for the end.
[[nodiscard]] std::optional<Group> drop_target(std::span<const Group> shown,
                                               std::span<const float> centres, Group dragged,
                                               float y);
// Applies the queued actions in order.
void apply_actions(UiState& ui, std::span<const Action> actions);

// Draws the column of `groups` (the docked ones) in `ui`'s area, and applies what was done.
void show(const DockContext& c, corvanthel_uikit::Ui& ui, std::span<const Group> groups);

}  // namespace corvanthel_ui::dock

namespace corvanthel_ui::panels {

inline constexpr float kRailWidth = 36.0f;
inline constexpr float kDefaultDockWidth = 290.0f;

// The groups whose panel is shown and that do not float, in declaration order.
[[nodiscard]] std::vector<dock::Group> docked_groups(const Panels& flags,
                                                     const dock::DockLayout& layout);
// The groups of the icon rail, top to bottom; "character" has no button.
[[nodiscard]] std::span<const dock::Group> rail_groups();
// Whether a rail button shows selected: its group is shown and not collapsed.
[[nodiscard]] bool rail_selected(const Panels& flags, const dock::DockLayout& layout,
                                 dock::Group g);
// The popped-out windows, the dock column and the icon rail, then the stored arrangement.
void right_dock(const DockContext& c, corvanthel_uikit::Context& ctx);
// The content of one group's tab; a tab beyond the group's last shows the table's last body.
void dock_body(const DockContext& c, corvanthel_uikit::Ui& ui, dock::Group group,
               std::uint32_t tab);
inline constexpr float kWindowWidth = 322.0f;
inline constexpr float kDefaultWindowHeight = 520.0f;
inline constexpr float kMinWindowHeight = 260.0f;
inline constexpr float kMaxWindowHeight = 900.0f;
// The top-left corner of a floating group's window.
struct WindowPlace {
  float x = 0.0f, y = 0.0f;
  friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};
// Where the window of the floating group at `cascade` in the floating list first opens: 332
// left of the canvas's right edge and 44 below its top, 24 further on both for each group before
// it, kept inside the `content` area.
[[nodiscard]] WindowPlace first_place(corvanthel_uikit::Rect canvas, corvanthel_uikit::Rect content,
                                      std::size_t cascade);
// The window's height limit after its grip moved by `delta`.
[[nodiscard]] float grown_height(float limit, float delta);
// The floating groups' windows.
void popped_windows(const DockContext& c, corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::panels
