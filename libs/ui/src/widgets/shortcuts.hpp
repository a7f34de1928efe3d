// Shortcut texts ("Cmd+Alt+Shift+K"): read into a key with modifiers, shown to the user and
// matched against the key events of the toolkit; the tools held by a shortcut. Plain values;
// interface thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_uikit/input.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui::shortcuts {

// Five modifier flags and one key. `mac_command` is the toolkit's Mac-only Command flag and is
// never set by `parse`; `command` is the platform's command key (Ctrl on Linux).
struct Shortcut {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_command = false;
  bool command = false;
  corvanthel_uikit::Key key = corvanthel_uikit::Key::Space;
  friend constexpr bool operator==(const Shortcut&, const Shortcut&) = default;
};

// The key a name stands for ("Enter", "ArrowLeft", "PageDown", "K", "Digit4", "F35", "|", ...);
// names are compared exactly.
[[nodiscard]] std::optional<corvanthel_uikit::Key> key_named(std::string_view name);

// Reads a shortcut text: pieces split at every "+", not trimmed; "Cmd", "Alt", "Ctrl" and
// "Shift" set modifiers anywhere, an empty piece names the Plus key, any other piece names the
// key, and the last such piece decides. None without a key.
[[nodiscard]] std::optional<Shortcut> parse(std::string_view text);

// The display form: the modifiers as words joined by "+", the command key as "Ctrl" (once, with
// or without "Ctrl" beside it): "Cmd+Shift+S" shows as "Ctrl+Shift+S".
[[nodiscard]] std::string pretty(std::string_view text);

// The tools active only while their keys are held: id, label, default shortcut.
struct TemporaryTool {
  std::string_view id, label, shortcut;
};
inline constexpr std::array<TemporaryTool, 3> TEMPORARY_TOOLS = {{
    {"tools.temporary.hand", "Hand Tool (hold)", "Space"},
    {"tools.temporary.zoomIn", "Zoom In (hold, drag to scrub)", "Cmd+Space"},
    {"tools.temporary.zoomOut", "Zoom Out (hold)", "Cmd+Alt+Space"},
}};

// Whether a key event is `s`: the same key (Delete and Backspace stand for each other, and a
// shifted symbol for the key it is typed on), Alt equal, Shift equal unless the symbol needs it,
// and the command key or Ctrl held as the shortcut asks (an extra one is accepted).
[[nodiscard]] bool key_matches(const Shortcut& s, corvanthel_uikit::Key key,
                               corvanthel_uikit::Modifiers modifiers);
// Removes every key press of this frame that matches `s`; true when one was removed.
bool consume(corvanthel_uikit::Context& ctx, const Shortcut& s);

}  // namespace corvanthel_ui::shortcuts
