// One hidden 320 × 240 window shared by the tests of this executable, and a fresh device on it.
#pragma once

#include "corvanthel_gfx/gfx.hpp"
#include "corvanthel_uikit_sdl/window.hpp"

namespace sdl_test {

inline std::shared_ptr<corvanthel_uikit_sdl::Window> shared_window() {
  static auto window = [] {
    auto w = corvanthel_uikit_sdl::Window::open({.title = "uikit_sdl tests",
                                                 .width = 320,
                                                 .height = 240,
                                                 .hidden = true,
                                                 .resizable = false});
    return w ? *w : nullptr;
  }();
  return window;
}

inline corvanthel_gfx::Device new_device() {
  auto window = shared_window();
  auto device = window ? corvanthel_uikit_sdl::request_device(window, "uikit_sdl tests")
                       : std::unexpected(corvanthel_gfx::Error{});
  return device ? *device : corvanthel_gfx::Device{};
}

}  // namespace sdl_test
