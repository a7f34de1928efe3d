// The body of a plain command form and the labels of its fields. Interface thread.
#pragma once

#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"

namespace corvanthel_uikit {
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::view_cmds {

// A form field's label from its key: the first character in upper case, every later capital
// letter turned into a space and the letter in lower case ("dontEnlarge": "Dont enlarge"),
// then translated.
[[nodiscard]] std::string label_of(std::string_view key);
// The body of a plain command form: a row for each field of `params` (the members whose keys
// do not begin with "__", in key order) by its value's kind, a checkbox, a drag field, a
// drop-down of the texts "__choices" lists under its key or a text field; nulls, lists and
// objects get none. Edits are written back in the field's kind.
void form_body(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params);

}  // namespace corvanthel_ui::view_cmds
