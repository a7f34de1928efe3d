// Tools held by keys: while Space (Hand), Cmd+Space (Zoom In) or Cmd+Alt+Space (Zoom Out) or
// their overrides are down, the canvas acts as if that tool were selected. Called once per
// frame on the interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui::hold_keys {

enum class Temporary : std::uint8_t { Hand, ZoomIn, ZoomOut };

// The user's shortcut override for a binding id: none when there is none (the default is in
// force), an empty text when the user removed the shortcut.
using Overrides = std::function<std::optional<std::string>(std::string_view id)>;

// The held tool that the keys down now select: the first matching binding in the order Hand,
// Zoom In, Zoom Out, replaced by a later one only when that requires more modifiers. None while
// a widget has keyboard focus.
[[nodiscard]] std::optional<Temporary> held_tool(const corvanthel_uikit::Context& ctx,
                                                 const Overrides& overrides);
// The held tool in force for this frame: one engaged while the primary button is down stays
// until the button is released; with `suppress`, keys engage nothing new.
[[nodiscard]] std::optional<Temporary> for_frame(corvanthel_uikit::Context& ctx,
                                                 const Overrides& overrides, bool suppress);
// Whether the Hand binding's key is down (its modifiers are not considered).
[[nodiscard]] bool reposition_held(const corvanthel_uikit::Context& ctx,
                                   const Overrides& overrides);

}  // namespace corvanthel_ui::hold_keys
