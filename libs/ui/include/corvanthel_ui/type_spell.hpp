// The Check Spelling dialog of the type tool: the engine's check of the document's type, the
// dialog's body over its state between frames and the actions of its buttons. Interface thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/type_panels_state.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui {
struct EditContext;
}

namespace corvanthel_ui::type_panels_ui {

// Starts a check and opens the dialog: {"dialog": "checkSpelling", "misspellings": [...]}, or
// the engine's refusal (nothing opened then).
[[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, std::string> open_spelling(
    const EditContext& c, bool all_layers);
// Lists the misspellings of the open dialog again; nothing without one.
void refresh_spelling(const EditContext& c);
// The dialog's body; the action the user asked for this frame, if any.
[[nodiscard]] std::optional<std::string> spell_body(corvanthel_uikit::Ui& ui, SpellDialog& dialog);
// Applies one of the dialog's actions ("done", "ignore", "ignoreAll", "relist", "change",
// "changeAll", "add").
void spell_action(const EditContext& c, std::string_view action);

}  // namespace corvanthel_ui::type_panels_ui
