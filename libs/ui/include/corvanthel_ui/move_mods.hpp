// The Move Tool's keys and modifiers: arrow keys nudge the selected layers (or the open
// transform's box) by 1 pixel, 10 with Shift, a copy with Alt; during a Move Tool drag Shift
// locks the motion to an axis and Alt copies the layers once the pointer has really moved; a
// copy followed by its move is folded into one undo step "Duplicate + Move". Interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {

namespace move_mods {

// The Move Tool's drag record, from the press to the release.
struct MoveState {
  bool active = false;
  std::array<double, 2> origin = {0.0, 0.0};
  std::optional<std::array<double, 2>> previous;
  bool copy_pending = false;
  // The copy made during this drag: its success and the history length before it.
  std::optional<std::pair<bool, std::size_t>> copy_made;
  friend bool operator==(const MoveState&, const MoveState&) = default;
};

// The history step a copy and its move fold into.
inline constexpr const char* kFoldedLabel = "Duplicate + Move";
// The angle from the locked axis past which a Shift-drag changes axis: 53 degrees.
inline constexpr double kAxisHysteresis = 0.9250245035569946;

// Handles this frame's arrow-key presses for the Move Tool or an open transform: one nudge per
// frame, for the first key (Left, Right, Up, Down) and the most specific modifier pattern that
// took a press. True when a press was handled.
bool arrow_keys(const EditContext& c, corvanthel_uikit::Context& ctx);
// Moves the transform box (no command), or the selected layers by (dx, dy) with an optional copy
// folded into one step.
void nudge(const EditContext& c, bool copy, double dx, double dy);
// Runs "layer.duplicate": (success, the history length before it).
std::pair<bool, std::size_t> duplicate(const EditContext& c);
// Where the dragged content goes for the pointer at `target`: locked to an axis with Shift, and
// a copy made the first time the pointer is two screen points from the press.
std::array<double, 2> drag_to(const EditContext& c, std::array<double, 2> target, bool shift);
// Purges the states after the copy until one remains after history length `n`, and names it.
void fold_history(const EditContext& c, std::size_t n);

}  // namespace move_mods
}  // namespace corvanthel_ui
