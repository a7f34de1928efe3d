// The right dock's layout record: the six panel groups with their keys and heights, and the
// layout of their column (order, collapsed, floating, user heights) with its JSON form and the
// column's normalised order and heights. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"

namespace corvanthel_ui::dock {

// The groups in declaration order: the column's default order and the order groups compare in.
enum class Group : std::uint8_t { Color, Properties, Character, Navigator, History, Layers };

// A group's key (its only name in JSON and in command ids) and its heights in points.
struct GroupRow {
  Group group;
  std::string_view key;
  float default_height;
  float compact_min;
  float hard_min;
};
inline constexpr std::array<GroupRow, 6> GROUPS = {{
    {Group::Color, "color", 190.0f, 130.0f, 80.0f},
    {Group::Properties, "properties", 250.0f, 160.0f, 80.0f},
    {Group::Character, "character", 270.0f, 160.0f, 80.0f},
    {Group::Navigator, "navigator", 210.0f, 140.0f, 80.0f},
    // History's list shows six steps at its height and four at its compact minimum: below the
    // document's row and above the footer, 130 points held hardly two.
    {Group::History, "history", 280.0f, 220.0f, 80.0f},
    {Group::Layers, "layers", 320.0f, 200.0f, 140.0f},
}};
// No group is ever given more than this, except the one that fills the column.
inline constexpr float kMaxHeight = 4000.0f;
// The gap between two groups of the column.
inline constexpr float kGap = 6.0f;

[[nodiscard]] const GroupRow& row(Group g);
[[nodiscard]] std::string_view name(Group g);  // the key
// The group whose key is exactly `key`; none for any other text.
[[nodiscard]] std::optional<Group> from_key(std::string_view key);

// One group with the height the column gives it.
using GroupHeight = std::pair<Group, float>;

struct DockLayout {
  std::vector<Group> order;        // the user's order; may be partial or hold repeats
  std::map<Group, float> heights;  // heights the user gave or a resize froze
  std::vector<Group> collapsed;    // shown as their header only
  std::vector<Group> floating = default_floating();  // in windows of their own

  // Properties and History, which start in windows of their own.
  [[nodiscard]] static std::vector<Group> default_floating();

  // All six groups once: `order` with its repeats dropped, then each missing group, in
  // declaration order, directly after the lowest-placed of the groups declared before it (at
  // the end when none of them is placed).
  [[nodiscard]] std::vector<Group> column_order() const;
  // The height of each of `shown` (in column order) in `available` points, collapsed groups
  // `header` high; the last expanded group fills what is left.
  [[nodiscard]] std::vector<GroupHeight> heights_for(std::span<const Group> shown, float available,
                                                     float header) const;
  // Puts `group` directly before `before` in the normalised order, at the end without one.
  void move_group(Group group, std::optional<Group> before);

  // {"order", "heights", "collapsed", "floating"}; a height that is not finite as null.
  [[nodiscard]] corvanthel_base::json::Value to_value() const;
  // The object form (or the array of the four fields in that order). Missing members read as
  // empty, "floating" too; an unknown group, a height that is not a number or a repeated member
  // fails the whole read.
  [[nodiscard]] static corvanthel_base::json::Result<DockLayout> deserialize(
      const corvanthel_base::json::Value& v);

  friend bool operator==(const DockLayout&, const DockLayout&) = default;
};

}  // namespace corvanthel_ui::dock
