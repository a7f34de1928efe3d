// The Brushes tab of the Brush Settings window: the brush presets by group, searched, folded,
// picked, dragged between groups, renamed, deleted, saved and imported. What the user does with
// the list is queued while it is drawn and dispatched after it. Interface thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Ui;
class Response;
}  // namespace corvanthel_uikit

namespace corvanthel_paint::brush {
struct BrushPreset;
}

namespace corvanthel_ui {
struct BrushesPanelState;
}

namespace corvanthel_ui::brushes_tab {

using corvanthel_paint::brush::BrushPreset;

// The payload of a drag in the tab: a preset by name, or a group by key.
struct DragPreset {
  std::string name;
};
struct DragGroup {
  std::string key;
};
using BrushDrag = std::variant<DragPreset, DragGroup>;

// What the user asked for this frame, dispatched after the list is drawn.
struct ApplyPreset {
  std::string name;
  friend bool operator==(const ApplyPreset&, const ApplyPreset&) = default;
};
struct ToggleGroup {
  std::string label;
  friend bool operator==(const ToggleGroup&, const ToggleGroup&) = default;
};
struct MovePreset {
  std::string name;
  std::string group;
  std::optional<std::size_t> index;
  friend bool operator==(const MovePreset&, const MovePreset&) = default;
};
struct MoveGroup {
  std::string group;
  std::string before;
  friend bool operator==(const MoveGroup&, const MoveGroup&) = default;
};
struct Rename {
  std::string target;
  std::string text;
  bool is_group = false;
  friend bool operator==(const Rename&, const Rename&) = default;
};
struct DeletePreset {
  std::string name;
  friend bool operator==(const DeletePreset&, const DeletePreset&) = default;
};
struct DeleteGroup {
  std::string group;
  friend bool operator==(const DeleteGroup&, const DeleteGroup&) = default;
};
using Action =
    std::variant<ApplyPreset, ToggleGroup, MovePreset, MoveGroup, Rename, DeletePreset, DeleteGroup>;

// Draws the tab into `ui` and sends what the user did as commands; its import button calls
// `open_file` (the Open panel).
void show(const EditContext& c, corvanthel_uikit::Ui& ui, const std::function<void()>& open_file);
// Runs the queue in order: the tab's own state changes, and the preset commands (a failure goes
// to the status line and the next action runs).
void apply(const EditContext& c, BrushesPanelState& state, std::vector<Action> queue);

// Where a preset dragged onto the preset `target` lands: `target`'s group and the index the
// dragged preset takes among that group's presets (after `target` when `after`) once taken out
// of its old place; none when no preset is named `target`.
[[nodiscard]] std::optional<std::pair<std::string, std::size_t>> drop_target(
    std::span<const BrushPreset> presets, std::string_view dragged, std::string_view target,
    bool after);
// The group string commands use for the group shown as `label`: "My Brushes" stands for the
// ungrouped presets unless some preset's group is literally "My Brushes".
[[nodiscard]] std::string group_key(std::span<const BrushPreset> presets, std::string_view label);

// The interactions of one preset row (`grid` false) or tile: drag, drop, click, context menu.
void preset_interactions(corvanthel_uikit::Ui& ui, const corvanthel_uikit::Response& r,
                         const BrushPreset& preset, std::span<const BrushPreset> presets,
                         bool grid, BrushesPanelState& state, std::vector<Action>& queue);
// The interactions of a group header shown as `label` with key `key`.
void group_header(corvanthel_uikit::Ui& ui, const corvanthel_uikit::Response& r,
                  std::string_view label, std::string_view key, BrushesPanelState& state,
                  std::vector<Action>& queue);
// The rename bar while a rename is under way; true when it asks to close.
bool rename_bar(corvanthel_uikit::Ui& ui, BrushesPanelState& state, std::vector<Action>& queue);

}  // namespace corvanthel_ui::brushes_tab
