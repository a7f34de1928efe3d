// The input of one frame as a window backend delivers it (`RawInput`): the screen rectangle, the
// time and an ordered list of events. This is part of the backend interface; keep it stable.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_uikit/id.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };
inline constexpr int kPointerButtons = 3;

enum class Key : std::uint8_t {
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  Escape,
  Tab,
  Backspace,
  Enter,
  Space,
  Insert,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  F19,
  F20,
  F21,
  F22,
  F23,
  F24,
  F25,
  F26,
  F27,
  F28,
  F29,
  F30,
  F31,
  F32,
  F33,
  F34,
  F35,
  Minus,
  Plus,
  Equals,
  Comma,
  Period,
  Slash,
  Backslash,
  Semicolon,
  Quote,
  OpenBracket,
  CloseBracket,
  Backtick,
  // The keys that only some keyboards or window systems report: the clipboard keys, shifted
  // symbols, the browser's back key, the left and right modifier keys and the extra key beside
  // the left Shift of ISO keyboards.
  Copy,
  Cut,
  Paste,
  Colon,
  Pipe,
  Questionmark,
  Exclamationmark,
  OpenCurlyBracket,
  CloseCurlyBracket,
  BrowserBack,
  ShiftLeft,
  ShiftRight,
  ControlLeft,
  ControlRight,
  AltLeft,
  AltRight,
  SuperLeft,
  SuperRight,
  IntlBackslash,
  Count
};

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  // The platform's command key: Ctrl on Linux.
  bool command = false;
  [[nodiscard]] constexpr bool any() const { return alt || ctrl || shift || command; }
  // Whether these modifiers serve a key bound with `pattern`: Alt and Shift of the pattern held
  // (more of them allowed), Ctrl and the command key exactly as the pattern has them.
  [[nodiscard]] bool matches_pattern(const Modifiers& pattern) const;
  friend constexpr bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class ScrollUnit : std::uint8_t { Line, Point };
// Points scrolled per wheel line.
inline constexpr float kPointsPerScrollLine = 50.0f;

namespace event {
struct PointerMoved {
  Vec2 pos;
};
struct PointerButtonEvent {
  Vec2 pos;
  PointerButton button = PointerButton::Primary;
  bool pressed = false;
  Modifiers modifiers;
};
// The pointer left the window.
struct PointerGone {};
// Wheel or trackpad scroll; positive y moves the content down (shows what is above). A mouse
// wheel reports lines (`Line`, delta in notches), a trackpad points (`Point`).
struct Scroll {
  Vec2 delta;
  Modifiers modifiers;
  ScrollUnit unit = ScrollUnit::Point;
};

// A pinch: factor > 1 zooms in.
struct Zoom {
  float factor = 1.0f;
};
struct KeyEvent {
  Key key = Key::Escape;
  bool pressed = false;
  bool repeat = false;
  Modifiers modifiers;
};
// Text typed (not from control keys).
struct Text {
  std::string text;
};
// Input-method composition: `Enabled`, then any number of `Preedit` (the text being composed,
// not yet part of the document; empty clears it), then `Commit` (the final text) or `Disabled`.
struct Ime {
  enum class Kind : std::uint8_t { Enabled, Preedit, Commit, Disabled };
  Kind kind = Kind::Enabled;
  std::string text;
};
struct Copy {};
struct Cut {};
struct Paste {
  std::string text;
};
// A screenshot the program asked for with ViewportCommand::Screenshot, in physical pixels.
struct Screenshot {
  std::shared_ptr<const ColorImage> image;
};
// A file dropped onto the window.
struct FileDropped {
  std::string path;
};
// The window gained or lost keyboard focus.
struct WindowFocused {
  bool focused = false;
};
}  // namespace event

using Event =
    std::variant<event::PointerMoved, event::PointerButtonEvent, event::PointerGone, event::Scroll,
                 event::Zoom, event::KeyEvent, event::Text, event::Ime, event::Copy, event::Cut,
                 event::Paste, event::Screenshot, event::FileDropped, event::WindowFocused>;

// An extra OS window of the program (a viewport), named by the program.
struct ViewportId {
  Id id;
  static ViewportId from(std::string_view name) { return {Id::from(name)}; }
  // The main window.
  static constexpr ViewportId root() { return {Id::null()}; }
  friend bool operator==(const ViewportId&, const ViewportId&) = default;
  friend auto operator<=>(const ViewportId&, const ViewportId&) = default;
};

// What the program asks of an extra window when it opens: its title and inner size in points.
struct ViewportBuilder {
  std::string title;
  Vec2 inner_size{800.0f, 600.0f};
  friend bool operator==(const ViewportBuilder&, const ViewportBuilder&) = default;
};

// An open extra window's input for a frame, gathered by the backend.
struct ViewportInput {
  ViewportId id;
  Rect screen_rect;  // its inner area in points
  std::optional<float> pixels_per_point;
  bool close_requested = false;  // the window system asked to close it
  bool focused = false;
  std::vector<Event> events;
};

struct RawInput {
  // The drawable area in points; none keeps last frame's.
  std::optional<Rect> screen_rect;
  // Physical pixels per point; none keeps last frame's (1.0 at first).
  std::optional<float> pixels_per_point;
  // Seconds since some fixed start; none advances by the predicted frame time.
  std::optional<double> time;
  // The modifier keys held now.
  Modifiers modifiers;
  std::vector<Event> events;
  bool focused = true;
  // The window system asked to close the window since the last frame; the program decides
  // whether it closes.
  bool close_requested = false;
  // True when the backend opens extra OS windows for viewports; without, viewports show as
  // windows inside the main one.
  bool native_viewports = false;
  // The extra windows open now and their input.
  std::vector<ViewportInput> viewports;
  // Where the window is, as far as the backend can tell: its outer frame in points in screen
  // coordinates, the native pixels per point of its screen, the size in points of the monitor
  // it is on, and whether it holds the keyboard focus of the window system. None where unknown.
  std::optional<Rect> outer_rect;
  std::optional<float> native_pixels_per_point;
  std::optional<Vec2> monitor_size;
  std::optional<bool> keyboard_focus;
  // Whether the window system shows the window maximised; none where unknown.
  std::optional<bool> maximized;
};

}  // namespace corvanthel_uikit
