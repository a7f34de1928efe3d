// The command palette: a search box over the whole window that ranks every visible menu command
// and every tool by a fuzzy score of the typed query, shows the best twelve and runs the chosen
// one from the keyboard or the pointer. Opened and closed through `UiState::palette_open`.
// Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/menus.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui::palette {

// One candidate row: a menu command id, or "tool:" and a tool's identifier.
struct PaletteEntry {
  std::int32_t score = 0;
  std::string id;
  std::string label;
  std::optional<std::string> detail;
  bool enabled = false;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// The greedy fuzzy score of `query` in `text`, compared after full Unicode lower-casing: 1 per
// matched character, 8 instead when it follows the previous match, 5 more at the start or
// after a space, less a point per 8 characters of the text; none when `query` is not a
// subsequence. The empty query scores 0.
[[nodiscard]] std::optional<std::int32_t> fuzzy_score(std::string_view query,
                                                      std::string_view text);
// The rows `query` gives now, best first, at most twelve.
[[nodiscard]] std::vector<PaletteEntry> entries(const MenusView& view, std::string_view query);
// Draws the palette while `palette_open` is set, handles its keys and runs the chosen entry.
void show(const menus::MenuRunContext& c, corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::palette
