// The Edit › Fill dialog: a command form marked "__fill" holding what to fill with, the blend
// mode, the opacity and whether transparency is kept; it opens on the settings last confirmed
// (kept under "edit.fill" in the preferences' dialog settings) and runs "edit.fill" on OK.
// Interface thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/error.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Ui;
}
namespace corvanthel_ui {
using CommandResult = corvanthel_base::Expected<corvanthel_base::json::Value, UiError>;
}  // namespace corvanthel_ui

namespace corvanthel_ui::fill_ui {

// One choice of a drop-down: the value written and the English label.
struct Choice {
  std::string_view value, label;
};
// The nine contents in their order.
[[nodiscard]] std::span<const Choice> contents();
// The 27 blend modes from Normal to Luminosity: the mode name with a lower-case first letter.
[[nodiscard]] std::span<const Choice> modes();

// Whether a form is the Fill dialog's.
[[nodiscard]] bool owns(const corvanthel_base::json::Object& form);
// The form the dialog opens with: the defaults overlaid with the valid remembered settings.
[[nodiscard]] corvanthel_base::json::Object fields(const DocumentsView& c);
// Opens the dialog; its id.
std::uint64_t open(const EditContext& c);
// The row label cell: 112 × 22, the text right-aligned 6 from its right edge.
void label(corvanthel_uikit::Ui& ui, std::string_view text);
// Draws the dialog's rows and edits the form.
void body(const EditContext& c, corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& form);
// The parameters of "edit.fill" of a form.
[[nodiscard]] corvanthel_base::json::Object params(const corvanthel_base::json::Object& form);
// Remembers the settings and runs "edit.fill".
CommandResult confirm(const EditContext& c, const corvanthel_base::json::Object& form);

}  // namespace corvanthel_ui::fill_ui
