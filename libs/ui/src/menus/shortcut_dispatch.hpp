// Bound shortcuts: the list of (id, shortcut) bindings built from the tables, the engine's
// command records and the user's overrides, the dispatch of the frame's matching presses, and
// the status-line explanation of a shortcut whose command cannot run now. Interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/menus.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui::shortcut_dispatch {

struct Binding {
  std::string id;
  shortcuts::Shortcut shortcut;
  friend bool operator==(const Binding&, const Binding&) = default;
};

// Bindings beyond the tables' own shortcuts.
struct ExtraBinding {
  std::string_view id;
  std::string_view shortcut;
};
inline constexpr std::array<ExtraBinding, 1> EXTRA_BINDINGS = {{{"edit.fill", "Shift+Backspace"}}};

// Who has the keyboard: nobody, a widget that is no text field, or a text field.
enum class Focus : std::uint8_t { Free, Widget, Text };

// The bindings in the order keys try them: most modifiers first, then build order. No two
// bindings share a shortcut: the first source of one keeps it.
[[nodiscard]] std::vector<Binding> bindings(const AppDocuments& docs);
// `bindings` as the last call with `ctx` built them, or built again when the preferences'
// revision moved: overrides edited without a door of the engine go unseen.
[[nodiscard]] std::shared_ptr<const std::vector<Binding>> kept_bindings(
    const AppDocuments& docs, corvanthel_uikit::Context& ctx);
// Takes the frame's presses that match a binding out of the input and dispatches each, until a
// dispatch opens or closes a modal state; true when one was dispatched.
bool dispatch_pressed(const menus::MenuRunContext& c, corvanthel_uikit::Context& ctx, Focus focus,
                      bool type_editing);
// Runs `id` through the menu door, or says in the status line why it is not available.
void dispatch(const menus::MenuRunContext& c, corvanthel_uikit::Context& ctx, std::string_view id);
// Why `id` cannot run now, as a lower-case sentence.
[[nodiscard]] std::string disabled_reason(const MenusView& view, std::string_view id);

}  // namespace corvanthel_ui::shortcut_dispatch
