/*
 * Lookups of the per-kind preset panel state: a kind without an entry gets a thumbnail size of 40
 * and no selection, and nothing is inserted.
 */
#include "corvanthel_ui/preset_ui.hpp"

namespace corvanthel_ui::preset_panels {

float PresetUi::thumb_size_of(std::string_view kind) const {
  const auto it = thumb_size.find(std::string(kind));
  return it == thumb_size.end() ? 40.0f : it->second;
}

std::optional<std::string> PresetUi::selected_of(std::string_view kind) const {
  const auto it = selected.find(std::string(kind));
  if (it == selected.end()) return std::nullopt;
  return it->second;
}

}  // namespace corvanthel_ui::preset_panels
