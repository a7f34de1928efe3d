// OS windows on SDL2 with one shared OpenGL 4.5 core context, and the event loop that turns
// SDL's events into the toolkit's raw input: keyboard, mouse, wheel, text input and IME
// composition, clipboard text, file drops, cursor shapes, high-DPI scale, a repaint request that
// any thread may send, and waiting for events with a time-out.
//
// Threads: everything here runs on the interface thread, except `RepaintHandle::request`.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_gfx/gfx.hpp"
#include "corvanthel_uikit/input.hpp"
#include "corvanthel_uikit/output.hpp"
#include "corvanthel_uikit_sdl/error.hpp"

namespace corvanthel_uikit_sdl {

struct WindowOptions {
  std::string title = "Ondrel";
  int width = 1280;  // points
  int height = 800;
  bool hidden = false;
  bool resizable = true;
  // The smallest inner size the window system lets the user make it, in points; none: no limit.
  int min_width = 0;
  int min_height = 0;
};

// The window system's own handle of a window, for the bridges that read its events themselves
// (the tablet's pen events): on X11 the display's name and the window's id.
struct NativeWindow {
  enum class System : std::uint8_t { X11, Wayland, Other };
  System system = System::Other;
  std::string display;
  std::uint64_t id = 0;
};

// One OS window. The first window creates the GL context; later ones draw with the same context
// (`make_current` binds it to this window).
class Window final : public corvanthel_gfx::GlContext {
 public:
  // Opens the main window (`share` empty) or an extra window drawing with `share`'s context.
  [[nodiscard]] static corvanthel_base::Expected<std::shared_ptr<Window>, SdlError> open(
      const WindowOptions& options, const std::shared_ptr<Window>& share = nullptr);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  [[nodiscard]] bool make_current() override;
  void swap_buffers() override;
  [[nodiscard]] std::array<std::uint32_t, 2> drawable_size() const override;

  // Size in points and physical pixels per point.
  [[nodiscard]] std::array<float, 2> size_points() const;
  [[nodiscard]] float pixels_per_point() const;
  [[nodiscard]] std::uint32_t id() const;
  void set_title(const std::string& title);
  // Where the window system's pointer is over the window's content, in points from its top-left
  // corner; none when the pointer is outside it or the window is hidden or minimised.
  [[nodiscard]] std::optional<std::array<float, 2>> pointer_position() const;
  [[nodiscard]] NativeWindow native() const;

  struct Impl;

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The GPU device for drawing into `window`: the best-ranked adapter of its context.
[[nodiscard]] corvanthel_base::Expected<corvanthel_gfx::Device, corvanthel_gfx::Error>
request_device(const std::shared_ptr<Window>& window, const std::string& label);

// Wakes the event loop from any thread.
class RepaintHandle {
 public:
  void request() const;
  std::uint32_t event_type = 0;
};

// Collects events per window and applies the toolkit's platform output.
class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  // The window system's event watch holds the loop's button state.
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  // Waits until an event arrives or `timeout_seconds` pass (none: no limit; 0: do not wait),
  // then takes every pending event. Returns true when something arrived.
  bool wait(std::optional<double> timeout_seconds);
  // The input gathered for `window` since the last call, with its size, scale and time.
  [[nodiscard]] corvanthel_uikit::RawInput take_input(const Window& window);
  // Queues an event for `window`'s next input (the renderer's screenshots).
  void push(const Window& window, corvanthel_uikit::Event event);
  // Cursor, clipboard, text input and its IME rectangle, URL opening; window commands. Text
  // input is on while a text field has the focus, and from a pointer press on (a press may give
  // a field the focus, and the keys typed at once after the click come with it) until a frame
  // has read the press and its release and no field took the focus.
  void apply(Window& window, const corvanthel_uikit::PlatformOutput& output,
             float pixels_per_point);
  void apply(Window& window, const std::vector<corvanthel_uikit::ViewportCommand>& commands);
  // A window's close button, or the last window's, was pressed.
  [[nodiscard]] bool close_requested(const Window& window) const;
  // Adds the extra windows' input to the main window's `input` (and says that this backend
  // opens extra windows): their events, sizes, focus and close requests.
  void add_viewport_input(
      corvanthel_uikit::RawInput& input,
      const std::vector<std::pair<corvanthel_uikit::ViewportId, std::shared_ptr<Window>>>& windows);
  // Drops what was gathered for a window that is being closed.
  void forget(const Window& window);
  [[nodiscard]] bool quit_requested() const { return quit_; }
  [[nodiscard]] RepaintHandle repaint_handle() const { return {repaint_type_}; }

 private:
  struct Pending {
    std::vector<corvanthel_uikit::Event> events;
    bool close = false;
    bool composing = false;
  };
  void translate(const void* sdl_event);
  std::map<std::uint32_t, Pending> pending_;
  std::uint32_t repaint_type_ = 0;
  bool quit_ = false;
  std::optional<corvanthel_uikit::CursorIcon> cursor_;
  std::array<void*, 16> cursors_{};
  bool text_input_ = false;  // a text field has the focus

 public:
  // The pointer buttons as the window system's events tell them, watched as they come in.
  struct ButtonWatch;

 private:
  std::unique_ptr<ButtonWatch> buttons_;
};

}  // namespace corvanthel_uikit_sdl
