#include "corvanthel_uikit_sdl/window.hpp"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "pointer_x11.hpp"
#include "window_move.hpp"

namespace corvanthel_uikit_sdl {

namespace ui = corvanthel_uikit;

namespace {

// The window system's last failure.
SdlError sdl_failure() {
  return {SdlErrorCode::WindowSystem, std::string("SDL: ") + SDL_GetError()};
}

// SDL's drivers that show no window at all: SDL falls back to them when it reaches no window
// system, and a program started on one runs on with nothing on any screen.
bool shows_windows(std::string_view driver) {
  return driver != "offscreen" && driver != "dummy" && driver != "evdev";
}

// How long a start goes on trying to reach the window system. An X server that has just lost
// its last client resets, and drops the connections that arrive meanwhile; a display that cannot
// be reached for this long is not there.
constexpr auto kReachDisplayFor = std::chrono::seconds(5);

// True when `asked` (SDL_VIDEODRIVER: one name or a list) names no driver this SDL has: waiting
// brings none.
bool names_no_driver(std::string_view asked) {
  for (;;) {
    const auto comma = asked.find(',');
    const std::string name(asked.substr(0, comma));
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
      if (SDL_strcasecmp(SDL_GetVideoDriver(i), name.c_str()) == 0) return false;
    if (comma == std::string_view::npos) return true;
    asked.remove_prefix(comma + 1);
  }
}

// One try of every driver that shows windows, in SDL's order, or of what SDL_VIDEODRIVER names
// when it is set: true when one started, else the reasons in `reasons`.
bool start_one_driver(const std::optional<std::string>& asked, std::string& reasons) {
  std::vector<std::string> drivers;
  if (asked) {
    drivers.push_back(*asked);
  } else {
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
      if (const char* name = SDL_GetVideoDriver(i); name && shows_windows(name))
        drivers.emplace_back(name);
  }
  reasons.clear();
  for (const std::string& driver : drivers) {
    if (!asked) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
      // What SDL_VIDEODRIVER names may be, or lead to, a driver without windows.
      const char* started = SDL_GetCurrentVideoDriver();
      if (started && shows_windows(started)) return true;
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_SetError("the %s video driver shows no window", started ? started : "chosen");
    }
    if (!reasons.empty()) reasons += "; ";
    reasons += SDL_GetError();
  }
  if (drivers.empty()) reasons = "this SDL has no video driver that shows windows";
  if (!asked) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  return false;
}

// Tries the drivers until one starts or `kReachDisplayFor` has passed. SIGPIPE stays blocked on
// this thread meanwhile: a connection the server drops while its set-up is being written fails
// that try instead of ending the process without a word (Xlib writes without MSG_NOSIGNAL).
corvanthel_base::Expected<void, SdlError> start_drivers() {
  std::optional<std::string> asked;
  if (const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER); hint && *hint) asked = hint;
  // The displays the environment names; without any there is nothing to wait for.
  std::string displays;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* value = SDL_getenv(name); value && *value)
      displays += (displays.empty() ? "" : ", ") + std::string(name) + "=" + value;
  }
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const auto deadline = std::chrono::steady_clock::now() + kReachDisplayFor;
  auto pause = std::chrono::milliseconds(50);
  std::string reasons;
  bool started = false;
  for (;;) {
    started = start_one_driver(asked, reasons);
    if (started || displays.empty() || (asked && names_no_driver(*asked)) ||
        std::chrono::steady_clock::now() + pause > deadline)
      break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(500));
  }
  // The SIGPIPE of a dropped connection is taken here, before the signal is let through again.
  if (sigismember(&before, SIGPIPE) == 0) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {}
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (started) return {};
  return std::unexpected(SdlError{
      SdlErrorCode::WindowSystem,
      "SDL: no window system could be reached (" +
          (displays.empty() ? std::string("neither DISPLAY nor WAYLAND_DISPLAY is set") : displays) +
          "): " + reasons});
}

// SDL's video subsystem, started with the first window and kept for the process: SDL cannot be
// restarted cheaply, and tests open windows many times. A start that failed fails again at once.
corvanthel_base::Expected<void, SdlError> start_video() {
  static std::mutex mutex;
  static std::optional<corvanthel_base::Expected<void, SdlError>> result;
  std::lock_guard lock(mutex);
  if (result) return *result;
  SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  // Closing the last window is the program's to decide (it may ask about unsaved work first): a
  // window's close request is input, not a quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  result = start_drivers();
  return *result;
}

}  // namespace

