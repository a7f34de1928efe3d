// The colour picker dialog that ends in a command: the toolkit's picker without alpha, OK and
// Cancel; on OK the command runs with the chosen "color" ("#rrggbb") added to its parameters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::color_picker_ui {

// Opens the dialog titled `title` at `rgb`; gives its id.
std::uint64_t open_for_command(UiState& ui, std::string title, const std::array<float, 3>& rgb,
                               std::string_view command,
                               const corvanthel_base::json::Object& params);
// The dialog's body: the picker on "color", and the buttons that end it through "__outcome".
void body(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& fields);

}  // namespace corvanthel_ui::color_picker_ui
