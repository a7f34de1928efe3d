/*
 * Opens dialogs by appending them to the list in UiState, and supplies dialog names and the
 * starting fields of a new document.
 */
#include "corvanthel_ui/state.hpp"

namespace corvanthel_ui {

namespace json = corvanthel_base::json;

std::string_view name(DialogKind kind) {
  switch (kind) {
    case DialogKind::NewDocument: return "NewDocument";
    case DialogKind::About: return "About";
    case DialogKind::Command: return "Command";
    case DialogKind::Error: return "Error";
    case DialogKind::LayerStyle: return "LayerStyle";
  }
  return "Command";
}

// Returns the fresh id that identifies this dialog. The dialog keeps the value `automation` has
// now, so a later change doesn't affect it.
std::uint64_t UiState::open_dialog(DialogKind kind, json::Object fields) {
  const std::uint64_t id = take_id();
  dialogs.push_back(Dialog{id, std::move(fields), kind, automation});
  return id;
}

json::Object UiState::new_document_fields() {
  return json::Object{
      {"name", "Untitled-1"}, {"width", std::uint64_t{1920}}, {"height", std::uint64_t{1080}},
      {"mode", "rgb"},        {"depth", std::uint64_t{8}},    {"background", "white"},
  };
}

}  // namespace corvanthel_ui
