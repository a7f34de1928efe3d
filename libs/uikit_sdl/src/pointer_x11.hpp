// Where the X server says the pointer is, kept apart from the toolkit's headers because the X11
// headers define names such as `None` and `Status` as macros.
#pragma once

#include <array>
#include <optional>

struct SDL_Window;

namespace corvanthel_uikit_sdl {

// What the window system answered about the pointer over a window.
struct PointerAnswer {
  // The pointer in the window's coordinates (its inner area's top-left corner is 0, 0); none when
  // it is on another screen.
  std::optional<std::array<int, 2>> position;
};

// Asks the X server where the pointer is relative to `window`, at the time of asking: SDL keeps
// the last position its own events brought, which a drag from another program never updates.
// None on a window system other than X11.
[[nodiscard]] std::optional<PointerAnswer> x11_pointer(SDL_Window* window);

}  // namespace corvanthel_uikit_sdl
