// Keyboard shortcuts: the bindable items (every command record in table order, then the three
// temporary tools held down by a key), their effective bindings under the user's overrides, and
// the rows the shortcut editor and automation clients list.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"

namespace corvanthel_engine::shortcuts {

// The user's overrides: item id to shortcut text, ordered by id; an empty text removes the
// binding.
using Overrides = std::map<std::string, std::string, std::less<>>;

// One thing a shortcut can run.
struct BindableItem {
  std::string_view id;
  std::string_view label;
  std::span<const std::string_view> menu;
  std::optional<std::string_view> shortcut;  // the default
  bool hold = false;                         // a temporary tool, active while its key is held
};

// The command records in table order, then "tools.temporary.hand", ".zoomIn" and ".zoomOut".
[[nodiscard]] std::vector<BindableItem> bindable_items();

// (id, shortcut) of every item with an effective shortcut, in item order: the override when
// the id has one (skipped when it is empty), else the default.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> effective_bindings(const Overrides& overrides);

// The listing rows {"id", "label", "menu", "default", "shortcut"} (plus "hold": true for the
// temporary tools). `filter` (already lower case) keeps items whose lower-cased id or label
// contains it; without a filter only overridden items are listed unless `list_all`.
[[nodiscard]] std::vector<corvanthel_base::json::Value> listing(
    const Overrides& overrides, const std::optional<std::string>& filter, bool list_all);

}  // namespace corvanthel_engine::shortcuts
