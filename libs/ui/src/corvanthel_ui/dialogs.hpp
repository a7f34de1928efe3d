// The dialog host's rules for the list of open dialogs: each dialog's title and its width
// range, opening a command's dialog, and confirming a dialog by id (OK or automation), which
// removes it and carries out its action. Interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/state.hpp"

namespace corvanthel_ui::dialogs {

// The width range of a dialog's content, in points.
struct Widths {
  float min = 380.0f;
  float max = 440.0f;
  friend bool operator==(const Widths&, const Widths&) = default;
};
[[nodiscard]] Widths widths(const Dialog& dialog);

// The title before translation: a command dialog's "__label" without its trailing "…"
// ("Command" without a text label), and each other kind's own title.
[[nodiscard]] std::string title(const Dialog& dialog);
// The title as shown: translated, a command label looked up as stored, else stripped and with
// one "…" (the catalog's form of labels that open dialogs), never ending in "…".
[[nodiscard]] std::string shown_title(const Dialog& dialog);

// A plain command dialog of `command` titled by `label`: its id.
std::uint64_t open_command_dialog(UiState& ui, std::string_view command, std::string label);

// Confirms the dialog `id` as OK does: removes it and runs what it stands for. New Document
// runs "file.new" with its fields and fits the new view; About and Error answer null; a command
// dialog runs its "__command" with the fields whose keys do not begin with "__" ("dialog has no
// command" without one). "no dialog {id}" when no open dialog has that id.
CommandResult confirm(CorvanthelApp& app, std::uint64_t id);

}  // namespace corvanthel_ui::dialogs
