// On X11 the move is the _NET_WM_MOVERESIZE request of the extended window manager hints, sent
// to the root window once the pointer grab of the press is let go.
#include "window_move.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace corvanthel_uikit_sdl {

void start_move(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  int x = 0, y = 0;
  (void)SDL_GetGlobalMouseState(&x, &y);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = info.info.x11.window;
  e.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = x;
  e.xclient.data.l[1] = y;
  e.xclient.data.l[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
  e.xclient.data.l[3] = Button1;
  e.xclient.data.l[4] = 1;  // asked by a normal application
  XUngrabPointer(display, CurrentTime);
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display);
}

}  // namespace corvanthel_uikit_sdl

namespace corvanthel_uikit_sdl {

NativeWindow native_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return {};
  if (info.subsystem == SDL_SYSWM_WAYLAND) return {NativeWindow::System::Wayland, {}, 0};
  if (info.subsystem != SDL_SYSWM_X11) return {};
  const char* name = XDisplayString(info.info.x11.display);
  return {NativeWindow::System::X11, name ? name : "",
          static_cast<std::uint64_t>(info.info.x11.window)};
}

}  // namespace corvanthel_uikit_sdl
