// The window system's move of a window with the pointer and its native handle, kept apart from
// the toolkit's headers because the X11 headers define names such as `None` and `Status` as
// macros.
#pragma once

#include "corvanthel_uikit_sdl/window.hpp"

struct SDL_Window;

namespace corvanthel_uikit_sdl {

// Asks the window manager to move `window` with the pointer from where it is now; nothing on a
// window system that has no such request.
void start_move(SDL_Window* window);

// What SDL says of the window's system: on X11 the display's name and the window's id.
[[nodiscard]] NativeWindow native_window(SDL_Window* window);

}  // namespace corvanthel_uikit_sdl
