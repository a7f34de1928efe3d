// The preset state: the preset lists other than the brushes', each an ordered list of named
// groups in display order, with the selected pattern, the user's default parameters of the layer
// effects and the change counter; and the two lookups every grouped kind shares. The session
// holds one, read and changed on its thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/presets/clone_source.hpp"
#include "corvanthel_engine/presets/gradients.hpp"
#include "corvanthel_engine/presets/shapes.hpp"
#include "corvanthel_engine/presets/styles.hpp"
#include "corvanthel_engine/presets/tools.hpp"

namespace corvanthel_engine::presets {

namespace json = corvanthel_base::json;

// One named group of presets. Neither group nor item names need be unique; a group may be
// empty.
template <typename T>
struct Group {
  std::string name;
  std::vector<T> items;
  friend bool operator==(const Group&, const Group&) = default;
};

// The name a lookup compares: a pattern group's item is the pattern's id itself, a preset
// record's is its `name`.
inline const std::string& item_name(const std::string& id) { return id; }
template <typename T>
const std::string& item_name(const T& item) {
  return item.name;
}

// Where an item lies: its group's index and its index in the group.
struct Position {
  std::size_t group = 0;
  std::size_t item = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// The first item named `name` (exactly, case and blanks counting) in the groups named `group`,
// searched in list order (every group of that name), or in every group without one.
template <typename T>
[[nodiscard]] std::optional<Position> find(const std::vector<Group<T>>& groups,
                                           std::string_view name,
                                           std::optional<std::string_view> group) {
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (group && groups[g].name != *group) continue;
    const std::vector<T>& items = groups[g].items;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (item_name(items[i]) == name) return Position{g, i};
  }
  return std::nullopt;
}

// The first group named `group`, appended empty at the end when there is none; without a name
// the first group, an empty "Presets" made when the list is empty.
template <typename T>
std::size_t group_index(std::vector<Group<T>>& groups, std::optional<std::string_view> group) {
  if (!group) {
    if (groups.empty()) groups.push_back(Group<T>{"Presets", {}});
    return 0;
  }
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (groups[g].name == *group) return g;
  groups.push_back(Group<T>{std::string(*group), {}});
  return groups.size() - 1;
}

struct PresetState {
  std::vector<Group<gradients::GradientPreset>> gradients;
  // The gradient the Gradient tool paints with and the gradient commands default to.
  gradients::GradientPreset gradient{
      "Foreground to Background",
      {{0.0f, gradients::Foreground{}}, {1.0f, gradients::Background{}}},
      {}};
  std::vector<Group<styles::StylePreset>> styles;
  std::vector<Group<shapes::ShapePreset>> shapes;
  // One flat list, in display order.
  std::vector<tools::ToolPreset> tool_presets;
  // The grouping of the pattern library: each item is a pattern's id.
  std::vector<Group<std::string>> pattern_groups;
  std::optional<std::string> selected_pattern;
  // Per layer-effect kind, the parameters the user made its default.
  std::map<std::string, json::Value, std::less<>> layer_defaults;
  // The clone sources, the active one and the overlay: no list, and no change counts.
  std::array<CloneSource, kCloneSlots> clone_sources{};
  std::size_t active_clone = 0;
  CloneOverlay clone_overlay;
  // One more for every change of a list, of the defaults or of the selected pattern.
  std::uint64_t revision = 0;

  // The state a session starts with: each kind's built-in library, the rest at its default.
  [[nodiscard]] static PresetState initial();
  // The member "presets" of the preferences file: every list whole, with the session's custom
  // shapes (`custom_shapes`, already in their JSON form) beside them.
  [[nodiscard]] json::Value to_json(json::Value custom_shapes) const;
  friend bool operator==(const PresetState&, const PresetState&) = default;
};

}  // namespace corvanthel_engine::presets
