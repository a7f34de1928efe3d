#include "icon_table.hpp"

namespace corvanthel_ui::icons {

// The artwork has not been added yet: every icon falls back to an empty image until it is.
std::span<const IconEntry> icon_table() { return {}; }

}  // namespace corvanthel_ui::icons
