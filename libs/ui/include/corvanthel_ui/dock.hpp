// The right-hand dock's arrangement without its drawing: the six panel groups, the layout of
// their column (order, collapsed, floating, user heights) with its JSON form, the column's
// normalised order and heights, the splitter rule, moving a group, the icon rail's click,
// revealing a group, and applying, writing and restoring the stored arrangement. Interface
// thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_ui/dock_layout.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {
struct UiState;
struct Panels;
struct DockTabs;
}  // namespace corvanthel_ui

namespace corvanthel_ui::dock {

// The group's visibility flag among the panel flags.
[[nodiscard]] bool& panel_flag(Panels& panels, Group g);
// The group's active tab among the dock tabs.
[[nodiscard]] std::uint32_t& tab_slot(DockTabs& tabs, Group g);

// A splitter drag of `delta` points below item `index` of this frame's `heights_for`: that
// group and the next expanded one trade height within their hard minimums; every other
// expanded group but the fill group keeps the height it had on screen.
void resize(DockLayout& layout, std::span<const GroupHeight> items, std::size_t index, float delta);
// The icon rail's click on `group`: a floating group's window shows or hides; a hidden group
// comes back expanded; a shown docked group collapses or expands.
void rail_click(UiState& ui, Group group);
// Shows the group's panel, expanded.
void reveal(UiState& ui, Group group);
// Takes "panels", "dockTabs" and "dock" of a stored arrangement, each on its own; what cannot
// be read leaves its part unchanged.
void apply(UiState& ui, const corvanthel_base::json::Value& stored);
// The arrangement as the preference "panelLayout" stores it.
[[nodiscard]] corvanthel_base::json::Value stored_form(const UiState& ui);
// Writes the arrangement into "panelLayout" when it changed, unless a pointer button is held
// or workspace changes are not remembered.
void persist(const DocumentsContext& c, const corvanthel_uikit::Context& ctx);
// Applies the stored "panelLayout" and its workspace name, when workspace changes are
// remembered.
void restore(const DocumentsContext& c);

}  // namespace corvanthel_ui::dock

namespace corvanthel_ui::panels {

inline constexpr float kMinDockWidth = 250.0f;
inline constexpr float kMaxDockWidth = 520.0f;
// Asks the dock column to take `width` points at its next layout, once: kept to 250..520, 250
// for a width that is not finite.
void request_dock_width(corvanthel_uikit::Context& ctx, float width);
// The width asked for since the dock column last took one, taken out of the request.
[[nodiscard]] std::optional<float> take_dock_width(corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::panels