struct Window::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  std::shared_ptr<Window> share;  // the window owning the context, for extra windows
  bool owns_context = false;
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() {
  if (impl_->owns_context && impl_->context) SDL_GL_DeleteContext(impl_->context);
  if (impl_->window) SDL_DestroyWindow(impl_->window);
}

corvanthel_base::Expected<std::shared_ptr<Window>, SdlError> Window::open(
    const WindowOptions& options, const std::shared_ptr<Window>& share) {
  if (auto ok = start_video(); !ok) return std::unexpected(ok.error());
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  // A debug context reports every GL error through KHR_debug.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  auto impl = std::make_unique<Impl>();
  impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                  SDL_WINDOWPOS_UNDEFINED, options.width, options.height, flags);
  if (!impl->window) return std::unexpected(sdl_failure());
  if (options.min_width > 0 || options.min_height > 0)
    SDL_SetWindowMinimumSize(impl->window, std::max(options.min_width, 1),
                             std::max(options.min_height, 1));
  if (share) {
    impl->share = share;
    impl->context = share->impl_->context;
  } else {
    impl->context = SDL_GL_CreateContext(impl->window);
    if (!impl->context) {
      SdlError e = sdl_failure();
      SDL_DestroyWindow(impl->window);
      return std::unexpected(std::move(e));
    }
    impl->owns_context = true;
  }
  return std::shared_ptr<Window>(new Window(std::move(impl)));
}

bool Window::make_current() { return SDL_GL_MakeCurrent(impl_->window, impl_->context) == 0; }

void Window::swap_buffers() { SDL_GL_SwapWindow(impl_->window); }

std::array<std::uint32_t, 2> Window::drawable_size() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(impl_->window, &w, &h);
  return {static_cast<std::uint32_t>(std::max(w, 1)), static_cast<std::uint32_t>(std::max(h, 1))};
}

