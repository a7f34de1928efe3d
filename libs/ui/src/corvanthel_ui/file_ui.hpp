// Saving the active document back to its own file. Interface thread.
#pragma once

#include <optional>

#include "corvanthel_ui/lib.hpp"

namespace corvanthel_ui::file_ui {

// Saves the active document in place: none (not handled) when it is the open contents of a
// smart object, has no file, or its file's kind cannot be written; else what the save gave.
[[nodiscard]] std::optional<SaveResult> save_in_place(CorvanthelApp& app);

}  // namespace corvanthel_ui::file_ui
