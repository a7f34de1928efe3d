// Shortcut texts ("Cmd+Alt+Shift+K") read into a key with modifiers, the held-tool bindings,
// and the match of a shortcut against a key and modifiers of the toolkit. Plain values; any
// thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "corvanthel_uikit/input.hpp"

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

// The key a name stands for ("Enter", "ArrowLeft", "PageDown", "K", "Digit4", "F5", "+", ...),
// for the keys the toolkit has.
[[nodiscard]] std::optional<corvanthel_uikit::Key> key_named(std::string_view name);

// Reads a shortcut text: pieces split at every "+", not trimmed; "Cmd", "Alt", "Ctrl" and
// "Shift" set modifiers anywhere, an empty piece names the Plus key, any other piece names the
// key, and the last such piece decides. None without a key, and for keys the toolkit does not
// report (Copy, Cut, Paste, Colon, Pipe, F13 and up, ...).
[[nodiscard]] std::optional<Shortcut> parse(std::string_view text);

// The tools active only while their keys are held: id, label, default shortcut.
struct TemporaryTool {
  std::string_view id, label, shortcut;
};
inline constexpr std::array<TemporaryTool, 3> TEMPORARY_TOOLS = {{
    {"tools.temporary.hand", "Hand Tool (hold)", "Space"},
    {"tools.temporary.zoomIn", "Zoom In (hold, drag to scrub)", "Cmd+Space"},
    {"tools.temporary.zoomOut", "Zoom Out (hold)", "Cmd+Alt+Space"},
}};

// Whether a key event with `modifiers` is `s`: the same key, and exactly the modifiers it asks
// for (the platform command key stands for Ctrl on Linux).
[[nodiscard]] bool key_matches(const Shortcut& s, corvanthel_uikit::Key key,
                               corvanthel_uikit::Modifiers modifiers);

}  // namespace corvanthel_ui::shortcuts
