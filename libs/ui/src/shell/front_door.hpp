// The command front door: commands that need what a menu cannot give open a form filled from
// the active document; closing documents, opening and placing files, Save a Copy and the
// placeholder text of an open type session are carried out here. Interface thread.
#pragma once

#include <optional>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_ui::view_cmds {

// The command front door for a wrapped id: Close All and Close Others run at once; with
// parameters (a confirmed form) the id is not this door's (none); otherwise the id opens its
// form filled from the active document ({"dialog": id}), or opens, places or saves a copy of a
// file, or pastes placeholder text into the open type session. None where a form needs a
// document and none is open, so that the command reports its own error.
[[nodiscard]] std::optional<CommandResult> front(CorvanthelApp& app, std::string_view id,
                                                 const corvanthel_base::json::Value& params);
// Save a Copy: the save panel offered "{stem} copy.psd", the export written there:
// {"path", "warnings"}.
[[nodiscard]] CommandResult save_a_copy(CorvanthelApp& app);

}  // namespace corvanthel_ui::view_cmds