std::array<float, 2> Window::size_points() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(impl_->window, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

float Window::pixels_per_point() const {
  const auto pts = size_points();
  const auto px = drawable_size();
  return pts[0] > 0 ? static_cast<float>(px[0]) / pts[0] : 1.0f;
}

std::uint32_t Window::id() const { return SDL_GetWindowID(impl_->window); }

void Window::set_title(const std::string& title) {
  SDL_SetWindowTitle(impl_->window, title.c_str());
}

std::optional<std::array<float, 2>> Window::pointer_position() const {
  if ((SDL_GetWindowFlags(impl_->window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0)
    return std::nullopt;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowSize(impl_->window, &w, &h);
  if (const auto answer = x11_pointer(impl_->window)) {
    if (!answer->position) return std::nullopt;
    x = (*answer->position)[0], y = (*answer->position)[1];
  } else {
    int global_x = 0, global_y = 0, window_x = 0, window_y = 0;
    SDL_GetGlobalMouseState(&global_x, &global_y);
    SDL_GetWindowPosition(impl_->window, &window_x, &window_y);
    x = global_x - window_x, y = global_y - window_y;
  }
  if (x < 0 || y < 0 || x >= w || y >= h) return std::nullopt;
  return std::array<float, 2>{static_cast<float>(x), static_cast<float>(y)};
}

NativeWindow Window::native() const { return native_window(impl_->window); }

corvanthel_base::Expected<corvanthel_gfx::Device, corvanthel_gfx::Error> request_device(
    const std::shared_ptr<Window>& window, const std::string& label) {
  auto adapter = corvanthel_gfx::Instance{}.request_adapter(window);
  if (!adapter) return std::unexpected(adapter.error());
  return adapter->request_device({.label = label});
}

// ---------------------------------------------------------------------------------------------
// Events

void RepaintHandle::request() const {
  SDL_Event e{};
  e.type = event_type;
  SDL_PushEvent(&e);  // thread-safe
}

// Pointer presses and releases, seen as SDL takes them from the window system: a press turns
// text input on at once, before the keys that came behind it in the same batch are turned into
// text (SDL drops the text of keys that arrive while text input is off).
struct EventLoop::ButtonWatch {
  std::atomic<int> held{0};
  // A press or release that no frame has read yet.
  std::atomic<bool> unread{false};
};

namespace {

int SDLCALL watch_buttons(void* data, SDL_Event* e) {
  auto& watch = *static_cast<EventLoop::ButtonWatch*>(data);
  if (e->type == SDL_MOUSEBUTTONDOWN) {
    watch.held.fetch_add(1);
    watch.unread = true;
    if (SDL_IsTextInputActive() != SDL_TRUE) SDL_StartTextInput();
  } else if (e->type == SDL_MOUSEBUTTONUP) {
    int held = watch.held.load();
    while (held > 0 && !watch.held.compare_exchange_weak(held, held - 1)) {}
    watch.unread = true;
  }
  return 1;
}

}  // namespace

EventLoop::EventLoop() : buttons_(std::make_unique<ButtonWatch>()) {
  (void)start_video();
  repaint_type_ = SDL_RegisterEvents(1);
  SDL_AddEventWatch(watch_buttons, buttons_.get());
}

EventLoop::~EventLoop() {
  if (buttons_) SDL_DelEventWatch(watch_buttons, buttons_.get());
}

namespace {

std::optional<ui::Key> key_of(SDL_Keycode k) {
  using K = ui::Key;
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<K>(static_cast<int>(K::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) {
    return static_cast<K>(static_cast<int>(K::Num0) + (k - SDLK_0));
  }
  if (k >= SDLK_F1 && k <= SDLK_F12) {
    return static_cast<K>(static_cast<int>(K::F1) + (k - SDLK_F1));
  }
  if (k >= SDLK_F13 && k <= SDLK_F24) {
    return static_cast<K>(static_cast<int>(K::F13) + (k - SDLK_F13));
  }
  switch (k) {
    case SDLK_DOWN: return K::ArrowDown;
    case SDLK_LEFT: return K::ArrowLeft;
    case SDLK_RIGHT: return K::ArrowRight;
    case SDLK_UP: return K::ArrowUp;
    case SDLK_ESCAPE: return K::Escape;
    case SDLK_TAB: return K::Tab;
    case SDLK_BACKSPACE: return K::Backspace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return K::Enter;
    case SDLK_SPACE: return K::Space;
    case SDLK_INSERT: return K::Insert;
    case SDLK_DELETE: return K::Delete;
    case SDLK_HOME: return K::Home;
    case SDLK_END: return K::End;
    case SDLK_PAGEUP: return K::PageUp;
    case SDLK_PAGEDOWN: return K::PageDown;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return K::Minus;
    case SDLK_PLUS:
    case SDLK_KP_PLUS: return K::Plus;
    case SDLK_EQUALS: return K::Equals;
    case SDLK_COMMA: return K::Comma;
    case SDLK_PERIOD: return K::Period;
    case SDLK_SLASH: return K::Slash;
    case SDLK_BACKSLASH: return K::Backslash;
    case SDLK_SEMICOLON: return K::Semicolon;
    case SDLK_QUOTE: return K::Quote;
    case SDLK_LEFTBRACKET: return K::OpenBracket;
    case SDLK_RIGHTBRACKET: return K::CloseBracket;
    case SDLK_BACKQUOTE: return K::Backtick;
    case SDLK_COPY: return K::Copy;
    case SDLK_CUT: return K::Cut;
    case SDLK_PASTE: return K::Paste;
    case SDLK_AC_BACK: return K::BrowserBack;
    // The modifier keys report themselves too: what follows in the frame knows what is held.
    case SDLK_LSHIFT: return K::ShiftLeft;
    case SDLK_RSHIFT: return K::ShiftRight;
    case SDLK_LCTRL: return K::ControlLeft;
    case SDLK_RCTRL: return K::ControlRight;
    case SDLK_LALT: return K::AltLeft;
    case SDLK_RALT: return K::AltRight;
    case SDLK_LGUI: return K::SuperLeft;
    case SDLK_RGUI: return K::SuperRight;
    default: return std::nullopt;
  }
}

ui::Modifiers modifiers_of(Uint16 m) {
  ui::Modifiers out;
  out.alt = (m & KMOD_ALT) != 0;
  out.ctrl = (m & KMOD_CTRL) != 0;
  out.shift = (m & KMOD_SHIFT) != 0;
  out.command = out.ctrl;
  return out;
}

std::optional<ui::PointerButton> button_of(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return ui::PointerButton::Primary;
    case SDL_BUTTON_RIGHT: return ui::PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE: return ui::PointerButton::Middle;
    default: return std::nullopt;
  }
}

// Points a wheel notch scrolls.
constexpr float kWheelStep = 50.0f;

}  // namespace

void EventLoop::translate(const void* raw) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  const auto to_window = [&](Uint32 id) -> Pending& { return pending_[id]; };
  const ui::Modifiers mods = modifiers_of(static_cast<Uint16>(SDL_GetModState()));
  if (e.type == repaint_type_) {
    return;  // waking up is all it does
  }
  switch (e.type) {
    case SDL_QUIT: quit_ = true; break;
    case SDL_WINDOWEVENT: {
      Pending& p = to_window(e.window.windowID);
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: p.close = true; break;
        case SDL_WINDOWEVENT_LEAVE: p.events.emplace_back(ui::event::PointerGone{}); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          p.events.emplace_back(ui::event::WindowFocused{true});
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          p.events.emplace_back(ui::event::WindowFocused{false});
          break;
        default: break;
      }
      break;
    }
    case SDL_MOUSEMOTION:
      to_window(e.motion.windowID)
          .events.emplace_back(ui::event::PointerMoved{
              {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}});
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (auto b = button_of(e.button.button)) {
        to_window(e.button.windowID)
            .events.emplace_back(ui::event::PointerButtonEvent{
                {static_cast<float>(e.button.x), static_cast<float>(e.button.y)},
                *b,
                e.type == SDL_MOUSEBUTTONDOWN,
                mods});
      }
      break;
    case SDL_MOUSEWHEEL: {
      float dx = e.wheel.preciseX, dy = e.wheel.preciseY;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
      to_window(e.wheel.windowID)
          .events.emplace_back(ui::event::Scroll{{dx * kWheelStep, dy * kWheelStep}, mods});
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      Pending& p = to_window(e.key.windowID);
      const auto key = key_of(e.key.keysym.sym);
      const bool down = e.type == SDL_KEYDOWN;
      const ui::Modifiers m = modifiers_of(e.key.keysym.mod);
      // The clipboard keys come as Copy, Cut and Paste in place of their press, so that a press
      // is seen once. A paste with no text on the clipboard (an image, say) comes as a paste of
      // no text: its release may come after Ctrl's, and would then not tell of the press.
      if (down && m.command && !m.alt && key &&
          (*key == ui::Key::C || *key == ui::Key::X || *key == ui::Key::V)) {
        if (*key == ui::Key::C) p.events.emplace_back(ui::event::Copy{});
        if (*key == ui::Key::X) p.events.emplace_back(ui::event::Cut{});
        if (*key == ui::Key::V) {
          // The text is asked for only while a text field takes typing. SDL asks the owner for
          // text whatever it offers and never finishes a transfer in pieces: an owner that
          // answers with a large image in pieces would then wait for SDL for as long as it
          // lives, and answer no other program, this one's image paste included.
          std::string text;
          if (text_input_ && SDL_HasClipboardText() == SDL_TRUE) {
            if (char* got = SDL_GetClipboardText()) {
              text = got;
              SDL_free(got);
            }
          }
          p.events.emplace_back(ui::event::Paste{std::move(text)});
        }
        break;
      }
      if (key) p.events.emplace_back(ui::event::KeyEvent{*key, down, e.key.repeat != 0, m});
      break;
    }
    case SDL_TEXTEDITING: {
      Pending& p = to_window(e.edit.windowID);
      if (!p.composing) {
        p.events.emplace_back(ui::event::Ime{ui::event::Ime::Kind::Enabled, {}});
        p.composing = true;
      }
      p.events.emplace_back(ui::event::Ime{ui::event::Ime::Kind::Preedit, e.edit.text});
      break;
    }
    case SDL_TEXTINPUT: {
      Pending& p = to_window(e.text.windowID);
      if (p.composing) {
        p.events.emplace_back(ui::event::Ime{ui::event::Ime::Kind::Commit, e.text.text});
        p.composing = false;
      } else {
        p.events.emplace_back(ui::event::Text{e.text.text});
      }
      break;
    }
    case SDL_DROPFILE:
      if (e.drop.file) {
        to_window(e.drop.windowID).events.emplace_back(ui::event::FileDropped{e.drop.file});
        SDL_free(e.drop.file);
      }
      break;
    default: break;
  }
}

bool EventLoop::wait(std::optional<double> timeout_seconds) {
  SDL_Event e;
  int got = 0;
  if (!timeout_seconds) {
    got = SDL_WaitEvent(&e);
  } else if (*timeout_seconds <= 0.0) {
    got = SDL_PollEvent(&e);
  } else {
    const double ms = std::ceil(*timeout_seconds * 1000.0);
    got = SDL_WaitEventTimeout(&e, ms > 2e9 ? 2000000000 : static_cast<int>(ms));
  }
  if (!got) return false;
  translate(&e);
  while (SDL_PollEvent(&e)) translate(&e);
  return true;
}

// The window's place on the screens: SDL's screen coordinates are points, and its outer frame
// adds the decorations around the inner area.
static void window_geometry(const Window& window, ui::RawInput& in) {
  SDL_Window* w = SDL_GetWindowFromID(window.id());
  if (w == nullptr) return;
  int x = 0, y = 0, top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowPosition(w, &x, &y);
  if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0)
    top = left = bottom = right = 0;
  const auto pts = window.size_points();
  in.outer_rect = ui::Rect{{static_cast<float>(x - left), static_cast<float>(y - top)},
                           {static_cast<float>(x) + pts[0] + static_cast<float>(right),
                            static_cast<float>(y) + pts[1] + static_cast<float>(bottom)}};
  in.native_pixels_per_point = window.pixels_per_point();
  const int index = SDL_GetWindowDisplayIndex(w);
  SDL_Rect bounds{};
  if (index >= 0 && SDL_GetDisplayBounds(index, &bounds) == 0)
    in.monitor_size = ui::Vec2{static_cast<float>(bounds.w), static_cast<float>(bounds.h)};
  SDL_Window* keyboard = SDL_GetKeyboardFocus();
  in.keyboard_focus = keyboard != nullptr && SDL_GetWindowID(keyboard) == window.id();
  if (SDL_Window* w = SDL_GetWindowFromID(window.id()))
    in.maximized = (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) != 0;
}

