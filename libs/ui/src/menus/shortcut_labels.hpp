// The shortcut in force for a command id, read from the menus' tables, the engine's command
// records and the user's overrides, and the tooltips that name it. Interface thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_ui::shortcuts {

// The built-in shortcut of a command id: the extra menu rows, the engine's command records, the
// menu table, then the temporary tools; the first that has one.
[[nodiscard]] std::optional<std::string> default_shortcut(std::string_view id);
// The display text of the shortcut in force for `id`: the user's override (none when it is
// empty), else the default.
[[nodiscard]] std::optional<std::string> shortcut_label(const AppDocuments& docs,
                                                        std::string_view id);
// A tooltip naming the shortcut in force: the translated label, two spaces and the shortcut in
// parentheses; the label alone without one.
[[nodiscard]] std::string tip_label(const AppDocuments& docs, std::string_view label,
                                    std::string_view id);

}  // namespace corvanthel_ui::shortcuts
