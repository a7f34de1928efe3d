// Tool presets: a named snapshot of one tool with its options (the brush, a foreground colour
// and whatever the interface keeps), in one flat list. Plain values.
#pragma once

#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"

namespace corvanthel_engine::presets::tools {

struct ToolPreset {
  std::string name;
  // As its creator spelled it, trimmed; compared through `norm`.
  std::string tool;
  // Null when a stored preset has none; "brush" and "foreground" are applied on selection, the
  // rest is the interface's.
  corvanthel_base::json::Value options;
  friend bool operator==(const ToolPreset&, const ToolPreset&) = default;
};

// The form two tool names are compared in: ASCII letters lower-cased, spaces, underscores and
// hyphens dropped, and every trailing "tool" removed ("Clone Stamp Tool" is "clonestamp").
[[nodiscard]] std::string norm(std::string_view tool);

}  // namespace corvanthel_engine::presets::tools