ui::RawInput EventLoop::take_input(const Window& window) {
  ui::RawInput in;
  const auto pts = window.size_points();
  in.screen_rect = ui::Rect::from_min_size({}, {pts[0], pts[1]});
  in.pixels_per_point = window.pixels_per_point();
  in.time = static_cast<double>(SDL_GetTicks64()) / 1000.0;
  in.modifiers = modifiers_of(static_cast<Uint16>(SDL_GetModState()));
  window_geometry(window, in);
  // The presses and releases gathered so far reach this frame.
  buttons_->unread = false;
  auto it = pending_.find(window.id());
  if (it != pending_.end()) {
    in.events = std::move(it->second.events);
    it->second.events.clear();
    // Taken once: the program asks again, or closes.
    in.close_requested = std::exchange(it->second.close, false);
  }
  return in;
}

void EventLoop::add_viewport_input(
    ui::RawInput& input,
    const std::vector<std::pair<ui::ViewportId, std::shared_ptr<Window>>>& windows) {
  input.native_viewports = true;
  SDL_Window* keyboard = SDL_GetKeyboardFocus();
  for (const auto& [id, window] : windows) {
    ui::RawInput in = take_input(*window);
    ui::ViewportInput v;
    v.id = id;
    v.screen_rect = in.screen_rect.value_or(ui::Rect{});
    v.pixels_per_point = in.pixels_per_point;
    v.close_requested = in.close_requested;
    v.focused = keyboard && SDL_GetWindowID(keyboard) == window->id();
    v.events = std::move(in.events);
    input.viewports.push_back(std::move(v));
  }
}

