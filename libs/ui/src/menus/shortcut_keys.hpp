// The frame's keys before and after the toolkit sees them: the window's clipboard events turned
// into key presses, and the presses handed out in their fixed order. Interface thread.
#pragma once

#include <utility>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/menus.hpp"

namespace corvanthel_uikit {
class Context;
struct RawInput;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::shortcuts {

// What the frame's keys work on: what a tool edits with the canvases a finished gesture draws
// on, the shell's door (ending a free transform) and how a bound shortcut runs.
struct KeysContext {
  GestureContext gesture;
  ShellDoor& shell;
  menus::MenuRunContext menus;
  KeysContext(const GestureContext& g, ShellDoor& s, menus::MenuRunContext run)
      : gesture(g), shell(s), menus(std::move(run)) {}
  KeysContext(CorvanthelApp& app);  // NOLINT: a narrowing view
};

// Before the toolkit sees the frame's input: turns the window's Copy, Cut and Paste events back
// into presses of C, X and V with the held modifiers, so that they reach the bindings like any
// key, and makes up the press of a Ctrl+V the window swallowed. With `skip` (a text field or the
// type tool has the keys) the events are left to the text.
void clipboard_keys(corvanthel_uikit::Context& ctx, bool skip, corvanthel_uikit::RawInput& input);
// The frame's keys, handed out in a fixed order: open menus own them all; then open editing
// sessions, arrow nudging, the bindings, pending outlines, tool letters and the digit keys.
void handle(const KeysContext& c, corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::shortcuts
