// The interface's side of the preset store: once per frame, without waiting, the store that
// opens on its worker thread at start-up joins the session when it arrives, and its problems
// reach the status line.
#pragma once

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_ui {

// Polls the opening store once. When it arrives it is attached to the session and the status
// line shows the first of the texts the attach answers ("{} (+{} more brush preset warnings)"
// when there were others); later, the first of the write problems the attached store collected.
// Once nothing is opening any more, `app.presets` looks at the session's preset groups, so the
// stock libraries import.
void poll_preset_store(const DocumentsContext& c);

}  // namespace corvanthel_ui
