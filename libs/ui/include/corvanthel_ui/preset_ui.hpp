// The state the preset panels share: the chosen custom shape, the rename under way, the
// thumbnail sizes, folded groups and selections by kind, and which preset windows are open.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvanthel_ui::preset_panels {

// The preset or group whose name a browser or the Tool Presets panel is editing: `key` is an
// item id, or "group:" and a group name; `text` is the edit buffer.
struct RenameState {
  std::string kind;
  std::string key;
  std::string text;
  friend bool operator==(const RenameState&, const RenameState&) = default;
};

// The state all preset panels share; created empty (every window closed), never saved.
struct PresetUi {
  std::string custom_shape;  // what the Custom Shape tool draws; empty: none picked yet
  std::optional<RenameState> renaming;
  std::map<std::string, float> thumb_size;      // by kind; absent: 40
  std::set<std::string> collapsed;              // kind + "/" + group: open state reversed
  std::map<std::string, std::string> selected;  // by kind: the selected item id
  bool styles_open = false;
  bool shapes_open = false;
  bool tool_presets_open = false;
  bool clone_source_open = false;
  bool current_tool_only = false;
  friend bool operator==(const PresetUi&, const PresetUi&) = default;

  [[nodiscard]] float thumb_size_of(std::string_view kind) const;
  [[nodiscard]] std::optional<std::string> selected_of(std::string_view kind) const;
};

}  // namespace corvanthel_ui::preset_panels
