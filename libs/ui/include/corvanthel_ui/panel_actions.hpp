// The commands a panel's controls and rows queue while it draws.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"

namespace corvanthel_ui::panels {

// (id, parameters) in the order queued; null parameters run the id as a menu item.
using PanelActions = std::vector<std::pair<std::string, corvanthel_base::json::Value>>;

}  // namespace corvanthel_ui::panels
