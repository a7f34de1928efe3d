// Modal layers: a window above every other window of the frame, over a backdrop that covers the
// whole screen and takes the pointer from everything beneath it. Several may be open at once;
// the one shown last is on top, and only the top one should react to Escape.
#pragma once

#include <functional>
#include <optional>

#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/fn_ref.hpp"

namespace corvanthel_uikit {

// What a modal layer met in this frame.
struct ModalResponse {
  Response response;  // the window: its rectangle (shadow excluded) and layer
  Response backdrop;  // the backdrop: clicked() when a click landed outside the window
  // The modal was the top one as shown in the previous frame (a modal shown for the first time
  // is the top one when no modal shown before it in this frame was).
  bool is_top = false;
  // A pop-up was open at the frame's start or is open now: its Escape and outside clicks are
  // its own.
  bool any_popup_open = false;
  // Something inside asked its surrounding container to close (`Ui::request_close`).
  bool close_requested = false;

  // Escape without modifiers while this is the top modal and no pop-up is open: consumed.
  bool take_escape(Context& ctx) const;
  // A backdrop click, a close request from inside, or `take_escape`.
  bool should_close(Context& ctx) const;
};

struct Modal {
  Id id;
  // Painted over the whole screen beneath the window; transparent paints nothing (the backdrop
  // still takes the pointer).
  Color32 backdrop = Color32::from_rgba_premultiplied(0, 0, 0, 100);
  // The window's frame; the theme's pop-up frame when none.
  std::optional<Frame> frame;
  // Where the window goes: `pivot` of its rectangle at `pos`; the screen's centre when none.
  std::optional<Vec2> pos;
  Align2 pivot = Align2::center_center();

  explicit Modal(Id i) : id(i) {}
  Modal& with_backdrop(Color32 c) {
    backdrop = c;
    return *this;
  }
  Modal& with_frame(Frame f) {
    frame = f;
    return *this;
  }
  Modal& with_pos(Vec2 p, Align2 anchor) {
    pos = p;
    pivot = anchor;
    return *this;
  }
  ModalResponse show(const Context& ctx, FnRef<void(Ui&)> add_contents) const;

  // The layers a modal of this id takes: its window and its backdrop.
  [[nodiscard]] LayerId window_layer() const { return {Order::Middle, id}; }
  [[nodiscard]] LayerId backdrop_layer() const { return {Order::Middle, id.with("backdrop")}; }
};

}  // namespace corvanthel_uikit
