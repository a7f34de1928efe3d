// The house drop-down for every choice among fixed values: a combo box of a given width whose
// shown value and entries are translated when drawn. Values compare with `==` (floats exactly,
// texts by their bytes). Interface thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::widgets {

struct DropdownEntry {
  std::string_view label;    // English
  std::string_view tooltip;  // English; empty for none
  bool current = false;
};

// Draws the drop-down over prepared entries; the index of the entry picked this frame.
std::optional<std::size_t> dropdown_entries(corvanthel_uikit::Ui& ui, std::string_view id,
                                            std::span<const DropdownEntry> entries, float width);

// Options: a list of (value, English label) pairs. True when the user picked an entry this
// frame, also the one already current.
template <class T, class Options>
bool dropdown(corvanthel_uikit::Ui& ui, std::string_view id, T& value, const Options& options,
              float width) {
  std::vector<DropdownEntry> entries;
  entries.reserve(std::size(options));
  for (const auto& [v, label] : options) entries.push_back({label, {}, v == value});
  const auto picked = dropdown_entries(ui, id, entries, width);
  if (picked) value = std::data(options)[*picked].first;
  return picked.has_value();
}

// Options as (English label, value, English tooltip).
template <class T>
struct TooltipOption {
  std::string_view label;
  T value;
  std::string_view tooltip;
};
template <class T, class Options>
bool dropdown_with_tooltips(corvanthel_uikit::Ui& ui, std::string_view id, T& value,
                            const Options& options, float width) {
  std::vector<DropdownEntry> entries;
  entries.reserve(std::size(options));
  for (const auto& o : options) entries.push_back({o.label, o.tooltip, o.value == value});
  const auto picked = dropdown_entries(ui, id, entries, width);
  if (picked) value = std::data(options)[*picked].value;
  return picked.has_value();
}

}  // namespace corvanthel_ui::widgets