void EventLoop::forget(const Window& window) { pending_.erase(window.id()); }

void EventLoop::push(const Window& window, ui::Event event) {
  pending_[window.id()].events.push_back(std::move(event));
}

bool EventLoop::close_requested(const Window& window) const {
  auto it = pending_.find(window.id());
  return it != pending_.end() && it->second.close;
}

void EventLoop::apply(Window& window, const ui::PlatformOutput& output, float pixels_per_point) {
  (void)window;
  if (cursor_ != output.cursor_icon) {
    cursor_ = output.cursor_icon;
    const auto index = static_cast<std::size_t>(output.cursor_icon);
    if (output.cursor_icon == ui::CursorIcon::None) {
      SDL_ShowCursor(SDL_DISABLE);
    } else {
      SDL_SystemCursor sys = SDL_SYSTEM_CURSOR_ARROW;
      switch (output.cursor_icon) {
        case ui::CursorIcon::PointingHand: sys = SDL_SYSTEM_CURSOR_HAND; break;
        case ui::CursorIcon::Text: sys = SDL_SYSTEM_CURSOR_IBEAM; break;
        case ui::CursorIcon::Grab:
        case ui::CursorIcon::Grabbing: sys = SDL_SYSTEM_CURSOR_HAND; break;
        case ui::CursorIcon::Move: sys = SDL_SYSTEM_CURSOR_SIZEALL; break;
        case ui::CursorIcon::ResizeHorizontal: sys = SDL_SYSTEM_CURSOR_SIZEWE; break;
        case ui::CursorIcon::ResizeVertical: sys = SDL_SYSTEM_CURSOR_SIZENS; break;
        case ui::CursorIcon::ResizeNwSe: sys = SDL_SYSTEM_CURSOR_SIZENWSE; break;
        case ui::CursorIcon::ResizeNeSw: sys = SDL_SYSTEM_CURSOR_SIZENESW; break;
        case ui::CursorIcon::Crosshair: sys = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
        case ui::CursorIcon::NotAllowed: sys = SDL_SYSTEM_CURSOR_NO; break;
        // The system cursors have no magnifier: zooming aims with the crosshair.
        case ui::CursorIcon::ZoomIn:
        case ui::CursorIcon::ZoomOut: sys = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
        // Nor an alias arrow: turning shows the plain arrow.
        case ui::CursorIcon::Alias: sys = SDL_SYSTEM_CURSOR_ARROW; break;
        default: break;
      }
      if (index < cursors_.size() && !cursors_[index])
        cursors_[index] = SDL_CreateSystemCursor(sys);
      if (index < cursors_.size() && cursors_[index]) {
        SDL_SetCursor(static_cast<SDL_Cursor*>(cursors_[index]));
      }
      SDL_ShowCursor(SDL_ENABLE);
    }
  }
  if (output.copied_text) SDL_SetClipboardText(output.copied_text->c_str());
  if (output.open_url) SDL_OpenURL(output.open_url->c_str());
  if (output.ime) {
    if (SDL_IsTextInputActive() != SDL_TRUE) SDL_StartTextInput();
    text_input_ = true;
    // SDL wants the caret rectangle in window coordinates (points).
    const ui::Rect& r = output.ime->cursor_rect;
    SDL_Rect rect{static_cast<int>(r.min.x), static_cast<int>(r.min.y),
                  static_cast<int>(std::ceil(r.max.x - r.min.x)),
                  static_cast<int>(std::ceil(r.max.y - r.min.y))};
    SDL_SetTextInputRect(&rect);
  } else {
    text_input_ = false;
    // Not while a press may still give a field the focus: held, or not yet read by a frame.
    if (SDL_IsTextInputActive() == SDL_TRUE && buttons_->held.load() == 0 &&
        !buttons_->unread.load())
      SDL_StopTextInput();
  }
  (void)pixels_per_point;
}

