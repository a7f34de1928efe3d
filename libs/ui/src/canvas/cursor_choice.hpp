// What a tool's cursor over the document is made of: the system cursor shape the window shows,
// or a cursor the canvas draws itself (a tool icon, the brush outline, a crosshair), and
// everything the choice of it reads. The tools' rows give a choice from these inputs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "corvanthel_ui/tool.hpp"
#include "corvanthel_uikit/output.hpp"
#include "corvanthel_uikit/types.hpp"
#include "state/hold_keys.hpp"

namespace corvanthel_ui::canvas_cursor {

// What the canvas draws at the pointer besides the system cursor.
enum class Drawn : std::uint8_t { Nothing, Icon, MarkedIcon, Arrow, Crosshair, BrushTip };

struct Choice {
  // The window's cursor this frame; none leaves the toolkit's default.
  std::optional<corvanthel_uikit::CursorIcon> icon;
  Drawn drawn = Drawn::Nothing;
  float size = 0.0f;           // icon size in points
  corvanthel_uikit::Vec2 hot;  // hot spot as a fraction of the icon size
  float crosshair = 0.0f;      // half-length of a drawn crosshair (0: none)
  float radius = 0.0f;         // the brush outline's radius in points
  bool badge = false;          // the badge and the line preview follow
};

// Everything the choice reads.
struct Inputs {
  Tool tool = starting_tool();  // the effective tool
  std::optional<hold_keys::Temporary> held;
  bool over_canvas = false;
  std::optional<corvanthel_uikit::CursorIcon> guide;  // a guide under the pointer
  std::optional<std::uint8_t> drag_kind;              // the drag in progress
  std::uint8_t hover_kind = 2;                        // what a press here would do
  bool alt_eyedropper = false;
  bool resize_drawn = false;
  bool alt = false;       // live or held
  bool live_alt = false;  // the key itself
  bool ctrl = false;
  bool hand_dragging = false;
  std::string painting = "normalTip";
  bool crosshair_in_tip = false;
  bool only_crosshair_while_painting = false;
  bool other_precise = false;
  // The current brush's diameter in document pixels and hardness, when a brush is known.
  std::optional<std::array<float, 2>> brush;
  float zoom = 1.0f;
};

}  // namespace corvanthel_ui::canvas_cursor
