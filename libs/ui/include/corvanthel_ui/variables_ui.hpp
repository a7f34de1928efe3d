// The Variables dialog: its state built from a document's variables, the Define and Data Sets
// pages that edit that state inside the dialog's form every frame, and the confirmation that
// sends the definitions and data sets (and applies a data set when asked). Interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/error.hpp"

namespace corvanthel_doc::variables {
struct Variables;
}
namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui {
struct EditContext;
}

namespace corvanthel_ui::variables_ui {

// The dialog state of a document's variables: {"defs": […], "dataSets": […]}.
[[nodiscard]] corvanthel_base::json::Value to_state(
    const corvanthel_doc::variables::Variables& variables);

// The object elements of an array, in order; empty for anything else (or nothing).
[[nodiscard]] std::vector<corvanthel_base::json::Object> normalize(
    const corvanthel_base::json::Value* value);

// The navigator of the Data Sets page: back, the position label, forward, New and (with sets)
// Delete. Edits the current index and the list in place.
void data_set_nav(corvanthel_uikit::Ui& ui, std::size_t& current,
                  std::vector<corvanthel_base::json::Object>& sets);
// The navigator's label: "Data Set: " with the current set's name and its position.
[[nodiscard]] std::string nav_label(std::size_t current,
                                    const std::vector<corvanthel_base::json::Object>& sets);

// The dialog's body, drawn from and written back into `form` every frame.
void body(const EditContext& c, corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& form);

// Sends the definitions, then the data sets, then applies the set named under "__apply": the
// last result ({"defined": true} without an apply), or the first failure.
corvanthel_base::Expected<corvanthel_base::json::Value, UiError> confirm(
    const EditContext& c, const corvanthel_base::json::Object& form);

}  // namespace corvanthel_ui::variables_ui
