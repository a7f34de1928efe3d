// The application's door of chosen command ids: the automation gate, the unsaved-changes guard,
// the interface's own ids and every other id through the application's command runner; opening
// a file and applying the current workspace's panel layout. The shell's, over the application
// object. Interface thread only.
#pragma once

#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::menus {

// Carries out a command id chosen anywhere in the interface: the automation gate first, then the
// interface's own ids, dialogs of commands invoked without parameters, and every other id
// through the application's command runner. Menus, shortcuts and the palette pass an empty
// object; a result of theirs is dropped, an error is theirs to show.
[[nodiscard]] CommandResult invoke(CorvanthelApp& app, corvanthel_uikit::Context& ctx,
                                   std::string_view id, const corvanthel_base::json::Value& params);
// `invoke` without the automation gate and the unsaved-changes guard.
[[nodiscard]] CommandResult invoke_unguarded(CorvanthelApp& app, corvanthel_uikit::Context& ctx,
                                             std::string_view id,
                                             const corvanthel_base::json::Value& params);
// Opens one file: {"warnings": [...]}, or the open error.
[[nodiscard]] CommandResult open_path(CorvanthelApp& app, std::string_view path);
// Applies the current workspace's built-in panel layout.
void apply_workspace(CorvanthelApp& app);

}  // namespace corvanthel_ui::menus