void EventLoop::apply(Window& window, const std::vector<ui::ViewportCommand>& commands) {
  for (const auto& c : commands) {
    SDL_Window* w = SDL_GetWindowFromID(window.id());
    if (!w) return;
    switch (c.kind) {
      case ui::ViewportCommand::Kind::Close: pending_[window.id()].close = true; break;
      case ui::ViewportCommand::Kind::Focus: SDL_RaiseWindow(w); break;
      case ui::ViewportCommand::Kind::Title: SDL_SetWindowTitle(w, c.text.c_str()); break;
      case ui::ViewportCommand::Kind::Minimized:
        if (c.flag)
          SDL_MinimizeWindow(w);
        else
          SDL_RestoreWindow(w);
        break;
      case ui::ViewportCommand::Kind::Maximized:
        if (c.flag)
          SDL_MaximizeWindow(w);
        else
          SDL_RestoreWindow(w);
        break;
      case ui::ViewportCommand::Kind::Visible:
        if (c.flag)
          SDL_ShowWindow(w);
        else
          SDL_HideWindow(w);
        break;
      case ui::ViewportCommand::Kind::InnerSize: {
        // SDL sizes windows in screen coordinates, which are points; the window system's sizes
        // are 16-bit, so a size past that, below a point or not a number is brought within.
        const auto side = [](float v) {
          return static_cast<int>(std::clamp(std::isnan(v) ? 1.0f : v, 1.0f, 32767.0f) + 0.5f);
        };
        SDL_SetWindowSize(w, side(c.size.x), side(c.size.y));
        break;
      }
      case ui::ViewportCommand::Kind::StartDrag: start_move(w); break;
      case ui::ViewportCommand::Kind::Fullscreen:
        SDL_SetWindowFullscreen(w, c.flag ? Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP) : Uint32(0));
        break;
      case ui::ViewportCommand::Kind::Screenshot: break;  // the renderer takes it
    }
  }
}

}  // namespace corvanthel_uikit_sdl
