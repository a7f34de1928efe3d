/*
 * Opens dialogs whose values carry a "__prefsui" marker, which later identifies them and selects
 * their width.
 */
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/prefs_ui.hpp"

namespace corvanthel_ui::prefs_ui {

namespace json = corvanthel_base::json;

std::uint64_t open_kind(AppInterface& ui, std::string_view kind, std::string_view title,
                        const json::Value& fields) {
  json::Object values{{"__prefsui", kind}, {"__label", title}};
  // Given fields win over the two seeded above, so a "__label" among them replaces title; a
  // non-object adds nothing.
  if (fields.is_object())
    for (const auto& [key, value] : fields.as_object()) values.insert_or_assign(key, value);
  return ui.ui_state.open_dialog(DialogKind::Command, std::move(values));
}

// Checks presence only: a non-string marker passes here, yet width() returns nullopt for it.
bool owns(const json::Object& values) { return values.contains("__prefsui"); }

std::optional<float> width(const json::Object& values) {
  const json::Value* kind = values.find("__prefsui");
  if (kind == nullptr || !kind->is_string()) return std::nullopt;
  if (kind->as_string() == "prefs") return 780.0f;
  if (kind->as_string() == "shortcuts") return 720.0f;
  return 460.0f;
}

}  // namespace corvanthel_ui::prefs_ui
