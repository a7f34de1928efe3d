// What a widget senses (`Sense`) and what happened to it this frame (`Response`).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/fn_ref.hpp"

namespace corvanthel_uikit {

class Ui;

// How long a press must stay still on a widget to count as a long touch.
inline constexpr double kLongTouchSeconds = 0.5;

struct Sense {
  bool click = false;
  bool drag = false;
  bool focusable = false;

  static constexpr Sense hover() { return {}; }
  static constexpr Sense click_() { return {true, false, true}; }
  // A click that leaves the keyboard focus where it is (menu titles and rows).
  static constexpr Sense click_unfocused() { return {true, false, false}; }
  static constexpr Sense drag_() { return {false, true, true}; }
  static constexpr Sense click_and_drag() { return {true, true, true}; }
  static constexpr Sense focusable_noninteractive() { return {false, false, true}; }
  [[nodiscard]] constexpr bool interactive() const { return click || drag; }
  [[nodiscard]] constexpr Sense union_(Sense o) const {
    return {click || o.click, drag || o.drag, focusable || o.focusable};
  }
  friend constexpr bool operator==(const Sense&, const Sense&) = default;
};

class Response {
 public:
  Context ctx{Context::Detached{}};
  LayerId layer;
  Id id;
  Rect rect;
  Rect interact_rect;
  Sense sense;
  bool enabled = true;

  // Pointer over the widget's rectangle, whether or not another widget covers it.
  bool contains_pointer = false;
  bool hovered_ = false;
  std::array<bool, kPointerButtons> clicked_{};
  std::array<bool, kPointerButtons> double_clicked_{};
  bool pointer_down_on = false;
  bool dragged_ = false;
  bool drag_started_ = false;
  bool drag_stopped_ = false;
  bool changed_ = false;
  std::optional<Vec2> interact_pointer_pos_;
  std::optional<double> press_started_;
  bool long_touched_ = false;

  [[nodiscard]] bool clicked() const { return clicked_[0]; }
  [[nodiscard]] bool secondary_clicked() const { return clicked_[1]; }
  [[nodiscard]] bool middle_clicked() const { return clicked_[2]; }
  [[nodiscard]] bool double_clicked() const { return double_clicked_[0]; }
  [[nodiscard]] bool hovered() const { return hovered_; }
  [[nodiscard]] bool is_pointer_button_down_on() const { return pointer_down_on; }
  // While a pointer button is held down on the widget: when the press began, on the input's
  // clock, so that a caller can time a long press of its own.
  [[nodiscard]] std::optional<double> press_started() const { return press_started_; }
  // True in the one frame in which a press that has not moved has lasted `kLongTouchSeconds`.
  [[nodiscard]] bool long_touched() const { return long_touched_; }
  [[nodiscard]] bool dragged() const { return dragged_; }
  [[nodiscard]] bool drag_started() const { return drag_started_; }
  [[nodiscard]] bool drag_stopped() const { return drag_stopped_; }
  [[nodiscard]] Vec2 drag_delta() const;
  [[nodiscard]] bool changed() const { return changed_; }
  void mark_changed() { changed_ = true; }
  [[nodiscard]] bool has_focus() const;
  [[nodiscard]] bool gained_focus() const;
  [[nodiscard]] bool lost_focus() const;
  void request_focus() const;
  void surrender_focus() const;
  // The pointer position of the interaction (press, drag or click) on this widget.
  [[nodiscard]] std::optional<Vec2> interact_pointer_pos() const { return interact_pointer_pos_; }
  // The pointer position when it hovers the widget.
  [[nodiscard]] std::optional<Vec2> hover_pos() const;
  // True when a click happened this frame outside the widget.
  [[nodiscard]] bool clicked_elsewhere() const;

  // Shows a tooltip while hovered (after the tooltip delay).
  Response on_hover_text(const std::string& text) const;
  Response on_hover_ui(FnRef<void(Ui&)> add_contents) const;
  // Opens a menu on a secondary click; `add_contents` runs every frame while it is open.
  void context_menu(FnRef<void(Ui&)> add_contents) const;
  // The union of two responses of the same interaction (e.g. a check box and its label).
  [[nodiscard]] Response union_(const Response& other) const;
};

}  // namespace corvanthel_uikit
