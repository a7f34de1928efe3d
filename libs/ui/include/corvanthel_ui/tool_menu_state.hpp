// The open canvas tool menu: where it stands, the tool it was opened for and what it found at
// opening (the active path, a selection, a free transform).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "corvanthel_ui/tool.hpp"

namespace corvanthel_ui::canvas_tool_menu {

// The open menu.
struct Menu {
  std::optional<std::string> path;  // the active path's name at opening
  std::array<float, 2> pos = {0.0f, 0.0f};
  bool has_selection = false;
  bool has_path = false;
  bool transform = false;
  Tool tool = starting_tool();
  friend bool operator==(const Menu&, const Menu&) = default;
};

}  // namespace corvanthel_ui::canvas_tool_menu
