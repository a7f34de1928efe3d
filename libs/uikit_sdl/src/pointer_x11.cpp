/*
 * Queries the X server over SDL's own display connection, in one blocking round trip.
 */
#include "pointer_x11.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace corvanthel_uikit_sdl {

std::optional<PointerAnswer> x11_pointer(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL fails the query below unless this version is filled in first.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return std::nullopt;
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int buttons = 0;
  if (XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &root_x, &root_y,
                    &x, &y, &buttons) == False)
    return PointerAnswer{};
  // The position may be negative or past the window's size, as nothing clips it here.
  return PointerAnswer{std::array<int, 2>{x, y}};
}

}  // namespace corvanthel_uikit_sdl
